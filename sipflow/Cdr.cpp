/*
 * Turns a "|CALL_END" line into a Cdr record. A line is first split by columns(), and the
 * resulting list then goes to sessionId() or parse(), which tries the SBC layout before the
 * gateway one and copies fields by fixed column number. The list holds views into the line rather
 * than copies, so the line's text must stay alive until parsing is done; the Cdr itself owns its
 * strings.
 */
#include "sipflow/Cdr.h"

namespace CdrLine {

namespace {

bool isLegWord(QStringView text)
{
    return text == u"LCL" || text == u"RMT";
}

QString legName(QStringView text)
{
    if (text == u"LCL")
        return QStringLiteral("local");
    if (text == u"RMT")
        return QStringLiteral("remote");
    return text.toString();
}

// Removes the marker wherever it occurs: "GWAPP_NORMAL_CALL_CLEAR" becomes "NORMAL_CALL_CLEAR".
QString withoutGwapp(QStringView text)
{
    QString reason = text.toString();
    reason.remove(QLatin1String("GWAPP_"));
    return reason;
}

// ASCII letters only, unlike QChar::isUpper(), which also accepts letters such as "Ä".
bool isUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

// Bounds-checked access: a column past the end reads as empty text. It keeps a reference to the
// list, so it must not outlive it.
class Columns
{
public:
    explicit Columns(const QList<QStringView>& columns)
        : m_columns(columns)
    { }
    QStringView trimmed(qsizetype i) const { return i < m_columns.size() ? m_columns.at(i).trimmed() : QStringView(); }
    QString text(qsizetype i) const { return trimmed(i).toString(); }
    QString simplified(qsizetype i) const
    {
        return i < m_columns.size() ? m_columns.at(i).toString().simplified() : QString();
    }
    qsizetype size() const { return m_columns.size(); }
    QString head() const { return m_columns.isEmpty() ? QString() : m_columns.first().toString(); }

private:
    const QList<QStringView>& m_columns;
};

Cdr sbcRecord(const Columns& c)
{
    Cdr r;
    r.recordType = QStringLiteral("SBC");
    r.callId = c.text(3);
    r.leg = legName(c.trimmed(5));
    r.sbcColumn6 = c.text(6);
    r.sbcColumn7 = c.text(7);
    r.sbcColumn8 = c.text(8);
    r.sbcColumn9 = c.text(9);
    r.sbcColumn10 = c.text(10);
    r.source = c.text(11);
    r.destination = c.text(13);
    r.duration = c.text(15);
    r.termSide = legName(c.trimmed(16));
    r.termReason = withoutGwapp(c.trimmed(17));
    r.setupTime = c.text(19);
    r.connectTime = c.text(20);
    r.releaseTime = c.text(21);
    r.sbcColumn22 = c.text(22);
    r.sbcColumn23 = c.text(23);
    r.ipGroup = c.simplified(26);
    r.srd = c.simplified(27);
    r.sipInterface = c.simplified(28);
    r.proxySet = c.simplified(29);
    r.ipProfile = c.simplified(30);
    r.mediaRealm = c.simplified(31);
    r.directMedia = c.text(32);
    r.sbcColumn33 = c.text(33);
    r.sbcColumn34 = c.text(34);
    if (c.size() >= 39)
        r.legDetail = c.text(38);
    r.lineHead = c.head();
    return r;
}

Cdr gatewayRecord(const Columns& c)
{
    // The gateway writes one column fewer before the B-channel when column 8 holds a word.
    const QStringView column8 = c.trimmed(8);
    // With b = 5 the word in column 8 is itself the record type (b + 3); with b = 6 the type is in
    // column 9 and column 4 is an extra detail. All later columns shift along with b.
    const int b = !column8.isEmpty() && isUpper(column8.front()) ? 5 : 6;
    Cdr r;
    if (b == 6)
        r.legDetail = c.text(4);
    r.trunk = c.text(b - 1);
    r.bChannel = c.text(b);
    r.gatewayColumn = c.text(b + 2);
    r.recordType = c.text(b + 3);
    r.leg = legName(c.trimmed(b + 4));
    r.source = c.text(b + 9);
    r.destination = c.text(b + 13);
    r.duration = c.text(b + 15);
    r.coder = c.text(b + 16);
    r.termSide = legName(c.trimmed(b + 20));
    r.termReason = withoutGwapp(c.trimmed(b + 21));
    r.callId = c.text(b + 27);
    r.setupTime = c.text(b + 28);
    r.connectTime = c.text(b + 29);
    r.releaseTime = c.text(b + 30);
    r.lineHead = c.head();
    return r;
}

} // namespace

bool isReasonWord(QStringView text)
{
    // ^[A-Z]+_([A-Z]+_)*[A-Z]+$
    if (text.isEmpty() || !isUpper(text.front()) || !isUpper(text.back()))
        return false;
    bool underscore = false;
    // Starts as a null character, so the first letter never counts as following an underscore. The
    // checks above bar underscores at both ends, this one bars doubled ones: "A_B" passes, "A__B"
    // fails.
    QChar previous;
    for (const QChar c : text) {
        if (c == u'_') {
            if (previous == u'_')
                return false;
            underscore = true;
        } else if (!isUpper(c)) {
            return false;
        }
        previous = c;
    }
    return underscore;
}

std::optional<QList<QStringView>> columns(QStringView line)
{
    // found through its "|", a character that few lines hold
    qsizetype bar = line.indexOf(u'|');
    // A cheap test before the split, so that ordinary lines cost no list. It accepts the marker at
    // any bar, hence the exact check of column 1 below.
    while (bar >= 0 && !line.sliced(bar).startsWith(u"|CALL_END"))
        bar = line.indexOf(u'|', bar + 1);
    if (bar < 0)
        return std::nullopt;
    QList<QStringView> parts = line.split(u'|');
    if (parts.size() <= 9 || parts.at(1).trimmed() != u"CALL_END")
        return std::nullopt;
    return parts;
}

QString sessionId(const QList<QStringView>& columns)
{
    const Columns c(columns);
    return c.trimmed(2) == u"SBC" ? c.text(4) : c.text(3);
}

std::optional<Cdr> parse(const QList<QStringView>& columns)
{
    const Columns c(columns);
    if (c.size() > 34 && c.trimmed(2) == u"SBC" && isLegWord(c.trimmed(16)) && isReasonWord(c.trimmed(17)))
        return sbcRecord(c);
    // The release time is at b + 30, at most column 36, so 37 columns cover both layouts. The leg
    // and reason pair sits at 25 and 26 for b = 5, or one further for b = 6.
    if (c.size() > 36
        && ((isLegWord(c.trimmed(25)) && isReasonWord(c.trimmed(26)))
            || (isLegWord(c.trimmed(26)) && isReasonWord(c.trimmed(27)))))
        return gatewayRecord(c);
    return std::nullopt;
}

} // namespace CdrLine
