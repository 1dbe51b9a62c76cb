/*
 * Turns the log lines of one message into readable text elements. messageText() builds a Reader
 * over the session lines, and read() passes each line to line(), which tries its lettered checks
 * in order and leaves the rest to body(). Bot records and PSTN events are written whole by their
 * own methods, and the read ends there. Between lines the Reader remembers in its mode flags which
 * kind of message it is in, and m_inMessage tells whether a further record or header ends it. The
 * position m_pos is shared: joinNext() moves it past a record that it has joined.
 */
#include "sipflow/MessageText.h"

#include "sipflow/MessageBlock.h"
#include "sipflow/SipTags.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

// Shared through patterns(), since a line may be tested against many of these. Several members are
// tried only after a contains() check in Reader, so a changed pattern must still include that
// literal text (" Message" for header, "--> Roskel" for roskel), or its matches are never seen.
struct Patterns
{
    QRegularExpression record = sipPattern(R"re(\[S=(\d+)\])re");
    QRegularExpression header = sipPattern(R"re(---- (Outgoing|Incoming) (SIP|HTTP|DNS) Message)re");
    QRegularExpression roskel = sipPattern(R"re((recv|send) --> Roskel)re");
    QRegularExpression zintra = sipPattern(R"re(---- (Outgoing|Incoming) Zintra Message)re");
    // The first match wins. A new entry must include "message" or "Notify dialer app", because
    // line() looks for those words before it tries the list.
    QList<QRegularExpression> botRecords{
        sipPattern(R"re((Outgoing|Incoming) message (to|from) SBC ([\da-f\.:]+):)re"),
        sipPattern(R"re((?:Received|Sent|Posting) message (?:to|from) bot(\s+\([^\)]+\))?:)re"),
        sipPattern(R"re(Incoming dialout message from services manager:)re"),
        sipPattern(R"re(Notify dialer app \S+)re"),
    };
    QRegularExpression rest1 = sipPattern(R"re(REST (?:Send|Read)Msg.?\s+Server(?: Id)?[\[\] =0-9,]+Connection)re");
    // The "$" keeps a record with "Body=" text after the bracketed number from being taken for a
    // REST header.
    QRegularExpression rest2 = sipPattern(
        R"re(REST:? +(SendMsg|ReadMsg|HandleReadBufContent).? +(Server|Connection) *\[[0-9,\-]+\](?: +Header=)? *$)re");
    // Tried before event: both fit a PSTN line, but only this match begins at "pstn" and so keeps
    // that word in the output.
    QRegularExpression pstn = sipPattern(R"re(pstn (recv <--|send -->) )re");
    QRegularExpression event = sipPattern(R"re((recv <--|send -->) )re");
    QRegularExpression messageEnd = sipPattern(R"re(---- *SIP Message End *----)re");
    QRegularExpression startLine = sipPattern(R"re((SIP/2.0|HTTP/\d\.\d))re", CI);
    // Keeps a field such as "Via: SIP/2.0/UDP" from passing as a start line, which startLine alone
    // would accept.
    QRegularExpression headerField = sipPattern(R"re(^[A-Za-z][A-Za-z0-9\-]*:)re");
    QRegularExpression jsonObject = sipPattern(R"re({"\w+":)re");
    QRegularExpression phoneAddress = sipPattern(R"re(SIP <?--->? ([\d\.:a-f\[\]]+))re");
    QRegularExpression localNotice = sipPattern(R"re(local0.notice\s+)re");
    QRegularExpression headerPrefix = sipPattern(R"re(^Header=[A-Z]+)re");
    QRegularExpression restBody = sipPattern(R"re(REST SendMsg.?\s+Server(?: Id)?[\[\] =0-9]+Body=(.+))re");
    // Fits an empty line or one that begins with white space; group 1 is the text after the
    // indentation.
    QRegularExpression blankLed = sipPattern(R"re(^(?:\s+|$)(.*))re");
    QRegularExpression eventWord = sipPattern(R"re(.*?(?:<--|-->) (\w+))re");
    QRegularExpression localEvent = sipPattern(R"re(LOCAL_(\w+)_EV\s*\((.+)\))re");
};

const Patterns& patterns()
{
    // Built at the first call; later calls share the same object.
    static const Patterns p;
    return p;
}

