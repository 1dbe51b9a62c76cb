/*
 * Finds the places where a one-line message once had line breaks and puts them back, editing the
 * string in place. splitMultiLine() tries the escape forms in turn and stops at the first one
 * present; a SIP message joined with single blanks goes to rebuildSipMessage(), and the rest is
 * matched against patterns that start with a pair of blanks. splitModuleTags() is a separate entry
 * for messages with module names in brackets. The object holds only the split mode; the caller
 * supplies the indent.
 */
#include "import/LineBreaks.h"

#include "import/TextScan.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <climits>

namespace {

QString breakText(int indent)
{
    return u'\n' + QString(indent, u' ');
}

// Replaces the first two blanks of each match with the break and resumes behind it. A pattern
// passed in has to start with two blanks, as exactly two characters are dropped. With an indent of
// 4, "a  Via: x" matches at 1 and the search goes on at 6, after the line feed and its four
// blanks.
void applyDoubleBlankPattern(QString& message, const QRegularExpression& re, qsizetype from, const QString& brk)
{
    for (;;) {
        const QRegularExpressionMatch m = re.match(message, from);
        if (!m.hasMatch())
            return;
        const qsizetype start = m.capturedStart(0);
        message.replace(start, 2, brk);
        from = start + brk.size();
    }
}

void breakAfterBlank(QString& message, QStringView name, qsizetype from, int indent, int limit, const QString& brk)
{
    int count = 0;
    while (count < limit && from < message.size() - 1) {
        const qsizetype i = message.indexOf(name, from, Qt::CaseInsensitive);
        if (i < 0)
            return;
        message.insert(i + 1, brk);
        // Skips the old blank, the line feed and the indent: for a name found at 10 and an indent
        // of 4 the search resumes at 16. An earlier start would find the same name again behind
        // the last blank of the indent.
        from = i + indent + 2;
        ++count;
    }
}

// A Lync phone prints every line of a SIP message as a record of its own, its text five blanks
// after the transport tag "{zrl_TransportMsgBuilderPrintMsg():n}": such a record holds no joined
// lines, and the SIP flow reads the record by those blanks.
bool isTransportRecord(QStringView message)
{
    constexpr QStringView tag = u"{zrl_TransportMsgBuilderPrintMsg():";
    for (qsizetype at = message.indexOf(tag); at >= 0; at = message.indexOf(tag, at + 1)) {
        qsizetype i = at + tag.size();
        const qsizetype digits = i;
        while (i < message.size() && message[i].isDigit() && message[i].unicode() < 128)
            ++i;
        // At least one digit has to stand before the closing brace; a tag without one does not
        // count, and the search moves on to the next.
        if (i > digits && i < message.size() && message[i] == u'}')
            return true;
    }
    return false;
}

} // namespace

