/*
 * Walks collected log lines and turns the messages it recognises into the rows and columns of a
 * FlowDiagram. buildDiagram clears the diagram and runs a Walker, which feeds each line through
 * fixed steps that fill the shared DiagramWalk with reference, time, header, label, key and tags.
 * These values stay pending across lines until a message has a label and ready() accepts its key.
 * Then columnsOf() finds or creates its columns, emitRows() draws it and reset() clears the state
 * for the next one. At the end postPass() reorders columns and applies the user's labels.
 */
#include "sipflow/DiagramBuilder.h"

#include "sipflow/FlowDiagram.h"
#include "sipflow/LineText.h"
#include "sipflow/MessageBlock.h"
#include "sipflow/SessionScan.h"
#include "sipflow/SipTags.h"
#include "sipflow/starts/MessageStarts.h"
#include "sipflow/starts/StartText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

using LineText::clockAt;
using LineText::digitsAt;

constexpr auto CI = QRegularExpression::CaseInsensitiveOption;

// The expressions of the walk, built once for the life of the process.
struct Patterns
{
    QRegularExpression seqN = sipPattern(R"re(\(N +\d+\))re");
    // Takes a negative number as well: "[S=-5]" yields "-5". The isoTime expression below needs
    // plain digits.
    QRegularExpression seqS = sipPattern(R"re(\[S=(-?\d+)\])re");
    QRegularExpression deviceTime = sipPattern(R"re(\[Time:\d{2}-\d{2}@(\d\d:\d\d:\d\d)(\.\d\d\d)\])re");
    QRegularExpression isoTime = sipPattern(R"re(\[S=\d+\] \d\d\d\d-\d\d-\d\dT(\d\d:\d\d:\d\d)(\.\d\d\d))re");
    QRegularExpression incoming =
        sipPattern(R"re(Incoming SIP Message from ([\d\.:a-f\[\]]+) to SIPInterface #\d+( +\(.+?\))?)re");
    QRegularExpression outgoing =
        sipPattern(R"re(Outgoing SIP Message to ([\d\.:a-f\[\]]+) from SIPInterface #\d+( +\(.+?\))?)re");
    QRegularExpression requestLine = sipPattern(R"re(\b([A-Z]+) (sips?|tel|urn):)re", CI);
    QRegularExpression methodBeforeVersion = sipPattern(R"re(\b([A-Z]+) +SIP\/2\.0\b)re");
    // The second group takes words made of letters and keeps the leading blank: "SIP/2.0 180
    // Ringing" gives "180" and " Ringing", which responseLabel() can join as they are.
    QRegularExpression statusLine = sipPattern(R"re(\bSIP\/2\.0 (\d+)((?: [A-Za-z]+)*\b))re", CI);
    QRegularExpression jsonMessage = sipPattern(R"re("message":\s+"([A-Za-z0-9]+)")re");
    QRegularExpression restStatus = sipPattern(R"re(HTTP/\d\.\d\s+(\d+)((?: [A-Za-z]+)*\b))re");
    QRegularExpression sdp = sipPattern(R"re((Content-Type|c):\s*application/sdp)re", CI);
    QRegularExpression callId = sipPattern(R"re(\b(?:Call-Id|i): ?(\S+))re", CI);
    QRegularExpression addressLike = sipPattern(R"re(^[0-9a-fA-F]+[.:])re");
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

// A colon right after one of the two letters (either case): what "\b(?:Call-Id|i):" needs at
// least, tested before the expression runs.
bool colonAfter(const QString& text, char16_t a, char16_t b)
{
    for (qsizetype i = text.indexOf(u':'); i > 0; i = text.indexOf(u':', i + 1)) {
        const char16_t c = text.at(i - 1).toLower().unicode();
        if (c == a || c == b)
            return true;
    }
    return false;
}

// (\d\d:\d\d:\d\d)\.\d\d\d anywhere: the position of the first match, or -1.
qsizetype clockWithMillis(QStringView s)
{
    for (qsizetype i = s.indexOf(u':'); i >= 2; i = s.indexOf(u':', i + 1)) {
        const qsizetype at = i - 2;
        if (clockAt(s, at) && at + 12 <= s.size() && s[at + 8] == u'.' && digitsAt(s, at + 9, 3))
            return at;
    }
    return -1;
}

qsizetype firstNonBlank(QStringView s)
{
    // For a text of blanks only the result is its size, which sliced() still accepts and turns
    // into an empty view.
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    return i;
}

// What one pass over a line tells the tests that follow, so that most lines skip most of them.
struct Marks
{
    qsizetype first = 0; // first character that is not a blank
    bool bracket = false;
    bool paren = false;
    bool quote = false;
    bool slash = false;