QString indentedJson(const QJsonDocument& doc)
{
    return QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

// The XML text re-indented token by token; reading ends at the first error.
QString indentedXml(const QString& xml)
{
    QString out;
    QXmlStreamReader reader(xml);
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            break;
        // White space between elements is dropped because the auto-formatting writer adds its own
        // line breaks and indentation, and the old layout would mix with the new one.
        if (reader.tokenType() == QXmlStreamReader::Invalid || reader.isWhitespace())
            continue;
        writer.writeCurrentToken(reader);
    }
    return out;
}

// Serves for one read: nothing puts m_pos and m_result back to their first values. The line list
// is held by reference and must outlive the Reader.
class Reader
{
public:
    Reader(const QList<SessionLine>& lines, const QString& timeStamp, int lineIndex, bool withPrefix)
        : m_lines(lines)
        , m_prefix(timeStamp + QStringLiteral("  "))
        , m_pos(qMax(lineIndex, 0))
        , m_withPrefix(withPrefix)
    { }

    QStringList read();

private:
    // Next lets read() go on to the following line; Stop ends the read and keeps what m_result
    // holds so far.
    enum class Step { Next, Stop };
    Step line(QString& line);
    Step body(QString line);
    bool joinNext(QString& line);
    Step botRecord(const QString& line, const QRegularExpressionMatch& m);
    void pstnEvent(const QString& rest);

    const QList<SessionLine>& m_lines;
    const QString m_prefix;
    // Index of the line being read. Every look-ahead counts from here, so it must already include
    // the records that were joined.
    qsizetype m_pos;
    const bool m_withPrefix;
    QStringList m_result;
    int m_recordCount = 0;
    // Set when the start line or the body begins, not by a header line alone. From then on another
    // header ends the message, and so does a tagged record outside REST mode.
    bool m_inMessage = false;
    // Set by a REST header, whose body comes in a later record; while it holds, a new tagged
    // record does not end the message.
    bool m_restMode = false;
    bool m_zintraMode = false;
    bool m_roskelMode = false;
    // Empty lines seen in a row; only the first of a run is written.
    int m_blankRun = 0;
    QString m_lastStartLine;
    // The log opens every record with "(" after its tags (a record number), so a tagged record
    // that does not is the rest of a record the device cut.
    bool m_cutRecords = false;
};

QStringList Reader::read()
{
    for (; m_pos < m_lines.size(); ++m_pos) {
        // A copy, because line() and body() cut tags and prefixes off while the collected list
        // stays unchanged.
        QString text = m_lines.at(m_pos).text;
        if (line(text) == Step::Stop)
            break;
    }
    return m_result;
}

// The order of the checks counts. E has to come before I, because "send --> Roskel" also fits the
// PSTN event pattern. In B, stripTags() runs only inside a message, so the header checks see the
// line with its tags, and it runs before the REST test, so a REST record loses its tags although
// it does not end the message.
Reader::Step Reader::line(QString& line)
{
    const Patterns& P = patterns();
    QRegularExpressionMatch m;
    // A. at most ten records of the message
    if (line.contains(u"[S=") && P.record.match(line).hasMatch() && ++m_recordCount == 11)
        return Step::Stop;
    // B. a new record of the session ends it
    if (m_inMessage && stripTags(line) && !m_restMode)
        return Step::Stop;
    // C. JSON bodies of voice-bot and routing messages
    if ((m_zintraMode || m_roskelMode) && line.contains(u'{')) {
        // The JSON now counts as the message: body() writes it, and the next tagged record ends
        // the read.
        line = line.mid(line.indexOf(u'{'));
        m_inMessage = true;
    }
    // D. message header
    if (line.contains(u" Message") && (m = P.header.match(line)).hasMatch()) {
        if (m_inMessage)
            return Step::Stop;
        const QString header =
            line.contains(u"000.000.000.000") ? line.left(m.capturedEnd(0)) : m_prefix + line.mid(m.capturedStart(0));
        QString stripped = line;
        m_cutRecords = stripTags(stripped) && stripped.startsWith(u'(');
        if (m_withPrefix)
            m_result.append(header);
        return Step::Next;
    }
    // E. routing manager
    if (line.contains(u"--> Roskel") && (m = P.roskel.match(line)).hasMatch()) {
        if (m_inMessage)
            return Step::Stop;
        line = line.mid(m.capturedStart(0)).trimmed();
        if (m_withPrefix)
            m_result.append(m_prefix
                            + (line.contains(u"recv") ? QStringLiteral("---- Incoming Message\n")
                                                      : QStringLiteral("---- Outgoing Message\n")));
        // Written even without the prefix. The JSON on the following lines is picked up by check
        // C.
        m_result.append(line);
        m_roskelMode = true;
        return Step::Next;
    }
    // F. voice-bot connector message
    if (line.contains(u"Zintra Message") && (m = P.zintra.match(line)).hasMatch()) {
        if (m_inMessage)
            return Step::Stop;
        if (m_withPrefix)
            m_result.append(m_prefix + line.mid(m.capturedStart(0)));
        m_zintraMode = true;
        return Step::Next;
    }
    // G. voice-bot connector records
    if (line.contains(QLatin1String("message")) || line.contains(QLatin1String("Notify dialer app"))) {
        // botRecord() looks ahead for the rest of the document itself, so it returns Stop on each
        // of its paths.
        for (const QRegularExpression& record : P.botRecords)
            if ((m = record.match(line)).hasMatch())
                return botRecord(line, m);
    }
    // H. REST header
    if (line.contains(u"REST") && ((m = P.rest1.match(line)).hasMatch() || (m = P.rest2.match(line)).hasMatch())) {
        // Written whatever m_withPrefix says. m_inMessage stays as it is; the start line that
        // follows sets it in body().
        m_result.append(m_prefix + line.mid(m.capturedStart(0)));
        m_restMode = true;
        return Step::Next;
    }
    // I. PSTN event
    if (line.contains(u"<--") || line.contains(u"-->")) {
        QString rest;
        if ((m = P.pstn.match(line)).hasMatch() || (m = P.event.match(line)).hasMatch())
            rest = line.mid(m.capturedStart(0)).trimmed();
        // An event ends an open message; with none open, it is a whole message by itself. A line
        // whose arrow fits neither pattern goes on to body().
        if (!rest.isEmpty()) {
            if (!m_inMessage)
                pstnEvent(rest);
            return Step::Stop;
        }
    }
    // J.
    return body(line);
}

