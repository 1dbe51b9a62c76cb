/*
 * Recognises log lines that start a message exchanged with an SBC, a bot or a dialer, and opens a
 * pending message for them. findStart locates the marker and fills a Start; lineRules then gathers
 * the JSON body behind it, across later lines where needed, and names the message from it. partOf
 * turns one JSON object into a label part, and Tally joins repeated parts. Results stay in the
 * walk: the pending message, the tag prefix and the activity labels not yet used.
 */
#include "sipflow/LineText.h"
#include "sipflow/SipTags.h"
#include "sipflow/parsers/SipText.h"
#include "sipflow/starts/MessageStarts.h"
#include "sipflow/starts/StartText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// lineRules and partOf compare against these keys to pick default labels and JSON fields, so they
// steer cases as well as naming the session.
const QString SbcKey = QStringLiteral("special/zintc/");
const QString BotKey = QStringLiteral("special/zintc-bot/");
const QString DialKey = QStringLiteral("special/zintc-dial/");

struct Patterns
{
    // The optional group takes the blanks and the address with its brackets, as in "
    // (host/api/notify)"; postedLabel relies on the closing bracket.
    QRegularExpression botSent = sipPattern(R"re((?:Sent|Posting) message to bot(\s+\([^\)]+\))?:)re");
    QRegularExpression botReceived = sipPattern(R"re(Received message from bot(\s+\([^\)]+\))?:)re");
    QRegularExpression type = sipPattern(R"re("type":\s*"([^"]+)")re");
    QRegularExpression message = sipPattern(R"re("message":\s*"([^"]+)")re");
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

// Where a message start was found in its line, and what it begins.
struct Start
{
    qsizetype at = -1; // where the marker starts
    qsizetype end = 0; // where the text after it (the JSON) starts
    QString key;
    QString peer;
    int direction = 0;
    bool bot = false;
    QString label; // of a message posted to a bot's address
};

// "<marker>([\d\.:a-f]+)": where the first occurrence with an address ends it, or -1.
qsizetype addressAfter(QStringView line, QStringView marker, qsizetype* at)
{
    // A marker with no address character behind it does not count, and the search goes on one
    // character further. With "ab:12 {" behind the marker the scan stops at the blank after the 2,
    // and the JSON is taken from there. *at is written only on success.
    for (qsizetype i = line.indexOf(marker); i >= 0; i = line.indexOf(marker, i + 1)) {
        qsizetype end = i + marker.size();
        while (end < line.size()
               && (LineText::isDigit(line[end]) || line[end] == u'.' || line[end] == u':'
                   || (line[end] >= u'a' && line[end] <= u'f')))
            ++end;
        if (end > i + marker.size()) {
            *at = i;
            return end;
        }
    }
    return -1;
}

// The label of a message posted to a bot at an address: the last part of its path.
QString postedLabel(QStringView address)
{
    // A missing group gives an empty view, which fails this test and yields no label. "
    // (host/api/notify)" is cut after its last slash to "notify)" and then loses the bracket.
    if (!address.endsWith(u')') || !address.contains(u'/'))
        return QString();
    QString label = address.sliced(address.lastIndexOf(u'/') + 1).chopped(1).toString();
    // Keeps labels within 29 characters: 30 or more become the first 26 and three dots.
    if (label.size() > 29)
        label = label.left(26) + QStringLiteral("...");
    return label;
}

// Tries the markers in a fixed order and stops at the first that fits. Direction 2 is a message
// sent to the peer, 1 one received from it. On false the Start holds leftovers (end is -1), so the
// caller must not use it.
bool findStart(QStringView line, Start* s)
{
    for (const auto& [marker, direction] :
         {std::pair{u"Outgoing message to SBC ", 2}, std::pair{u"Incoming message from SBC ", 1}}) {
        if ((s->end = addressAfter(line, marker, &s->at)) < 0)
            continue;
        s->key = SbcKey;
        s->peer = QStringLiteral("SBC");
        s->direction = direction;
        return true;
    }
    const Patterns& P = patterns();
    QRegularExpressionMatch m;
    // The plain text test spares the regular expression on lines that cannot match. m keeps the
    // match of whichever pattern succeeded, and the positions below come from it.
    const bool sent = line.contains(u"message to bot") && (m = P.botSent.match(line)).hasMatch();
    if (sent || (line.contains(u"Received message from bot") && (m = P.botReceived.match(line)).hasMatch())) {
        s->at = m.capturedStart(0);
        s->end = m.capturedEnd(0);
        s->key = BotKey;
        s->peer = QStringLiteral("Bot");
        s->direction = sent ? 2 : 1;
        s->bot = true;
        if (sent)
            s->label = postedLabel(m.capturedView(1));
        return true;
    }
    constexpr QStringView dialout = u"Incoming dialout message from services manager:";
    if (const qsizetype at = line.indexOf(dialout); at >= 0) {
        s->at = at;
        s->end = at + dialout.size();
        s->key = DialKey;
        s->peer = QStringLiteral("Dialer");
        s->direction = 1;
        return true;
    }
    constexpr QStringView notify = u"Notify dialer app ";
    // The word behind the marker, up to the next white space, is skipped and the JSON taken from
    // there. With no word, a later occurrence of the marker is tried.
    for (qsizetype at = line.indexOf(notify); at >= 0; at = line.indexOf(notify, at + 1)) {
        qsizetype end = at + notify.size();
        while (end < line.size() && !SipText::isSpace(line[end]))
            ++end;
        if (end > at + notify.size()) {
            s->at = at;
            s->end = end;
            s->key = DialKey;
            s->peer = QStringLiteral("Dialer");
            s->direction = 2;
            return true;
        }
    }
    return false;
}

// Distinct texts in first-seen order with their counts: "A*2, B".
class Tally
{
public:
    void add(const QString& text)
    {
        const qsizetype i = m_texts.indexOf(text);
        if (i >= 0) {
            ++m_counts[i];
        } else {
            m_texts.append(text);
            m_counts.append(1);
        }
    }
    bool isEmpty() const { return m_texts.isEmpty(); }
    QString joined() const
    {
        QStringList parts;
        for (qsizetype i = 0; i < m_texts.size(); ++i)
            parts.append(m_counts.at(i) > 1 ? m_texts.at(i) + u'*' + QString::number(m_counts.at(i)) : m_texts.at(i));
        return parts.join(QStringLiteral(", "));
    }

private:
    QStringList m_texts;
    QList<int> m_counts;
};

// What one JSON object of a message says, with the participant it addresses.
QString partOf(const QJsonObject& o, const QString& key, const QString& label)
{
    QString part;
    // The presence of "type" decides the branch even when its value is not a string; the object
    // then yields no part. {"type":"event","name":"hangup"} gives "hangup", and for SbcKey
    // {"message":"play","stream":"s1"} gives "play [s1]".
    if (o.contains(u"type")) {
        part = o.value(u"type").toString();
        if (part == u"event" && o.contains(u"name"))
            part = o.value(u"name").toString();
    } else if (key == SbcKey && o.contains(u"message")) {
        part = o.value(u"message").toString();
        if (o.contains(u"stream"))
            part += QStringLiteral(" [") + o.value(u"stream").toString() + u']';
    } else if (label == u"notify" && o.contains(u"status")) {
        part = o.value(u"status").toString();
    }
    if (part.isEmpty())
        return part;
    // Missing members read as an empty object or string, so the chain needs no checks.
    // activityParams goes before parameters.
    QString participant = o.value(u"activityParams").toObject().value(u"targetParticipant").toString();
    if (participant.isEmpty())
        participant = o.value(u"parameters").toObject().value(u"participant").toString();
    if (!participant.isEmpty())
        part += QStringLiteral(" [") + participant + u']';
    return part;
}

} // namespace

bool ZintraStarts::lineRules(DiagramWalk& w, const QString& text)
{
    const QStringView line(text);
    Start s;
    if (!findStart(line, &s))
        return true;

    PendingMessage& pm = w.pending;
    DialectValues& d = w.dialect;
    d.zintraPrefix.clear();
    qsizetype a = 0;
    qsizetype b = 0;
    QString messageSeq = w.seq;
    qsizetype tagStart = 0;
    qsizetype tagEnd = 0;
    // b is the column of the tags and a the length from there to the marker. With tags at column
    // 10 and the marker at 42, a is 32, and a continuing record must repeat those 32 characters at
    // the same column. A marker ahead of the tags leaves the prefix empty.
    if (StartText::sequenceTag(line, &tagStart, &tagEnd)) {
        messageSeq = line.left(tagEnd).toString();
        b = tagStart;
        a = s.at - b;
        if (a > 0)
            d.zintraPrefix = line.sliced(b, a).toString();
    }
    pm.begin(s.key, s.peer, s.direction, w.p, messageSeq);
    if (s.bot)
        pm.label = s.label;

    // The body: the text after the marker, the lines that continue the record, and the records
    // that repeat the start line's tags.
    if (m_budget < 0) {
        // Limits the characters joined from following lines over the calls that share m_budget,
        // since one line may be read again for several starts. Lines of 500,000 characters
        // together give 1,048,576 + 1,000,000. A piece that no longer fits ends the body.
        m_budget = 1 << 20;
        for (const SessionLine& l : w.lines)
            m_budget += 2 * l.text.size();
    }
    QString body = line.sliced(s.end).toString();
    const SessionLine& startLine = w.lines.at(w.p);
    // Stops at the first line of neither kind. Indented lines are joined whole, while a repeating
    // record loses its first a + b characters; a line too short for that cut cannot equal the
    // prefix.
    for (qsizetype q = w.p + 1; q < w.lines.size(); ++q) {
        const SessionLine& l = w.lines.at(q);
        QStringView piece;
        if (l.viewer == startLine.viewer && (l.text.startsWith(u' ') || l.text.startsWith(u'}')))
            piece = l.text;
        else if (!d.zintraPrefix.isEmpty() && QStringView(l.text).mid(b, a) == d.zintraPrefix)
            piece = QStringView(l.text).sliced(a + b);
        else
            break;
        if (piece.size() > m_budget)
            break;
        m_budget -= piece.size();
        body += piece;
    }
    // Removes a blank and a quote in front and a quote behind, hence three characters fewer: "
    // '{}'" becomes "{}".
    if (body.startsWith(u" '") && body.endsWith(u'\''))
        body = body.mid(2, body.size() - 3);

    // Default labels for a body that names nothing. They must be set before the objects are read,
    // because partOf tests for "notify" to decide whether "status" counts.
    if (s.key == DialKey)
        pm.label = s.direction == 1 ? QStringLiteral("dialout ") : QStringLiteral("notify");
    else if (s.key != BotKey)
        pm.label = QStringLiteral("event");
    else if (pm.label.isEmpty())
        pm.label = QStringLiteral("message");

    // A body that was cut short or has text behind the JSON does not parse. The label is then
    // picked from the raw text: "type" first, which for a bot is replaced by "message" when that
    // matches.
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (doc.isNull()) {
        const Patterns& P = patterns();
        QRegularExpressionMatch m;
        if (body.contains(u"\"type\":") && (m = P.type.match(body)).hasMatch())
            pm.label = m.captured(1);
        if (s.key == BotKey && body.contains(u"\"message\":") && (m = P.message.match(body)).hasMatch())
            pm.label = m.captured(1);
        return true;
    }

    QList<QJsonObject> objects;
    if (doc.isArray()) {
        const QJsonArray array = doc.array();
        for (const QJsonValue& v : array)
            objects.append(v.toObject());
    } else {
        objects.append(doc.object());
    }
    bool activities = false;
    Tally tally;
    // The flag is set by the first object in an "activities" list and stays set, so later objects
    // of the same array go to activityLabels too.
    const auto add = [&](const QJsonObject& o) {
        const QString part = partOf(o, s.key, pm.label);
        if (part.isEmpty())
            return;
        if (activities)
            d.activityLabels.append(part);
        else
            tally.add(part);
    };
    for (const QJsonObject& o : std::as_const(objects)) {
        if (!o.contains(u"type") && o.contains(u"activities")) {
            const QJsonArray list = o.value(u"activities").toArray();
            for (const QJsonValue& v : list) {
                if (!v.isObject())
                    continue;
                activities = true;
                add(v.toObject());
            }
            continue;
        }
        add(o);
    }
    // Activity labels go before the tally: the first names this message and the rest stay in
    // w.dialect. Without them, the types a, a, b give "a*2, b".
    if (!d.activityLabels.isEmpty())
        pm.label = d.activityLabels.takeFirst();
    else if (!tally.isEmpty())
        pm.label = tally.joined();
    return true;
}