    explicit Marks(QStringView s)
        : first(firstNonBlank(s))
    {
        for (qsizetype i = first; i < s.size(); ++i) {
            switch (s[i].unicode()) {
            case u'[':
                bracket = true;
                break;
            case u'(':
                paren = true;
                break;
            case u'"':
                quote = true;
                break;
            case u'/':
                slash = true;
                break;
            default:
                break;
            }
        }
    }
};

// "/sdp" in any case: what "(Content-Type|c):\s*application/sdp" needs at least.
bool mentionsSdp(QStringView s)
{
    // Once fewer than three characters follow a slash, no later slash can have more, so the loop
    // may end there.
    for (qsizetype i = s.indexOf(u'/'); i >= 0 && i + 3 < s.size(); i = s.indexOf(u'/', i + 1)) {
        if (s[i + 1].toLower() == u's' && s[i + 2].toLower() == u'd' && s[i + 3].toLower() == u'p')
            return true;
    }
    return false;
}

bool isUnknownPeer(const QString& peer)
{
    // An address of zeros names nobody: sipHeader() drops it, and a new column for it gets a
    // letter from columnsOf().
    return peer == QLatin1String("000.000.000.000");
}

// The column registers of one build.
struct Columns
{
    // Indexed by the result of finalKey(), which depends on the grouping mode, not by the bare
    // Call-ID.
    QHash<QString, int> keyColumns;
    // The peer each column was created with; it stays the same when the column is renamed for
    // further peers.
    QHash<int, QString> columnPeers;
    QHash<QString, int> deviceColumns;
    int letterCount = 0;
    bool roskelSeen = false;
};

// One Walker serves one build, since its registers and row count start empty and are not cleared.
// The dialect rules are borrowed and may be null, so each use of m_dialect is guarded.
class Walker
{
public:
    Walker(const QList<SessionLine>& lines, const DiagramInput& input, FlowDiagram& diagram, DialectStarts* rules)
        : w(lines, input, diagram)
        , m_dialect(rules)
    { }

    void run();

private:
    bool sipHeader(const QString& text);
    void labels(const QString& text, const Marks& marks);
    bool completion(QString& text);
    bool ready(const QString& text) const;
    bool sdpAhead() const;
    void columnsOf(int* deviceColumn, int* keyColumn);
    QString finalKey() const;
    bool emitRows(int deviceColumn, int keyColumn);
    void reset();
    void postPass();