// The next line of the same tab continues a record that the device cut.
bool Reader::joinNext(QString& line)
{
    // The tab must be the same because interleaved sessions can place a record of another tab
    // next.
    if (!m_cutRecords || m_pos + 1 >= m_lines.size() || m_lines.at(m_pos + 1).viewer != m_lines.at(m_pos).viewer)
        return false;
    QString next = m_lines.at(m_pos + 1).text;
    if (!stripTags(next) || next.startsWith(u'('))
        return false;
    line = line.trimmed() + next;
    removeTimeAndFileTails(line);
    // Steps past the joined record. Otherwise read() would pass it to line(), where its tag would
    // end the message.
    ++m_pos;
    return true;
}

// Handles, in this order, block markers, a start line, a DNS query, a line that opens with "(",
// and last the header fields and body text. While m_inMessage is unset, text that fits none of the
// special cases is dropped.
Reader::Step Reader::body(QString line)
{
    const Patterns& P = patterns();
    line = line.trimmed();
    if (m_inMessage) {
        if (line.startsWith(MessageBlock::EndMark)
            || (line.contains(u"SIP Message End") && P.messageEnd.match(line).hasMatch()))
            return Step::Stop;
        if (line.startsWith(MessageBlock::BodyMark)) {
            const QString text = line.mid(MessageBlock::BodyMark.size());
            const qsizetype xml = text.indexOf(QLatin1String("<?xml"));
            // In a body of more than 80 characters the XML is indented, and what stands before
            // "<?xml" becomes an element of its own, empty when the XML comes first. A shorter
            // body is written as it is.
            if (xml >= 0 && text.size() > 80) {
                m_result.append(text.left(xml));
                m_result.append(indentedXml(text.mid(xml)));
            } else {
                m_result.append(text);
            }
            m_inMessage = true;
            m_blankRun = 0;
            return Step::Next;
        }
        removeTimeAndFileTails(line);
        joinNext(line);
        if (line.contains(u"[Time:"))
            removeTimeAndFileTails(line);
        // An object still open after the first join takes one more record, so JSON cut into three
        // pieces becomes whole again.
        if (line.startsWith(u'{') && !line.endsWith(u'}'))
            joinNext(line);
    }

    if (P.startLine.match(line).hasMatch() && !P.headerField.match(line).hasMatch()
        && !P.jsonObject.match(line).hasMatch()) {
        // the last "] " or ") " at or before `from` (-1: anywhere)
        const auto lastTagEnd = [&line](qsizetype from) {
            return qMax(line.lastIndexOf(QLatin1String("] "), from), line.lastIndexOf(QLatin1String(") "), from));
        };
        qsizetype i = lastTagEnd(-1);
        // A "] " or ") " right before a final "SIP/2.0" belongs to the request's address, so the
        // search goes on to its left. In "[S=12] INVITE sip:[::1] SIP/2.0" the first find is 22,
        // the second is 5, and the line becomes "INVITE sip:[::1] SIP/2.0". At i = 0 the search
        // must not continue, because i - 1 would be -1, which means anywhere and would find the
        // same place again.
        if (i >= 0 && QStringView(line).sliced(i + 2) == u"SIP/2.0")
            i = i > 0 ? lastTagEnd(i - 1) : -1;
        if (i >= 0 && !P.phoneAddress.match(line).hasMatch()) {
            line = line.mid(i + 2).trimmed();
        } else {
            // Without a tag end, or on a line that names the phone's address, the message begins
            // after the last "]:", or else after the "local0.notice" field. With neither, the line
            // stays whole.
            const qsizetype colon = line.lastIndexOf(QLatin1String("]:"));
            QRegularExpressionMatch m;
            if (colon >= 0)
                line = line.mid(colon + 2).trimmed();
            else if ((m = P.localNotice.match(line)).hasMatch())
                line = line.mid(m.capturedEnd(0)).trimmed();
        }
        // "Header=INVITE" becomes "INVITE"; the seven characters removed are "Header=".
        if (P.headerPrefix.match(line).hasMatch())
            line.remove(0, 7);
        // A start line logged twice in a row is written once. Clearing the stored line means that
        // a third copy would be written again.
        if (line == m_lastStartLine) {
            m_lastStartLine.clear();
        } else {
            m_result.append(QString());
            m_result.append(line);
            m_lastStartLine = line;
            m_inMessage = true;
            m_blankRun = 0;
        }
        return Step::Next;
    }

    if (line.contains(QLatin1String("DNS query"))) {
        m_result.append(line);
        m_blankRun = 0;
        m_inMessage = true;
        return Step::Next;
    }

    if (line.startsWith(u'(')) {
        // Outside REST mode the "(" opens another record, so the message is over. In REST mode
        // such records are skipped until one carries "Body=", whose text replaces the line;
        // clearing m_restMode then lets the next tagged record end the message.
        if (!m_restMode)
            return Step::Stop;
        const QRegularExpressionMatch m = P.restBody.match(line);
        if (!m.hasMatch())
            return Step::Next;
        line = m.captured(1);
        m_restMode = false;
    }

    if (m_inMessage) {
        removeTimeAndFileTails(line);
        if (line.isEmpty()) {
            if (m_blankRun == 0)
                m_result.append(QString());
            ++m_blankRun;
        } else {
            // Only a line that is a complete JSON document by itself is indented. Header fields
            // and single lines of a longer document fail to parse and are written unchanged.
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            m_result.append(error.error == QJsonParseError::NoError && !doc.isNull() ? indentedJson(doc) : line);
            m_blankRun = 0;
        }
    }
    m_lastStartLine.clear();
    return Step::Next;
}