void LineBreaks::splitMultiLine(QString& message, QStringView facilitySeverity, int indent) const
{
    // One pass tells which of the cases below can apply at all.
    const TextScan::MessageFeatures features = TextScan::scanMessage(message);
    const bool escapes = features.escapes;
    const bool doubleBlank = features.doubleBlank;
    const bool sip = features.sip;
    // Escaped breaks are restored whatever the split mode or facility; those two govern only the
    // structural cases further down.
    if (escapes) {
        const QString brk = breakText(indent);
        // Octal escapes: 012 is the line feed and 015 the carriage return, which would otherwise
        // be left at the line ends.
        if (message.contains(u"#012")) {
            message.replace(QStringLiteral("#012"), brk);
            message.remove(QStringLiteral("#015"));
            return;
        }
        // A mark at the very end is cut off first, so that the message does not gain an empty last
        // line.
        if (message.contains(u"^M ")) {
            if (message.endsWith(u"^M"))
                message.chop(2);
            else if (message.endsWith(u"^M "))
                message.chop(3);
            message.replace(QStringLiteral("^M "), brk);
            return;
        }
        if (message.contains(u"\\n")) {
            if (message.endsWith(u"\\n"))
                message.chop(2);
            message.replace(QStringLiteral("\\n"), brk);
            return;
        }
        if (message.contains(u"\\0x0A")) {
            message.replace(QStringLiteral("\\0x0A"), brk);
            message.remove(QStringLiteral("\\0x0D"));
            return;
        }
    }
    if (facilitySeverity.startsWith(u"local1"))
        return;
    if (m_splitMode == 0 || (m_splitMode == 2 && message.size() < 80))
        return;
    if (!sip && !doubleBlank)
        return;
    if (isTransportRecord(message))
        return;
    // A word character and one blank before both headers show lines that were joined with single
    // blanks. Behind a double blank these expressions do not fit, and the patterns below take
    // over.
    if (sip) {
        static const QRegularExpression from(QStringLiteral("\\w [Ff][Rr][Oo][Mm]:"));
        static const QRegularExpression to(QStringLiteral("\\w [Tt][Oo]:"));
        if (from.match(message).hasMatch() && to.match(message).hasMatch()) {
            rebuildSipMessage(message, indent);
            return;
        }
    }
    if (!doubleBlank)
        return; // every pattern below starts with a pair of blanks
    const QString brk = breakText(indent);
    qsizetype tagEnd = 0;
    // Steps over leading tags such as "[S=12]  ", so that the blanks behind them are not turned
    // into breaks. Each match is anchored where the last one ended, and the first text that is no
    // tag ends the loop.
    if (message[0] == u'[' || message[0] == u'(') {
        static const QRegularExpression tag(QStringLiteral("[\\(\\[][A-Z]+[= :] *[A-Za-z0-9:]+[\\]\\)]!* +"));
        for (;;) {
            const QRegularExpressionMatch m = tag.match(message, tagEnd, QRegularExpression::NormalMatch,
                                                        QRegularExpression::AnchorAtOffsetMatchOption);
            if (!m.hasMatch() || m.capturedEnd(0) == tagEnd)
                break;
            tagEnd = m.capturedEnd(0);
        }
    }
    if (message.indexOf(u"  ", tagEnd) < 0)
        return;
    // In mode 2 the structural patterns need a SIP message with both headers; in mode 1 they apply
    // to any message that gets this far.
    const bool legacySip = m_splitMode == 2 && sip && message.contains(u"From:", Qt::CaseInsensitive)
                           && message.contains(u"To:", Qt::CaseInsensitive);
    if (m_splitMode == 1 || legacySip) {
        static const std::array<QRegularExpression, 7> patterns = {
            QRegularExpression(QStringLiteral("(  )+[A-Z]+ (sips?|tel|urn):")),
            QRegularExpression(QStringLiteral("(  )+[A-Z]+ SIP/2\\.0")),
            QRegularExpression(QStringLiteral("(  )+SIP/2\\.0 (\\d+)")),
            QRegularExpression(QStringLiteral("(  )+[A-Za-z\\-_]+: ")),
            QRegularExpression(QStringLiteral("(  )+[a-z]:\\w")),
            QRegularExpression(QStringLiteral("(  )+[a-z]+=")),
            QRegularExpression(QStringLiteral("(  )+ ?\\[Time:\\d")),
        };
        for (const QRegularExpression& re : patterns)
            applyDoubleBlankPattern(message, re, tagEnd, brk);
    }
    // Runs in both modes, also when the patterns above were passed over.
    static const QRegularExpression numberTag(QStringLiteral("(  )+\\(N +\\d+\\)"));
    applyDoubleBlankPattern(message, numberTag, tagEnd, brk);
}