    DiagramWalk w;
    DialectStarts* m_dialect;
    Columns c;
    int m_rowCount = 0;
};

void Walker::run()
{
    const Patterns& P = patterns();
    const SessionKind kind = w.input.kind;
    for (w.p = 0; w.p < w.lines.size(); ++w.p) {
        // 1. long MessageBlock lines; lines too long for any dialect's patterns
        const QString& line = w.lines.at(w.p).text;
        // Lines with the body mark are read up to 1024 characters, others up to MaxScannedLine. A
        // skipped line leaves the pending message as it is.
        if (line.size() > MaxScannedLine || (line.size() > 1024 && line.startsWith(MessageBlock::BodyMark)))
            continue;
        QString text = line;
        const Marks marks(text);
        const bool sequenceTag = marks.bracket && text.contains(u"[S=");

        // 2. sequence reference
        QRegularExpressionMatch m;
        // The plain text search comes first to spare most lines the expression. This form keeps
        // everything up to the closing parenthesis as the reference, whereas "[S=42]" below gives
        // only "42".
        if (marks.paren && text.contains(u"(N ") && (m = P.seqN.match(text)).hasMatch())
            w.seq = text.left(m.capturedEnd(0));
        else if (sequenceTag && (m = P.seqS.match(text)).hasMatch())
            w.seq = m.captured(1);
        else if (text.startsWith(MessageBlock::SeqMark)) {
            // The value ends at the line break; an empty one keeps the earlier reference.
            const QStringView rest = QStringView(text).sliced(MessageBlock::SeqMark.size());
            const qsizetype end = rest.indexOf(u'\n');
            const QStringView value = end < 0 ? rest : rest.left(end);
            if (!value.isEmpty())
                w.seq = value.toString();
        }

        // 3. time
        if (marks.bracket && text.contains(u"[Time:") && (m = P.deviceTime.match(text)).hasMatch()) {
            // The stamp held so far goes to the diagram together with the new one, and this branch
            // assigns neither w.time nor w.timeStamp itself. The date in the tag is not captured:
            // "[Time:12-03@09:15:02.417]" becomes "[09:15:02.417]".
            w.diagram.retimeMessages(w.timeStamp, u'[' + m.captured(1) + m.captured(2) + u']', m.captured(1));
        } else if (sequenceTag && text.contains(u'T') && (m = P.isoTime.match(text)).hasMatch()) {
            w.time = m.captured(1);
            w.timeStamp = u'[' + m.captured(1) + m.captured(2) + u']';
        } else if (const qsizetype at = clockWithMillis(text); at >= 0) {
            // The clock takes 8 characters, with milliseconds 12: "09:15:02.417" gives the time
            // "09:15:02" and the whole text as stamp, here without brackets.
            w.time = text.mid(at, 8);
            w.timeStamp = text.mid(at, 12);
        }

        // 4. SIP message headers; the call-recording dialect reads its own
        if (kind != SessionKind::Brevane && QStringView(text).sliced(marks.first).contains(u"SIP Message "))
            sipHeader(text);
        if (m_dialect)
            m_dialect->header(w, text);

        // 5. shared labels
        labels(text, marks);

        // 6. a repeated phone label
        if (w.pending.label == w.dialect.phoneLabel)
            w.pending.label.clear();
        // Cleared on each line that gets this far, so a phone label set in step 7 is compared at
        // the next scanned line only.
        w.dialect.phoneLabel.clear();

        // 7. the dialect's own rules
        if (m_dialect && !m_dialect->lineRules(w, text))
            continue;

        // 8. completion
        if (w.pending.label.isEmpty())
            continue;
        if (!completion(text))
            continue;

        // 9. readiness, 10. SDP look-ahead
        if (!ready(text))
            continue;
        // The look-ahead may read many lines, so it waits until ready() has accepted the message
        // and is left out when the SDP mark is already set.
        if (kind != SessionKind::Brevane && !w.pending.hasSdp && !w.pending.key.startsWith(u"special/"))
            w.pending.hasSdp = sdpAhead();

        // 11. columns, 12. emission, 13. reset
        int deviceColumn = -1;
        int keyColumn = -1;
        // Must come before emitRows(): it replaces the pending key by the column key and may give
        // a nameless peer its letter, while emitRows() clears the peer.
        columnsOf(&deviceColumn, &keyColumn);
        const bool more = emitRows(deviceColumn, keyColumn);
        reset();
        if (!more)
            break;
    }
    // Reached after the early break too, so a diagram cut short still gets its columns ordered and
    // labelled.
    postPass();
}

// Starts a new pending message when the line is a SIP message header. Otherwise it returns false
// and leaves the pending message untouched.
bool Walker::sipHeader(const QString& text)
{
    const Patterns& P = patterns();
    QRegularExpressionMatch m;
    int direction = 0;
    if (text.contains(u"Incoming SIP Message from ") && (m = P.incoming.match(text)).hasMatch())
        direction = 1;
    else if (text.contains(u"Outgoing SIP Message to ") && (m = P.outgoing.match(text)).hasMatch())
        direction = 2;
    if (direction == 0)
        return false;
    PendingMessage& pm = w.pending;
    pm.peer = peerWithoutPort(m.captured(1));
    const QString name = m.captured(2);
    pm.interfaceLabel.clear();
    // A captured name has at least four characters: a blank, two parentheses and one character
    // between them. " (WAN)" becomes "WAN"; a name that only repeats the interface wording is
    // dropped.
    if (name.size() >= 4) {
        const QString trimmed = name.trimmed();
        pm.interfaceLabel = trimmed.mid(1, trimmed.size() - 2);
        if (pm.interfaceLabel.startsWith(QLatin1String("SIPInterface"), Qt::CaseInsensitive)
            || pm.interfaceLabel.startsWith(QLatin1String("SIP Interface"), Qt::CaseInsensitive))
            pm.interfaceLabel.clear();
    }
    // Whatever an unfinished message had collected is dropped here, so its Call-ID, tags or label
    // cannot end up in the new message's row.
    pm.key.clear();
    pm.fromTag.clear();
    pm.toTag.clear();
    pm.label.clear();
    // Taken now, because later lines of the same message may carry references of their own.
    pm.messageSeq = w.seq;
    if (isUnknownPeer(pm.peer))
        pm.peer.clear();
    QString stripped = text;
    // A text that begins with "(" once its tags are gone may have its rest in the next record;
    // completion() does the join.
    pm.joinNext = stripTags(stripped) && stripped.startsWith(u'(');
    pm.direction = direction;
    pm.startLine = w.p;
    return true;
}

void Walker::labels(const QString& text, const Marks& marks)
{
    const Patterns& P = patterns();
    PendingMessage& pm = w.pending;
    QRegularExpressionMatch m;
    const bool version = marks.slash && text.contains(u"SIP/2.0");
    // The order of the tests counts. In "INVITE sip:u@HOST SIP/2.0" this one finds INVITE, while
    // the next would take HOST for the method. A header such as "Via: SIP/2.0/UDP" contains the
    // version but fits none of the patterns, as a slash follows it.
    if (version && (m = P.requestLine.match(text)).hasMatch()) {
        pm.label = m.captured(1).trimmed();
    } else if (version && (m = P.methodBeforeVersion.match(text)).hasMatch()) {
        pm.label = m.captured(1).trimmed();
    } else if ((version || (marks.slash && text.contains(u"/2.0"))) && (m = P.statusLine.match(text)).hasMatch()) {
        // The status expression ignores case, so its pre-test also accepts a bare "/2.0": "sip/2.0
        // 200 OK" is found as well.
        pm.label = responseLabel(m.capturedView(1), m.capturedView(2), w.input.showResponseNames);
    } else if (marks.quote && text.contains(u"\"message\":") && (m = P.jsonMessage.match(text)).hasMatch()) {
        pm.label = m.captured(1).trimmed();
    } else if (marks.slash && pm.key.startsWith(u"special/rest/") && text.contains(u"HTTP/")) {
        // A request is tried first; a null view means that no method was found, and the line is
        // then tested as a status line.
        const QStringView method = StartText::wordBeforeHttpVersion(StartText::firstLine(text), false, true);
        if (!method.isNull())
            pm.label = method.toString();
        else if ((m = P.restStatus.match(text)).hasMatch())
            pm.label = responseLabel(m.capturedView(1), m.capturedView(2), w.input.showResponseNames);
    }
}

// Step 8: reads the SDP mark, the tags and the Call-ID once the message has a label. False when
// nothing more happens on this line.
bool Walker::completion(QString& text)
{
    const Patterns& P = patterns();
    PendingMessage& pm = w.pending;
    // a record cut in two: the next tagged record of the same tab continues it
    if (pm.joinNext && w.p + 1 < w.lines.size() && w.lines.at(w.p + 1).viewer == w.lines.at(w.p).viewer
        && w.lines.at(w.p + 1).text.size() <= MaxScannedLine) {
        // The tails are cut before the join, where they would end up in the middle of the text,
        // and once more after it for those of the second record.
        removeTimeAndFileTails(text);
        QString next = w.lines.at(w.p + 1).text;
        if (stripTags(next) && !next.startsWith(u'(')) {
            text = text.trimmed() + next;
            removeTimeAndFileTails(text);
            // The joined record is used up: run() continues behind it, and columnsOf() and
            // emitRows() take device and session index from it.
            ++w.p;
        }
    }
    QRegularExpressionMatch m;
    if (mentionsSdp(text) && P.sdp.match(text).hasMatch())
        pm.hasSdp = true;
    // "\b(?:From|f):.*" and its ";tag=([A-Za-z0-9]+)", the same for To
    const QStringView line = StartText::firstLine(text);
    // The word "empty" stands for a header that was read but has no tag, as the To header of a
    // first INVITE. ready() can thus tell it from a header not seen yet, whose tag is an empty
    // string.
    const auto tagOf = [line](QLatin1StringView name, QChar compact) {
        const QStringView tag = StartText::headerTag(line, name, compact);
        return tag.isNull() ? QStringLiteral("empty") : tag.toString();
    };
    if (StartText::headerColon(line, QLatin1StringView("from"), u'f') >= 0)
        pm.fromTag = tagOf(QLatin1StringView("from"), u'f');
    if (StartText::headerColon(line, QLatin1StringView("to"), u't') >= 0)
        pm.toTag = tagOf(QLatin1StringView("to"), u't');
    if (colonAfter(text, u'i', u'd') && (m = P.callId.match(text)).hasMatch())
        pm.key = m.captured(1);
    return true;
}

bool Walker::ready(const QString& text) const
{
    const PendingMessage& pm = w.pending;
    if (pm.key.isEmpty())
        return false;
    // These two groupings build the key from the tags, so the message waits until both headers
    // have been read. If the Call-ID comes before To, the row is drawn at the To line; in other
    // groupings the Call-ID line is enough.
    if (w.input.kind == SessionKind::Sbc && !pm.key.startsWith(u"special/")
        && (w.input.groupBy == 3 || w.input.groupBy == 4) && (pm.fromTag.isEmpty() || pm.toTag.isEmpty()))
        return false;
    // This kind completes only at its end line, compared whole with its line break, so values from
    // all lines before it can be gathered.
    if (w.input.kind == SessionKind::Brevane)
        return text == u"^^--END--\n";
    return true;
}

// Up to 100 lines from the current one, while they belong to the same message.
bool Walker::sdpAhead() const
{
    const Patterns& P = patterns();
    const SessionLine& current = w.lines.at(w.p);
    // Only when the current line is indented can a line without indent end the message, and even
    // then not if it is a tagged continuation. Another tab, the end mark or a new header ends the
    // search in either case.
    const bool cont = current.text.startsWith(u' ');
    for (int j = 0; j < 100 && w.p + j < w.lines.size(); ++j) {
        const SessionLine& l = w.lines.at(w.p + j);
        if (l.viewer != current.viewer)
            return false;
        if (l.text.startsWith(MessageBlock::EndMark))
            return false;
        // A line too long to scan is passed over but still counts towards the 100.
        if (l.text.size() > MaxScannedLine)
            continue;
        const QStringView body = QStringView(l.text).sliced(firstNonBlank(l.text));
        if (body.contains(u"SIP Message")
            && (body.contains(u"---- Incoming SIP Message") || body.contains(u"---- Outgoing SIP Message")))
            return false;
        if (cont && !l.text.startsWith(u' ')) {
            QString stripped = l.text;
            if (!stripTags(stripped) || stripped.startsWith(u'('))
                return false;
        }
        if (mentionsSdp(body) && P.sdp.match(l.text).hasMatch())
            return true;
    }
    return false;
}

QString Walker::finalKey() const
{
    const PendingMessage& pm = w.pending;
    // Messages of this kind are grouped by peer whatever the setting says, except those with an
    // HTTP key.
    if (w.input.kind == SessionKind::Pellor && !pm.key.startsWith(u"special/http/"))
        return pm.peer;
    const QString sep = QStringLiteral(" - ");
    switch (w.input.groupBy) {
    case 0:
        return pm.key;
    case 1:
        return pm.peer;
    case 2:
        return pm.key + sep + pm.peer;
    case 3:
    case 4: {
        // Known columns are tried under both tags before a new key is made, so both directions of
        // a dialog share one. An INVITE with From tag a1 creates "id - a1"; a BYE from the other
        // side with From b2 and To a1 finds no "id - b2", then finds "id - a1".
        const QString key = w.input.groupBy == 4 ? pm.key + sep + pm.peer : pm.key;
        if (!pm.fromTag.isEmpty() && c.keyColumns.contains(key + sep + pm.fromTag))
            return key + sep + pm.fromTag;
        if (!pm.toTag.isEmpty() && c.keyColumns.contains(key + sep + pm.toTag))
            return key + sep + pm.toTag;
        if (!pm.fromTag.isEmpty())
            return key + sep + pm.fromTag;
        if (!pm.toTag.isEmpty())
            return key + sep + pm.toTag;
        return key;
    }
    default:
        return pm.key;
    }
}

void Walker::columnsOf(int* deviceColumn, int* keyColumn)
{
    PendingMessage& pm = w.pending;
    FlowDiagram& d = w.diagram;
    const SessionKind kind = w.input.kind;
    const QString& device = w.lines.at(w.p).device;
    // From here on pm.key is the column key and no longer the plain Call-ID.
    pm.key = finalKey();

    const auto known = c.deviceColumns.constFind(device);
    *deviceColumn = known != c.deviceColumns.cend() ? *known : -1;

    if (const auto it = c.keyColumns.constFind(pm.key); it != c.keyColumns.cend()) {
        *keyColumn = *it;
        const QString first = c.columnPeers.value(*keyColumn);
        if (!pm.peer.isEmpty() && pm.peer != first && patterns().addressLike.match(first).hasMatch())
            d.setEntityName(*keyColumn, first + QStringLiteral(",..."));
    } else {
        *keyColumn = d.entityCount();
        // The column count before addEntity() is the new column's index. In an empty diagram the
        // first peer thus gets column 0 and the device 1; the next peer gets 2.
        c.keyColumns.insert(pm.key, *keyColumn);
        if (kind != SessionKind::Brevane) {
            // Nameless peers are lettered in the order of their columns: 65 is "A", the next one
            // is "B".
            if (pm.peer.isEmpty() || isUnknownPeer(pm.peer))
                pm.peer = QChar(char16_t(65 + c.letterCount++));
            d.addEntity(pm.peer, pm.interfaceLabel, false);
        } else if (*keyColumn == 0) {
            // The first message of this kind creates four columns at once. Column 1 is registered
            // for the device, so the block for unknown devices below is not entered.
            d.addEntity(w.dialect.firstFromUser, QString(), false);
            d.addEntity(QStringLiteral("Front-End/BV Plug-in"), QString(), false);
            d.addEntity(QStringLiteral("BV:CD:") + pm.peer, QString(), true);
            d.addEntity(w.dialect.firstToUser, QString(), false);
            c.deviceColumns.insert(device, 1);
            *deviceColumn = 1;
        }
        c.columnPeers.insert(*keyColumn, pm.peer);
    }

    if (*deviceColumn < 0) {
        *deviceColumn = d.entityCount();
        c.deviceColumns.insert(device, *deviceColumn);
        // A device without a name takes the role as its column name and has an empty label, which
        // is why postPass() looks for "Device" in both name and label.
        const bool deviceLog = kind == SessionKind::Sbc || kind == SessionKind::Zintra;
        const QString role = deviceLog ? QStringLiteral("Device") : QStringLiteral("IP Phone");
        if (!device.isEmpty())
            d.addEntity(device, role, true);
        else
            d.addEntity(role, QString(), true);
        if (pm.peer == QLatin1String("Roskel"))
            c.roskelSeen = true;
    }

    if (pm.key.startsWith(u"special/pstn/") && *deviceColumn < d.entityCount()
        && d.entityLabel(*deviceColumn) == QLatin1String("Device"))
        d.setEntityLabel(*deviceColumn, QStringLiteral("Gateway"));
}

// Step 12; false when the walk ends here.
bool Walker::emitRows(int deviceColumn, int keyColumn)
{
    PendingMessage& pm = w.pending;
    FlowDiagram& d = w.diagram;
    const int sessionIndex = w.lines.at(w.p).sessionIndex;
    // Messages are counted only when all selected sessions are unknown. Thirty are drawn; the 31st
    // becomes a notice from column 0 to the number of key columns, which is the last column when
    // there is one device: three keys and a device fill columns 0 to 3.
    if (w.input.allUnknown && ++m_rowCount > 30) {
        d.addMessage(QStringLiteral("Too many messages"), QString(), QString(), 0, int(c.keyColumns.size()),
                     pm.messageSeq, pm.startLine, sessionIndex, false);
        return false;
    }
    if (pm.hasSdp)
        pm.label += QStringLiteral(" (SDP)");
    // A message without a known direction is drawn like an outgoing one, from the device to the
    // peer; only direction 1 turns it round.
    int from = deviceColumn;
    int to = keyColumn;
    if (pm.direction == 1)
        std::swap(from, to);
    if (!m_dialect || !m_dialect->addRows(w, from, to)) {
        QStringList& activities = w.dialect.activityLabels;
        const qsizetype n = activities.size();
        // The last argument is true for each row that has another of the same message after it:
        // with two activities the three rows get true, true, false, and a message without
        // activities gets false.
        d.addMessage(pm.label, w.time, w.timeStamp, from, to, pm.messageSeq, pm.startLine, sessionIndex, n > 0);
        for (qsizetype i = 0; i < n; ++i)
            d.addMessage(activities.at(i), w.time, w.timeStamp, from, to, pm.messageSeq, pm.startLine, sessionIndex,
                         i < n - 1);
        activities.clear();
    }
    pm.messageSeq.clear();
    pm.peer.clear();
    pm.interfaceLabel.clear();
    // The empty label makes run() stop at step 8 for the lines that follow, until one of them sets
    // a new label.
    pm.label.clear();
    return true;
}

void Walker::reset()
{
    PendingMessage& pm = w.pending;
    pm.key.clear();
    pm.fromTag.clear();
    pm.toTag.clear();
    w.seq.clear();
    w.time.clear();
    w.dialect.fromUser.clear();
    w.dialect.toUser.clear();
    pm.hasSdp = false;
    pm.joinNext = false;
    pm.startLine = 0;
    pm.direction = 0;
    // Called last, so values the dialect sets here are not wiped by the lines above.
    if (m_dialect)
        m_dialect->reset(w);
}

void Walker::postPass()
{
    FlowDiagram& d = w.diagram;
    const auto named = [&d](int i, const char* name) { return d.entityName(i) == QLatin1String(name); };
    // Swaps do not change the number of columns, so one count serves all tests. Each of them
    // checks it before asking for a column by index.
    const int n = d.entityCount();
    if (c.roskelSeen && n > 2) {
        d.swapEntities(0, 2);
        if (d.messageCount() >= 2) {
            // Read after the columns were swapped, so the numbers below mean the new positions. A
            // getRoute row directly before its INVITE changes places with it, which puts the
            // INVITE first.
            const FlowMessage& a = d.message(0);
            const FlowMessage& b = d.message(1);
            if (a.label == QLatin1String("getRoute") && a.from == 1 && a.to == 2 && b.label.contains(u"INVITE")
                && b.from == 0 && b.to == 1)
                d.swapMessages(0, 1);
        }
    }
    if (n > 2 && named(0, "Bot") && named(2, "SBC"))
        d.swapEntities(0, 2);
    if (n > 3 && named(0, "Dialer") && named(2, "Bot") && named(3, "SBC"))
        d.swapEntities(0, 3);
    // Dialer, x, SBC, Bot becomes SBC, x, Dialer, Bot and then SBC, x, Bot, Dialer, the same order
    // that the single swap above reaches. After any of these swaps column 0 is the SBC, so no
    // second one applies.
    if (n > 3 && named(0, "Dialer") && named(2, "SBC") && named(3, "Bot")) {
        d.swapEntities(0, 2);
        d.swapEntities(2, 3);
    }
    if (n > 3 && (named(1, "Device") || d.entityLabel(1) == QLatin1String("Device")) && named(2, "Server"))
        d.swapEntities(2, 3);

    // The user's device labels: a later entry wins for the same column.
    const QJsonDocument labels = QJsonDocument::fromJson(w.input.deviceLabels);
    // Empty or malformed JSON gives a null document and leaves the labels alone; a document that
    // is not an array yields no entries.
    if (labels.isNull())
        return;
    const QJsonArray entries = labels.array();
    for (const QJsonValue& entry : entries) {
        const QJsonObject o = entry.toObject();
        const QString ip = o.value(QStringLiteral("ip")).toString();
        const QString label = o.value(QStringLiteral("label")).toString();
        // The loop does not stop at the first hit, so several columns of the same name all get the
        // label.
        for (int i = 0; i < d.entityCount(); ++i)
            if (d.entityName(i) == ip)
                d.setEntityLabel(i, label);
    }
}

} // namespace