// Collects the document that follows the phrase matched by m, reading ahead without moving m_pos,
// and writes it as one element.
Reader::Step Reader::botRecord(const QString& line, const QRegularExpressionMatch& m)
{
    const Patterns& P = patterns();
    if (m_inMessage)
        return Step::Stop;
    if (m_withPrefix)
        m_result.append(m_prefix + m.captured(0));

    // The line still has its tags here, so its positions also hold in the raw lines that follow.
    // For "12:00:00 [S=7] (3) Sent message to bot:" s is 9 and h is 19; a later line with the same
    // ten characters at 9 is a continuation, and its text from 19 on is added.
    const qsizetype h = m.capturedStart(0);
    qsizetype s = -1;
    QString repeatedPrefix;
    if (const QRegularExpressionMatch tag = P.record.match(line); tag.hasMatch() && h > tag.capturedStart(0)) {
        s = tag.capturedStart(0);
        repeatedPrefix = line.mid(s, h - s);
    }
    QString doc = line.mid(m.capturedEnd(0));
    // The document goes on over blank lines, indented lines, lines with the repeated prefix and
    // lines that start with "}"; the first other line ends it.
    for (qsizetype k = m_pos + 1; k < m_lines.size(); ++k) {
        const QString& l = m_lines.at(k).text;
        if (const QRegularExpressionMatch blank = P.blankLed.match(l); blank.hasMatch()) {
            if (!blank.capturedView(1).trimmed().isEmpty())
                doc += u'\n' + blank.captured(1);
            continue;
        }
        if (!repeatedPrefix.isEmpty() && QStringView(l).mid(s, h - s) == repeatedPrefix) {
            doc += l.mid(s + (h - s));
            continue;
        }
        if (l.startsWith(u'}')) {
            doc += u'\n' + l;
            continue;
        }
        break;
    }
    // Removes the quotes around the document: " '{}'" has five characters, and mid(2, 2) leaves
    // "{}". The size test excludes a lone " '", whose single quote would count as both the opening
    // and the closing one.
    if (doc.startsWith(QLatin1String(" '")) && doc.endsWith(u'\'') && doc.size() >= 3)
        doc = doc.mid(2, doc.size() - 3);
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(doc.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && !json.isNull()) {
        doc = indentedJson(json);
        // Escaped line feeds inside strings become real ones for display, so the text is no longer
        // valid JSON after this.
        doc.replace(QLatin1String("\\n"), u'\n' + QString(15, u' '));
    } else {
        // Text that does not parse is only broken up, after each "{" and each comma followed by a
        // quote: {"a":1,"b":2 comes out as three lines, the last two indented by four spaces.
        QString spread;
        spread.reserve(doc.size() + doc.size() / 8);
        for (qsizetype i = 0; i < doc.size(); ++i) {
            spread += doc.at(i);
            if (doc.at(i) == u'{' || (doc.at(i) == u',' && i + 1 < doc.size() && doc.at(i + 1) == u'"'))
                spread += QStringLiteral("\n    ");
        }
        doc = spread + QStringLiteral("\n\nWARNING: invalid JSON document\n");
    }
    m_result.append(doc);
    return Step::Stop;
}

