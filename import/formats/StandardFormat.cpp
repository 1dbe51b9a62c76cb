/*
 * Turns syslog lines of several header layouts into display lines and holds back messages that
 * carry no time. parse does the recognition; through parseLine it may also store a board id in the
 * shared import state, through detect and accepts it may not. convertLine collects an untimed
 * message and its continuation lines in m_heldLines. The block is released when a device time
 * stamp ends a held line, when the next message line arrives or when it grows past 100 lines;
 * takeHeldText fetches what is left at the end of a file.
 */
#include "import/formats/StandardFormat.h"

#include "import/ImportState.h"
#include "import/LineHeader.h"
#include "import/LineReader.h"
#include "import/TextScan.h"

#include <iterator>

using TextScan::countDigits;
using TextScan::isDigit;
using TextScan::skipSpace;

namespace {

bool isAsciiAlnum(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isAsciiAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// ([a-z0-9]+)\.(emerg|...|debug):?\s+ matched case-insensitively at p.
bool matchFacilityWords(QStringView s, qsizetype& p, QString& facility)
{
    // "Local0.Notice: Up" gives "local0.notice" and moves p to "Up". Without a match p and
    // facility stay unchanged, so the caller can try the next layout from the same place.
    qsizetype q = p;
    while (q < s.size() && isAsciiAlnum(s[q]))
        ++q;
    if (q == p || q >= s.size() || s[q] != u'.')
        return false;
    const qsizetype word = q + 1;
    qsizetype e = word;
    while (e < s.size() && isAsciiAlpha(s[e]))
        ++e;
    // The alternatives are letters only, so the match is a prefix of this run that one of the
    // words equals and that is followed by ':'? and a blank.
    for (qsizetype len = e - word; len >= 3; --len) {
        const QStringView w = s.sliced(word, len);
        if (!TextScan::isSeverityWord(w))
            continue;
        qsizetype r = word + len;
        if (r < s.size() && s[r] == u':' && r + 1 < s.size() && s[r + 1].isSpace())
            ++r;
        if (r >= s.size() || !s[r].isSpace())
            continue;
        // Lower-cased in place; the same text as the last line's costs no allocation.
        char16_t text[96];
        const qsizetype total = (q - p) + 1 + len;
        if (total > qsizetype(std::size(text))) {
            facility = s.sliced(p, q - p).toString().toLower() + u'.' + w.toString().toLower();
        } else {
            qsizetype k = 0;
            auto lower = [](QChar c) { return c >= u'A' && c <= u'Z' ? char16_t(c.unicode() + 32) : c.unicode(); };
            for (qsizetype i = p; i < q; ++i)
                text[k++] = lower(s[i]);
            text[k++] = u'.';
            for (const QChar c : w)
                text[k++] = lower(c);
            const QStringView built(text, total);
            if (facility != built)
                facility = built.toString();
        }
        p = skipSpace(s, r);
        return true;
    }
    return false;
}

bool hasNoHostMark(QStringView token)
{
    // A cheap first pass: each mark below holds a '[', a '_' or an 'R', so a token without these
    // skips the searches. A new mark with none of the three needs this pass extended.
    bool candidate = false;
    for (const QChar c : token)
        candidate |= c == u'[' || c == u'_' || c == u'R';
    return candidate
           && (token.contains(u"[S=") || token.contains(u"[SID=") || token.contains(u"[BID=")
               || token.contains(u"CALL_") || token.contains(u"MEDIA_") || token.contains(u"SBCReport")
               || token.contains(u"MediaReport"));
}

// \[[SB]ID=([0-9a-fA-F]{6}):[0-9]
QString findBoardId(QStringView message)
{
    // "[SID=a1b2c3:4:5]" gives "a1b2c3". The search goes by "ID=" and looks back two characters,
    // hence the test for i below 2; a candidate that fails sends it on to the next.
    for (qsizetype i = message.indexOf(u"ID="); i >= 0; i = message.indexOf(u"ID=", i + 1)) {
        if (i < 2 || message[i - 2] != u'[' || (message[i - 1] != u'S' && message[i - 1] != u'B'))
            continue;
        const qsizetype h = i + 3;
        if (h + 8 > message.size())
            continue;
        bool hex = true;
        for (int k = 0; k < 6 && hex; ++k)
            hex = isDigit(message[h + k]) || (message[h + k] >= u'a' && message[h + k] <= u'f')
                  || (message[h + k] >= u'A' && message[h + k] <= u'F');
        if (hex && message[h + 6] == u':' && isDigit(message[h + 7]))
            return message.sliced(h, 6).toString();
    }
    return {};
}

// The time of a device time stamp at the end of the text, or a null string.
QString deviceTimeStamp(QStringView text)
{
    // \[Time:\d\d-\d\d@(\d\d:\d\d:\d\d\.\d\d\d)\](?:\s+\[\d+\])?\s*$
    const qsizetype i = text.lastIndexOf(u"[Time:");
    if (i < 0)
        return {};
    // "[Time:05-11@14:03:22.125] [42]" gives "14:03:22.125". The bracketed number is accepted
    // after a blank; other text behind the stamp makes the result null.
    qsizetype p = i + 6;
    auto digits = [&](int n) {
        if (countDigits(text, p, n) < n)
            return false;
        p += n;
        return true;
    };
    auto ch = [&](char16_t c) {
        if (p >= text.size() || text[p] != c)
            return false;
        ++p;
        return true;
    };
    if (!(digits(2) && ch(u'-') && digits(2) && ch(u'@')))
        return {};
    const qsizetype timeStart = p;
    if (!(digits(2) && ch(u':') && digits(2) && ch(u':') && digits(2) && ch(u'.') && digits(3) && ch(u']')))
        return {};
    const QStringView timeText = text.sliced(timeStart, 12);
    qsizetype q = skipSpace(text, p);
    if (q > p && q < text.size() && text[q] == u'[') {
        const int n = countDigits(text, q + 1, int(text.size()));
        if (n > 0 && q + 1 + n < text.size() && text[q + 1 + n] == u']')
            q = q + 2 + n;
        else
            q = p;
    }
    if (skipSpace(text, q) != text.size())
        return {};
    return timeText.toString();
}

} // namespace

StandardFormat::StandardFormat(ConversionContext& context)
    : LineFormat(LogFormat::Standard, context)
    , m_heldTime(QStringLiteral("00:00:00.000"))
{ }

// Looks for the priority before the time, after it and after the host. A line needs a time stamp
// or a priority in front to pass; without the stamp, time is left empty, which makes convertLine
// hold the message back. Outputs are written along the way, so a false result may leave them
// changed.
bool StandardFormat::parse(QStringView line, QString& time, QString& host, QString& facility, QString& message,
                           bool remember) const
{
    qsizetype pos = 0;
    facility = LineHeader::parsePriority(line, pos);
    if (!LineHeader::parseTimestamp(line, time, nullptr, &pos)) {
        if (facility.isEmpty())
            return false;
        time.clear();
    }
    if (pos < line.size() && line[pos] == u',')
        return false;
    if (facility.isEmpty()) {
        facility = LineHeader::parsePriority(line, pos);
        if (facility.isEmpty())
            matchFacilityWords(line, pos, facility);
    }
    if (pos >= line.size() || line[pos].isSpace())
        return false;
    qsizetype tokenEnd = pos;
    while (tokenEnd < line.size() && !line[tokenEnd].isSpace())
        ++tokenEnd;
    const QStringView token = line.sliced(pos, tokenEnd - pos);
    const bool noHost = hasNoHostMark(token);
    QStringView hostToken;
    if (!noHost) {
        // After a stamp with a date a short token is a host ("vm", "gw1"); after a bare time it
        // is more likely the first word of the message. The whole name is kept.
        constexpr qsizetype clockLength = 12; // "HH:MM:SS.mmm", without "MM/DD "
        // An empty time counts as a bare one here, so an untimed line needs a host token of at
        // least five characters.
        if (token.size() < 5 && time.size() <= clockLength)
            return false;
        hostToken = token;
        pos = skipSpace(line, tokenEnd);
    }
    if (facility.isEmpty()) {
        facility = LineHeader::parsePriority(line, pos);
        if (facility.isEmpty() && !matchFacilityWords(line, pos, facility)) {
            // With no priority found, a severity word in the host's place is taken for plain text
            // and the line is refused.
            if (!noHost && TextScan::isSeverityWord(hostToken))
                return false;
            static const QString fallback = QStringLiteral("local0.notice");
            facility = fallback;
        }
    }
    takeMessage(line, pos, message);
    if (noHost) {
        static const QString localHost = QStringLiteral("127.0.0.1");
        if (!message.isEmpty()) {
            const QString id = findBoardId(message);
            if (!id.isEmpty() && remember)
                m_context.state.lastBoardId = id;
        }
        host = m_context.state.lastBoardId.isEmpty() ? localHost : u"bid." + m_context.state.lastBoardId;
    } else {
        host.resize(0);
        host.append(hostToken);
    }
    return true;
}

bool StandardFormat::parseLine(QStringView line, QString& time, QString& host, QString& facility, QString& message)
{
    return parse(line, time, host, facility, message, true);
}

bool StandardFormat::accepts(QStringView line) const
{
    QString time, host, facility, message;
    return parse(line, time, host, facility, message, false);
}

bool StandardFormat::detect(QStringView line, LineReader&)
{
    QString time, host, facility, message;
    if (!parse(line, time, host, facility, message, false))
        return false;
    // A process id in brackets where the host would stand: an application log that names no
    // host, which the time-only format reads.
    const bool pid = host.size() > 2 && host.startsWith(u'[') && host.endsWith(u']')
                     && TextScan::countDigits(host, 1, int(host.size())) == host.size() - 2;
    return !pid;
}

QString StandardFormat::takeHeldText()
{
    if (m_heldLines.isEmpty())
        return {};
    // The first held line was started with an empty time and begins with two blanks, so the time
    // fits in front. m_heldTime is kept: a later block without a stamp shows it again.
    QString block = m_heldTime + m_heldLines.join(u'\n');
    m_heldLines.clear();
    return block;
}

bool StandardFormat::convert(QString& line, QString& host, LineReader& reader)
{
    return convertLine(line, host, &reader, true);
}

bool StandardFormat::convertLine(QString& line, QString& host, LineReader* reader)
{
    return convertLine(line, host, reader, true);
}

bool StandardFormat::convertLine(QString& line, QString& host, LineReader* reader, bool join)
{
    // The outer call keeps its buffers from line to line; a joined line needs its own.
    Buffers local;
    Buffers& b = join ? m_buffers : local;
    QString released;
    if (parseLine(line, b.time, b.host, b.facility, b.message)) {
        setHost(host, b.host);
        QString& out = b.out;
        // startLine goes first because it sets the indent that splitMultiLine is given.
        startLine(out, b.time, host, b.facility, b.message);
        m_context.breaks.splitMultiLine(b.message, b.facility, m_context.indent);
        // A header with an empty message takes the next line with it: as its text when that starts
        // with "[S=", otherwise converted separately and put below. That inner call has join
        // false, which ends the recursion after one level and gives it its own buffers, as out
        // still refers to m_buffers.
        if (b.message.isEmpty() && join && reader) {
            QString next = reader->readLine();
            if (!next.isEmpty()) {
                if (next.startsWith(u"[S=")) {
                    m_context.breaks.splitMultiLine(next, b.facility, m_context.indent);
                    out += next;
                } else {
                    out += u'\n';
                    if (convertLine(next, host, reader, false))
                        out += next;
                }
            }
        } else {
            out += b.message;
        }
        // A new message ends the block held so far. Taking it here, before the append and before
        // m_heldTime changes, keeps the new message out of the old block and leaves that block its
        // time.
        released = takeHeldText();
        if (b.time.isEmpty()) {
            m_heldLines.append(QString(out.constData(), out.size()));
        } else if (!released.isEmpty()) {
            released += u'\n';
            released += out;
            line = std::move(released);
            return true;
        } else {
            line = out;
            return true;
        }
    } else {
        QString continuation = QString(m_context.indent, u' ') + line.trimmed();
        if (m_heldLines.isEmpty()) {
            line = std::move(continuation);
            return true;
        }
        m_heldLines.append(continuation);
        // Limits a block that no stamp ends: the 101st line releases it under the time known so
        // far.
        if (m_heldLines.size() > 100) {
            line = takeHeldText();
            return true;
        }
    }
    // Each path that gets here has just appended a line, so constLast has an element to return.
    const QString stamp = deviceTimeStamp(m_heldLines.constLast());
    if (!stamp.isNull()) {
        // Set before takeHeldText, which writes it in front of the block. released may already
        // hold the previous block; both then go out in one text.
        m_heldTime = stamp;
        if (!released.isEmpty())
            released += u'\n';
        released += takeHeldText();
    }
    if (!released.isEmpty()) {
        line = std::move(released);
        return true;
    }
    // Nothing was released: the line is held, and false tells the caller to store nothing yet.
    return m_heldLines.isEmpty();
}