std::unique_ptr<DialectStarts> dialectStartsFor(SessionKind kind)
{
    // The phone dumps (IpPhone, LyncPhone) carry the SIP message headers of every kind.
    switch (kind) {
    case SessionKind::Sbc:
        return std::make_unique<SbcStarts>();
    case SessionKind::Pellor:
        return std::make_unique<PellorStarts>();
    case SessionKind::Brevane:
        return std::make_unique<BrevaneStarts>();
    case SessionKind::Zintra:
        return std::make_unique<ZintraStarts>();
    default:
        // The other kinds get no rules of their own, and the walk then uses only the shared ones.
        return nullptr;
    }
}

void buildDiagram(const QList<SessionLine>& lines, const DiagramInput& input, FlowDiagram& diagram)
{
    // The rules are owned here and lent to the walk as a raw pointer, so they must live until the
    // call below returns.
    const std::unique_ptr<DialectStarts> rules = dialectStartsFor(input.kind);
    buildDiagram(lines, input, diagram, rules.get());
}

void buildDiagram(const QList<SessionLine>& lines, const DiagramInput& input, FlowDiagram& diagram,
                  DialectStarts* rules)
{
    // Must come before the walk, which takes the column count as the next index and starts with
    // empty registers; leftover columns would shift every new one.
    diagram.clear();
    diagram.setMultipleSessions(input.multipleSessions);
    Walker(lines, input, diagram, rules).run();
}