// Writes the event up to its name as one element, then one element for each parameter. The caller
// has left m_pos on the event's line, from which the search for the matching local event starts.
void Reader::pstnEvent(const QString& rest)
{
    const Patterns& P = patterns();
    if (m_withPrefix) {
        m_result.append(m_prefix
                        + (rest.contains(u"<--") ? QStringLiteral("---- Incoming Message")
                                                 : QStringLiteral("---- Outgoing Message")));
        m_result.append(QString());
    }
    const QRegularExpressionMatch m = P.eventWord.match(rest);
    if (!m.hasMatch()) {
        m_result.append(rest);
        return;
    }
    const QString event = m.captured(1);
    m_result.append(rest.left(m.capturedEnd(0)));

    const auto spaced = [](QString part) {
        part.replace(u':', QStringLiteral(": "));
        part.replace(u'=', QStringLiteral(": "));
        return part;
    };
    QStringList params;
    QString tail = rest.mid(m.capturedEnd(0));
    // Joins the name to its value, which the split at spaces would otherwise separate.
    tail.replace(QLatin1String("SlotMap: "), QLatin1String("SlotMap:"));
    for (QString part : tail.split(u' ', Qt::SkipEmptyParts)) {
        if (part.startsWith(u'[') || part.startsWith(u'#'))
            continue;
        // "(CallId=7," loses its bracket and its comma, and spaced() turns it into "CallId: 7".
        if (part.startsWith(u'('))
            part.remove(0, 1);
        if (part.endsWith(u')') || part.endsWith(u','))
            part.chop(1);
        params.append(spaced(part));
    }
    // One of the next five lines may hold the same event as LOCAL_<name>_EV(...). The first such
    // line adds the parameters not yet listed, compared without regard to case, and ends the
    // search.
    for (qsizetype k = m_pos + 1; k <= m_pos + 5 && k < m_lines.size(); ++k) {
        const QRegularExpressionMatch local = P.localEvent.match(m_lines.at(k).text);
        if (!local.hasMatch() || local.captured(1) != event)
            continue;
        for (const QString& raw : local.captured(2).split(u' ', Qt::SkipEmptyParts)) {
            const QString part = spaced(raw);
            if (!params.contains(part, Qt::CaseInsensitive))
                params.append(part);
        }
        break;
    }
    m_result.append(params);
}

} // namespace

QStringList messageText(const QList<SessionLine>& lines, const QString& timeStamp, int lineIndex, bool withPrefix,
                        ViewerRef* viewer)
{
    // With no lines, *viewer keeps the value that the caller gave it.
    if (lines.isEmpty())
        return {};
    if (viewer)
        *viewer = lines.first().viewer;
    return Reader(lines, timeStamp, lineIndex, withPrefix).read();
}