void LineBreaks::rebuildSipMessage(QString& message, int indent)
{
    const QString brk = breakText(indent);
    static const QRegularExpression request(QStringLiteral("----  [A-Z]+ (sips?|tel|urn):"));
    static const QRegularExpression status(QStringLiteral("----  SIP/2.0 \\d\\d\\d"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The 6 is the length of the four dashes and two blanks, so the break lands right before the
    // method or "SIP/2.0".
    for (const QRegularExpression* re : {&request, &status}) {
        const QRegularExpressionMatch m = re->match(message);
        if (m.hasMatch())
            message.insert(m.capturedStart(0) + 6, brk);
    }
    static const QStringList headers =
        QStringLiteral(" Accept:| Accept-Contact:| Accept-Encoding:| Accept-Language:| Accept-Resource-Priority:|"
                       " Alert-Info:| Allow:| Allow-Events:| Answer-Mode:| Authentication-Info:| Authorization:|"
                       " Call-ID:| Call-Info:| Cisco-Guid:| Contact:| Content-Disposition:| Content-Encoding:|"
                       " Content-Language:| Content-Length:| Content-Type:| CSeq:| Date:| Diversion:|"
                       " Error-Info:| Event:| Expires:| Feature-Caps:| Flow-Timer:| From:| Geolocation-header:|"
                       " Geolocation-Error:| Georouting-header:| History-Info:| Identity:| Identity-Info:|"
                       " Info-Package:| In-Reply-To:| Join:| Max-Breadth:| Max-Forwards:| MIME-Version:|"
                       " Min-Expires:| Min-SE:| Organization:| Path:| Permission-Missing:| Policy-Contact:|"
                       " Policy-ID:| Priority:| Privacy-hdr:| Priv-Answer-Mode:| Proxy-Authenticate:|"
                       " Proxy-Authorization:| Proxy-Require:| RAck:| Reason:| Record-Route:| Recv-Info:|"
                       " Refer-Sub:| Refer-To:| Referred-By:| Reject-Contact:| Replaces:| Reply-To:|"
                       " Request-Disposition:| Require:| Resource-Priority:| Retry-After:| Route:| RSeq:|"
                       " Security-Client:| Security-Server:| Security-Verify:| Server:| Service-Route:|"
                       " Session-Expires:| Session-ID:| SIP-ETag:| SIP-If-Match:| Subject:| Subscription-State:|"
                       " Supported:| Suppress-If-Match:| Target-Dialog:| Timestamp:| To:| Trigger-Consent:|"
                       " Unsupported:| User-Agent:| User-to-User:| Via:| Warning:| WWW-Authenticate:| X-MS-SBC:")
            .split(u'|');
    // The leading blank in each name keeps " To:" from matching inside "Reply-To:". At most ten
    // breaks are made per name.
    for (const QString& name : headers)
        breakAfterBlank(message, name, 0, indent, 10, brk);
    // SIP parts headers and body with an empty line, hence two line feeds before the first SDP
    // line.
    const qsizetype v = message.indexOf(u" v=");
    if (v >= 0)
        message.insert(v + 1, u"\n\n" + QString(indent, u' '));
    static const QStringList sdp =
        QStringLiteral(" o=| s=| i=| u=| e=| p=| c=| b=| t=| r=| z=| k=| a=| m=").split(u'|');
    // No limit here, since lines such as "a=" may repeat many times in one body.
    for (const QString& name : sdp)
        breakAfterBlank(message, name, 0, indent, INT_MAX, brk);
}

void LineBreaks::splitModuleTags(QString& message, int indent)
{
    const QString brk = breakText(indent);
    static const QStringList tags =
        QStringLiteral(" (Ring2HuntGroup)| (blind_xfer_mngr)| (   coders_list)| ( digitmap_mngr)|"
                       " (  dns_resolver)| ( dtls_cmn_defs)| ( dtmf_opt_list)| ( fax_route_mgr)|"
                       " (  feature_mngr)| ( fxs_conf_mngr)| (  manipulation)| ( media_connect)|"
                       " ( media_service)| ( metering_mngr)| (   stk_ep_mngr)| (   transcoding)")
            .split(u'|');
    for (const QString& tag : tags) {
        qsizetype from = 61;
        while (from < message.size() - 1) {
            const qsizetype i = message.indexOf(tag, from);
            if (i < 0)
                break;
            message.insert(i + 1, brk);
            from = i + indent + 2;
        }
    }
    // Blanks before "lgr_" are optional, but "sip_" needs at least one: "( sip_call)" starts a new
    // line, "(sip_call)" does not.
    static const QRegularExpression lgr(QStringLiteral(" \\(\\s*lgr_\\w+\\)"));
    static const QRegularExpression sipTag(QStringLiteral(" \\(\\s+sip_\\w+\\)"));
    for (const QRegularExpression* re : {&lgr, &sipTag}) {
        qsizetype from = 61;
        while (from < message.size() - 1) {
            const QRegularExpressionMatch m = re->match(message, from);
            if (!m.hasMatch())
                break;
            message.insert(m.capturedStart(0) + 1, brk);
            from = m.capturedStart(0) + indent + 2;
        }
    }
}