QString diagramTitle(const FlowDiagram& diagram, const QStringList& sids)
{
    QString device;
    for (int i = 0; i < diagram.entityCount(); ++i) {
        if (!diagram.entityIsDevice(i))
            continue;
        const QString label = diagram.entityLabel(i);
        device = label == QLatin1String("Device") ? diagram.entityName(i) : label;
    }
    const QString sid = sids.join(QStringLiteral(", "));
    // Both values go into one arg() call, so a "%1" or "%2" inside a device name is not taken for
    // a placeholder.
    if (!device.isEmpty())
        return QStringLiteral("%1 - %2 - SIP Flow Diagram").arg(device, sid);
    return QStringLiteral("%1 - SIP Flow Diagram").arg(sid);
}

QString addressWithoutPort(const QString& address)
{
    QString out = address;
    const auto isPort = [&out](qsizetype colon) {
        // At least one character must follow the colon, and digits must reach to the end: "host:"
        // and "host:abc" stay whole.
        return colon + 1 < out.size() && digitsAt(out, colon + 1, out.size() - colon - 1);
    };
    if (out.startsWith(u'[')) {
        const qsizetype close = out.lastIndexOf(u']');
        if (close > 0 && close + 1 < out.size() && out.at(close + 1) == u':' && isPort(close + 1))
            out.truncate(close + 1);
    } else if (const qsizetype colon = out.indexOf(u':');
               colon > 0 && colon == out.lastIndexOf(u':') && isPort(colon)) {
        // an address of one colon is no IPv6 address: what follows the colon is its port
        out.truncate(colon);
    }
    return out;
}

QString peerWithoutPort(const QString& address)
{
    // The port has to go first: in "[fe80::1]:5060" the closing bracket is not at the end until
    // ":5060" is cut, and only then is the result "fe80::1".
    QString peer = addressWithoutPort(address);
    if (peer.startsWith(u'['))
        peer.remove(0, 1);
    if (peer.endsWith(u']'))
        peer.chop(1);
    return peer;
}

QString responseLabel(QStringView code, QStringView reason, bool showResponseNames)
{
    QString label = code.toString();
    // With names shown "486" and " Busy Here" give "486 Busy Here", otherwise the label is "486".
    if (!reason.isEmpty() && showResponseNames)
        label += reason;
    return FlowDiagram::elide(label);
}
