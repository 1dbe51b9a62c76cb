#include "reception/SyslogParser.h"

#include "reception/DeviceKeys.h"
#include "reception/DisplayLine.h"
#include "reception/SyslogBatch.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringView>

#include <cstring>

namespace {

constexpr int FacilityCount = DisplayLine::FacilityCount;
constexpr int SeverityCount = DisplayLine::SeverityCount;
constexpr qsizetype StampPrefix = 256;
// Senders whose last message key is kept for their headerless data; past this the list starts over.
constexpr qsizetype MaxRememberedSenders = 4096;

const QRegularExpression& datePattern()
{
    static const QRegularExpression re = [] {
        QRegularExpression r(
            QStringLiteral("^(?:\\d{1,4}-\\d{1,2}-\\d{1,4}|\\w{3}\\s+\\d{1,2}|\\d{1,2}[/-]\\d{1,2})\\s+"));
        r.optimize();
        return r;
    }();
    return re;
}

const QRegularExpression& timePattern()
{
    static const QRegularExpression re = [] {
        QRegularExpression r(
            QStringLiteral("^\\d{1,2}[:.]\\d{1,2}[:.]\\d{1,2}(?:\\.\\d{1,6})?(?:Z|[+-]\\d{1,2}:\\d{1,2})?\\s+"));
        r.optimize();
        return r;
    }();
    return re;
}

using DisplayLine::appendBlanks;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAscii(const char* p, qsizetype n)
{
    unsigned char any = 0;
    for (qsizetype i = 0; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return any < 0x80;
}

void appendUtf8(QString& out, const char* p, qsizetype n)
{
    if (isAscii(p, n))
        out += QLatin1StringView(p, n);
    else
        out += QString::fromUtf8(p, n);
}

bool isRfc5424StampChar(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == ':' || c == 'T' || c == 'Z';
}

// Length in bytes of an RFC 3164-style date and time at `p` (0 when there is none to skip). The
// patterns match ASCII only, so characters matched are bytes.
qsizetype timeStampLength(const char* p, const char* end)
{
    const char c = *p;
    if (!(isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
        return 0;
    const qsizetype available = end - p;
    qsizetype decoded = qMin(available, StampPrefix);
    for (;;) {
        const QString text = QString::fromUtf8(p, decoded);
        const QStringView view(text);
        const QRegularExpressionMatch date = datePattern().match(view);
        const qsizetype dateLength = date.hasMatch() ? date.capturedLength(0) : 0;
        const QRegularExpressionMatch time = timePattern().match(view.mid(dateLength));
        if (!time.hasMatch())
            return 0;
        const qsizetype total = dateLength + time.capturedLength(0);
        // A run of blanks may go on past the decoded prefix: look at the whole text then.
        if (total >= decoded && decoded < available) {
            decoded = available;
            continue;
        }
        return total;
    }
}

// Markers start with a byte that is rare in the text around them: find it, then compare.
const char* findBytes(const char* p, const char* end, const char* needle, size_t length)
{
    while (size_t(end - p) >= length) {
        const void* hit = std::memchr(p, needle[0], size_t(end - p) - length + 1);
        if (!hit)
            return nullptr;
        const char* h = static_cast<const char*>(hit);
        if (std::memcmp(h + 1, needle + 1, length - 1) == 0)
            return h;
        p = h + 1;
    }
    return nullptr;
}

bool hasMarker(const char* p, const char* end, char lead, const char* rest, size_t restLength)
{
    while (p < end) {
        const void* hit = std::memchr(p, lead, size_t(end - p));
        if (!hit)
            return false;
        const char* h = static_cast<const char*>(hit) + 1;
        if (size_t(end - h) >= restLength && std::memcmp(h, rest, restLength) == 0)
            return true;
        p = h;
    }
    return false;
}

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The end of a header host at p, an IPv4 address in dotted form followed by a blank (four parts of
// one to three digits, each at most 255), or null.
const char* ipv4HostEnd(const char* p)
{
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.')
                return nullptr;
            ++p;
        }
        int value = 0;
        int digits = 0;
        while (digits < 3 && isDigit(*p)) {
            value = value * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits == 0 || value > 255)
            return nullptr;
    }
    return *p == ' ' ? p : nullptr;
}

// U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR in UTF-8: the views break lines there.
bool isUnicodeBreakAt(const char* p, const char* end)
{
    return end - p >= 3 && p[0] == '\xe2' && p[1] == '\x80' && (p[2] == '\xa8' || p[2] == '\xa9');
}

bool hasUnicodeBreak(const char* p, const char* end)
{
    while (p < end) {
        const void* hit = std::memchr(p, '\xe2', size_t(end - p));
        if (!hit)
            return false;
        p = static_cast<const char*>(hit);
        if (isUnicodeBreakAt(p, end))
            return true;
        ++p;
    }
    return false;
}

// A line feed, a carriage return (with or without a line feed after it), U+2028 or U+2029: each
// would start a new line in the views, so each ends a display line.
bool hasRawBreak(const char* p, const char* end)
{
    const size_t n = size_t(end - p);
    return std::memchr(p, '\n', n) || std::memchr(p, '\r', n) || hasUnicodeBreak(p, end);
}

// The first raw break in [p, end), or end; *length receives its size in bytes.
const char* findRawBreak(const char* p, const char* end, int* length)
{
    const char* first = end;
    if (const void* lf = std::memchr(p, '\n', size_t(end - p)))
        first = static_cast<const char*>(lf);
    if (const void* cr = std::memchr(p, '\r', size_t(first - p)))
        first = static_cast<const char*>(cr);
    for (const char* q = p; q < first;) {
        const void* hit = std::memchr(q, '\xe2', size_t(first - q));
        if (!hit)
            break;
        q = static_cast<const char*>(hit);
        if (isUnicodeBreakAt(q, end)) {
            first = q;
            break;
        }
        ++q;
    }
    if (first == end)
        *length = 0;
    else if (*first == '\r')
        *length = first + 1 < end && first[1] == '\n' ? 2 : 1;
    else
        *length = *first == '\n' ? 1 : 3;
    return first;
}

// Trimming of multi-line texts: ASCII white space and the two Unicode breaks.
void trim(const char*& b, const char*& e)
{
    for (;;) {
        if (b < e && isAsciiSpace(*b))
            ++b;
        else if (isUnicodeBreakAt(b, e))
            b += 3;
        else
            break;
    }
    for (;;) {
        if (e > b && isAsciiSpace(e[-1]))
            --e;
        else if (e - b >= 3 && isUnicodeBreakAt(e - 3, e))
            e -= 3;
        else
            break;
    }
}

// Which line marker splits the text, in order of precedence: "^M " (4), "#012" (3), a literal
// backslash-n (2), a raw line break (1); 0 for a single line.
int markerKind(const char* p, qsizetype n)
{
    const char* end = p + n;
    if (hasMarker(p, end, '^', "M ", 2))
        return 4;
    if (hasMarker(p, end, '#', "012", 3))
        return 3;
    if (hasMarker(p, end, '\\', "n", 1))
        return 2;
    return hasRawBreak(p, end) ? 1 : 0;
}

} // namespace

SyslogParser::SyslogParser()
{
    Settings* s = Settings::instance();
    useDate = s->useDate();
    singleTab = !s->multiTab();
}

SyslogParser::~SyslogParser()
{
    for (const Buffer& b : buffers)
        delete b.text;
}

void SyslogParser::parse(const char* data, const QString& sourceAddress)
{
    parse(data, qsizetype(std::strlen(data)), sourceAddress);
}

void SyslogParser::parse(const char* data, qsizetype length, const QString& sourceAddress)
{
    if (const void* nul = std::memchr(data, 0, size_t(length)))
        length = static_cast<const char*>(nul) - data;
    if (length == 0)
        return;

    if (sourceAddress.constData() != lastSourceAddress.constData() && sourceAddress != lastSourceAddress) {
        lastSourceAddress = sourceAddress;
        lastSource = DeviceKeys::fromSenderAddress(sourceAddress);
    }
    QString source = lastSource;
    const char* const end = data + length;

    // Data without a valid priority header continues the last message of its sender, under that
    // message's key; from a sender that has sent none it is a program line of its own. It is
    // dropped when its sender is filtered out: there is no header host that could make it a
    // relayed message.
    auto headerless = [&] {
        if (!filter.isIpAllowed(source))
            return;
        const auto continued = continuationKeys.constFind(source);
        if (continued == continuationKeys.constEnd())
            addLocalMessage(data, source, true, DisplayLine::ProgramLineFacility);
        else
            addLocalMessage(data, continued.value(), false, DisplayLine::ProgramLineFacility);
    };

    if (data[0] != '<') {
        headerless();
        return;
    }
    int value = 0;
    const char* p = data + 1;
    while (p < end) {
        const char c = *p;
        if (c == '>') {
            ++p;
            break;
        }
        if (isDigit(c) && p - data <= 5) {
            value = value * 10 + (c - '0');
            ++p;
            continue;
        }
        headerless();
        return;
    }
    const int facility = value / SeverityCount;
    const int severity = value % SeverityCount;
    if (facility >= FacilityCount) {
        headerless();
        return;
    }
    if (filter.isSeverityBlocked(severity))
        return;

    // The device's own time stamp is never shown.
    if (p[0] == '1' && p[1] == ' ') {
        p += 2;
        const char* t = p;
        while (isRfc5424StampChar(*t))
            ++t;
        if (*t == ' ' && t - p > 20)
            p = t + 1;
    } else if (p < end) {
        p += timeStampLength(p, end);
    }

    if (const char* h = ipv4HostEnd(p)) {
        source = QString::fromLatin1(p, h - p);
        p = h + 1;
    }
    if (!filter.isIpAllowed(source))
        return;

    skipRelayHeader(p);

    QString& display = scratchDisplay;
    display.truncate(0);
    display.reserve(80 + 2 * (end - p));
    appendHeader(display, source, DisplayLine::facilitySeverity(value));

    checkSequence(p, facility, source);

    const int kind = markerKind(p, end - p);
    if (kind == 0) {
        const qsizetype headerLength = display.size();
        appendUtf8(display, p, end - p);
        if (filter.isBlocked(QStringView(display).mid(headerLength)))
            return;
        display += QLatin1Char('\n');
    } else {
        parseMultiLine(p, end, kind, display);
    }

    if (display.isEmpty())
        return;
    addMessage(display, facility, source);
    ++lines;
    if (severity <= 3)
        ++errors;
    else if (severity == 4)
        ++warnings;
    seenSyslog = true;
    rememberSender(source);
}

void SyslogParser::rememberSender(const QString& key)
{
    // Most datagrams come from the sender and under the key of the one before.
    if (lastSource.constData() == rememberedSender.constData() && key == rememberedKey)
        return;
    if (continuationKeys.size() >= MaxRememberedSenders)
        continuationKeys.clear();
    continuationKeys.insert(lastSource, key);
    rememberedSender = lastSource;
    rememberedKey = key;
}

void SyslogParser::parseMultiLine(const char* p, const char* end, int kind, QString& display)
{
    // Leading bracketed tags stay on the first line and deepen the indentation. An unclosed tag
    // runs to the end, unless a raw line break comes first: then it is text, or the first line
    // would break the layout.
    if (*p == '[') {
        const char* t = p;
        int breakLength = 0;
        const char* tagsEnd = findRawBreak(p, end, &breakLength);
        const bool broken = tagsEnd != end;
        do {
            const void* close = std::memchr(t, ']', size_t(tagsEnd - t));
            if (!close && broken)
                break;
            t = close ? static_cast<const char*>(close) + 1 : end;
            while (t < tagsEnd && *t == ' ')
                ++t;
        } while (t < tagsEnd && *t == '[');
        appendUtf8(display, p, t - p);
        p = t;
    }
    const qsizetype indent = display.size();

    const char* b = p;
    const char* e = end;
    if (kind == 3 && findBytes(b, e, "#015", 4)) {
        scratchBytes.truncate(0);
        for (const char* q = b; q < e;) {
            const char* hit = findBytes(q, e, "#015", 4);
            const char* stop = hit ? hit : e;
            scratchBytes.append(q, stop - q);
            q = hit ? hit + 4 : e;
        }
        b = scratchBytes.constData();
        e = b + scratchBytes.size();
    }
    if (kind == 4) {
        if (e - b >= 2 && e[-2] == '^' && e[-1] == 'M')
            e -= 2;
        else if (e - b >= 3 && e[-3] == '^' && e[-2] == 'M' && e[-1] == ' ')
            e -= 3;
    } else {
        trim(b, e);
    }

    bool first = true;
    auto addPart = [&](const char* part, qsizetype length) {
        const qsizetype mark = display.size();
        if (!first)
            appendBlanks(display, indent);
        const qsizetype textStart = display.size();
        appendUtf8(display, part, length);
        if (filter.isBlocked(QStringView(display).mid(textStart)))
            display.truncate(first ? 0 : mark);
        else
            display += QLatin1Char('\n');
        first = false;
    };
    // Raw line breaks inside a part would break the layout: they end a line as well.
    const bool rawBreaks = kind == 1 || hasRawBreak(b, e);
    auto addPieces = [&](const char* q, const char* stop) {
        if (!rawBreaks) {
            addPart(q, stop - q);
            return;
        }
        for (;;) {
            int length = 0;
            const char* hit = findRawBreak(q, stop, &length);
            addPart(q, hit - q);
            if (hit == stop)
                return;
            q = hit + length;
        }
    };
    if (kind == 1) {
        addPieces(b, e);
        return;
    }

    static const char* const separators[] = {"", "", "\\n", "#012", "^M "};
    const char* const separator = separators[kind];
    const size_t separatorLength = std::strlen(separator);
    for (const char* q = b;;) {
        const char* hit = findBytes(q, e, separator, separatorLength);
        addPieces(q, hit ? hit : e);
        if (!hit)
            break;
        q = hit + separatorLength;
    }
}

void SyslogParser::addLocalMessage(const char* message, const QString& source, bool withHeader,
                                   QLatin1StringView facSev)
{
    const QString decoded = QString::fromUtf8(message);
    QString clean;
    clean.reserve(decoded.size() + 8);
    for (const QChar c : decoded) {
        const char16_t u = c.unicode();
        if (u == '\n')
            clean += QLatin1StringView("\\n");
        else if (u >= 0x20 && u <= 0x7e)
            clean += c;
    }
    if (clean.isEmpty())
        return;

    QString line;
    line.reserve(64 + clean.size());
    if (withHeader)
        appendHeader(line, source, DisplayLine::ProgramLineFacility);
    else
        appendBlanks(line, continuationIndent());
    line += clean;
    line += QLatin1Char('\n');
    appendText(line, source);

    ++lines;
    if (facSev.contains(QLatin1StringView(".err")))
        ++errors;
    if (facSev.contains(QLatin1StringView(".warn")))
        ++warnings;
}

void SyslogParser::appendTimeColumn(QString& out)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now / 1000;
    if (second != cachedSecond) {
        cachedSecond = second;
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
        const QDate d = local.date();
        const QTime t = local.time();
        cachedTime.truncate(0);
        if (useDate)
            DisplayLine::appendDate(cachedTime, d.month(), d.day());
        DisplayLine::appendClock(cachedTime, t.hour(), t.minute(), t.second());
    }
    out += cachedTime;
    DisplayLine::appendMillis(out, int(now % 1000));
}

void SyslogParser::appendHeader(QString& out, const QString& source, QLatin1StringView facSev)
{
    appendTimeColumn(out);
    DisplayLine::appendSource(out, source, singleTab, DisplayLine::SourceWidth::SixteenOnDot);
    DisplayLine::appendFacilitySeverity(out, facSev);
}

void SyslogParser::appendText(const QString& text, const QString& deviceKey)
{
    QString* all = buffer(QString());
    if (deviceKey.isEmpty()) {
        materializeSoleKey();
    } else if (soleKeyDeferred) {
        if (deviceKey == soleKey) {
            all->append(text);
            return;
        }
        materializeSoleKey();
        buffer(deviceKey)->append(text);
    } else if (all->isEmpty() && buffers.size() == 1) {
        // Often one device sends everything between two flushes: its text is then the combined
        // text, kept once and shared at the flush.
        soleKeyDeferred = true;
        soleKey = deviceKey;
    } else {
        buffer(deviceKey)->append(text);
    }
    all->append(text);
}

void SyslogParser::materializeSoleKey()
{
    if (!soleKeyDeferred)
        return;
    soleKeyDeferred = false;
    const QString* all = buffer(QString());
    bufferIndex.insert(soleKey, qsizetype(buffers.size()));
    buffers.push_back({soleKey, new QString(*all)});
}

QString* SyslogParser::deviceBuffer(const QString& deviceKey)
{
    // The caller may write to it directly: no text may stay shared behind its back.
    materializeSoleKey();
    return buffer(deviceKey);
}

QString* SyslogParser::buffer(const QString& deviceKey)
{
    if (deviceKey.isEmpty() && combinedIndex >= 0)
        return buffers[size_t(combinedIndex)].text;
    const auto it = bufferIndex.constFind(deviceKey);
    if (it != bufferIndex.constEnd())
        return buffers[size_t(it.value())].text;
    const qsizetype index = qsizetype(buffers.size());
    auto* text = new QString;
    // Batches of one key tend to be alike: start at the last size and skip the regrowth copies.
    if (const qsizetype last = lastSizes.value(deviceKey, 0))
        text->reserve(qsizetype(qNextPowerOfTwo(quint64(last))) - 64);
    buffers.push_back({deviceKey, text});
    bufferIndex.insert(deviceKey, index);
    if (deviceKey.isEmpty())
        combinedIndex = index;
    return buffers.back().text;
}

void SyslogParser::flush()
{
    QString* combined = nullptr;
    for (const Buffer& b : buffers) {
        lastSizes.insert(b.key, b.text->size() + b.text->size() / 8);
        if (b.key.isEmpty()) {
            combined = b.text;
            continue;
        }
        SyslogBatch batch;
        batch.text = b.text;
        batch.deviceKey = b.key + keySuffix;
        deliverBatch(batch);
    }
    if (soleKeyDeferred && combined) {
        SyslogBatch batch;
        batch.text = new QString(*combined);
        batch.deviceKey = soleKey + keySuffix;
        deliverBatch(batch);
    }
    soleKeyDeferred = false;
    if (combined) {
        SyslogBatch batch;
        batch.text = combined;
        batch.lines = lines;
        batch.errors = errors;
        batch.warnings = warnings;
        deliverBatch(batch);
    }
    buffers.clear();
    bufferIndex.clear();
    combinedIndex = -1;
    lines = 0;
    errors = 0;
    warnings = 0;
}

bool SyslogParser::parseSeqNum(const char* message, uint* seq)
{
    if (std::strncmp(message, "[S=", 3) != 0)
        return false;
    uint value = 0;
    for (const char* p = message + 3; isDigit(*p); ++p)
        value = value * 10u + uint(*p - '0');
    *seq = value;
    return true;
}

namespace {

// A ':' within the next 21 bytes, the rest of that word, a blank and one more word, one more blank.
bool skipTaggedWords(const char*& p)
{
    const char* colon = nullptr;
    for (int k = 0; k <= 20; ++k) {
        if (p[k] == '\0')
            return false;
        if (p[k] == ':') {
            colon = p + k;
            break;
        }
    }
    if (!colon)
        return false;
    const char* q = colon + 1;
    while (*q && *q != ' ')
        ++q;
    if (*q == ' ') {
        ++q;
        while (*q && *q != ' ')
            ++q;
    }
    if (*q == ' ')
        ++q;
    p = q;
    return true;
}

} // namespace

void SyslogParser::skipRelayHeader(const char*& cursor)
{
    if (std::strncmp(cursor, "ls[", 3) != 0)
        return;
    const char* p = cursor + 3;
    while (isDigit(*p))
        ++p;
    if (*p != ']')
        return;
    ++p;
    if (*p == ':')
        ++p;
    if (*p == ' ')
        ++p;
    cursor = p;

    const char* q = p;
    if (!skipTaggedWords(q))
        return;
    if (*q != '<')
        return;
    ++q;
    while (isDigit(*q))
        ++q;
    if (*q == '>')
        ++q;
    if (*q == ' ')
        ++q;
    cursor = q;
    if (skipTaggedWords(q))
        cursor = q;
}
