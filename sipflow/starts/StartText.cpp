/*
 * Hand-written scanners that give the same captures as the patterns named in the header. They look
 * for a fixed mark with indexOf or lastIndexOf, check the characters around it, and move on to the
 * next mark when the check fails. The words, tags and users they return are views into the
 * caller's text, so they must not outlive it, and a null view means no match. headerColon is the
 * common first step of the two header scanners.
 */
#include "sipflow/starts/StartText.h"

#include "sipflow/LineText.h"
#include "sipflow/parsers/SipText.h"

#include <algorithm>

namespace StartText {

namespace {

using LineText::isDigit;
using SipText::isSpace;
using SipText::isWordChar;

bool isUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

bool isLetter(QChar c)
{
    return isUpper(c) || (c >= u'a' && c <= u'z');
}

bool isAlnum(QChar c)
{
    return isLetter(c) || isDigit(c);
}

// c is the ASCII letter (or other character) `lower` in either case.
bool sameLetter(QChar c, char16_t lower)
{
    // Capital ASCII letters lie 32 below the small ones: F is 70, f is 102. The second argument
    // must therefore be the small letter, or a capital would match only itself.
    return c == lower || (lower >= u'a' && lower <= u'z' && c.unicode() == lower - 32);
}

qsizetype runEnd(QStringView line, qsizetype from)
{
    // Returns from itself when a blank or the end of the line is there, which callers take as no
    // word.
    while (from < line.size() && !isSpace(line[from]))
        ++from;
    return from;
}

bool endsUser(QChar c)
{
    return c == u'@' || c == u',' || c == u';';
}

} // namespace

QStringView firstLine(QStringView text)
{
    const qsizetype end = text.indexOf(u'\n');
    return end < 0 ? text : text.left(end);
}

namespace {

// (\S+) right after the first occurrence of needle from `from` on that a non-blank follows.
QStringView firstWordAfter(QStringView line, QStringView needle, qsizetype from, bool wordStart)
{
    for (qsizetype i = line.indexOf(needle, from); i >= 0; i = line.indexOf(needle, i + 1)) {
        // Stands for \b before a needle that begins with a word character: recv is found after a
        // blank, but not inside xrecv.
        if (wordStart && i > 0 && isWordChar(line[i - 1]))
            continue;
        const qsizetype start = i + needle.size();
        const qsizetype end = runEnd(line, start);
        if (end > start)
            return line.sliced(start, end - start);
    }
    return {};
}

} // namespace

QStringView wordAfter(QStringView line, QStringView needle, bool wordStart)
{
    return firstWordAfter(line, needle, 0, wordStart);
}

QStringView wordAfterLater(QStringView line, QStringView marker, QStringView label)
{
    // A later marker has fewer labels after it than the first: only the first counts.
    const qsizetype at = line.indexOf(marker);
    // The extra 1 stands for the .+? of the pattern: at least one character must lie between
    // marker and label.
    return at < 0 ? QStringView() : firstWordAfter(line, label, at + marker.size() + 1, false);
}

qsizetype headerColon(QStringView line, QLatin1StringView name, QChar compact)
{
    const qsizetype n = name.size();
    const char16_t small = compact.toLower().unicode();
    for (qsizetype p = line.indexOf(u':'); p >= 0; p = line.indexOf(u':', p + 1)) {
        // The name must start the line or follow a character that is no word character. From: and
        // X-From: match, XFrom: does not. The name has to be passed in small letters, as
        // sameLetter requires.
        if (p >= n && (p == n || !isWordChar(line[p - n - 1]))) {
            bool same = true;
            for (qsizetype k = 0; k < n && same; ++k)
                same = sameLetter(line[p - n + k], char16_t(name[k].toLatin1()));
            if (same)
                return p;
        }
        if (p >= 1 && sameLetter(line[p - 1], small) && (p == 1 || !isWordChar(line[p - 2])))
            return p;
    }
    return -1;
}

QStringView headerTag(QStringView line, QLatin1StringView name, QChar compact)
{
    // The first header name decides: a later one has fewer tags after it.
    const qsizetype colon = headerColon(line, name, compact);
    if (colon < 0)
        return {};
    // ".*" is greedy: the last tag mark after the colon that a tag character follows
    constexpr QStringView mark = u";tag=";
    // A mark without a tag character after it is passed over for the one before. Since t is
    // greater than the colon's position, t - 1 cannot become -1, which would restart the search at
    // the end of the line.
    for (qsizetype t = line.lastIndexOf(mark, -1, Qt::CaseInsensitive); t > colon;
         t = line.lastIndexOf(mark, t - 1, Qt::CaseInsensitive)) {
        const qsizetype from = t + mark.size();
        qsizetype end = from;
        while (end < line.size() && isAlnum(line[end]))
            ++end;
        if (end > from)
            return line.sliced(from, end - from);
    }
    return {};
}

QStringView uriUser(QStringView line, QLatin1StringView name, QChar compact)
{
    const qsizetype colon = headerColon(line, name, compact);
    if (colon < 0)
        return {};
    const qsizetype n = line.size();
    qsizetype from = colon + 1;
    for (;;) {
        const qsizetype s = line.indexOf(u"sip", from, Qt::CaseInsensitive);
        if (s < 0)
            return {};
        qsizetype user = -1;
        // Tells sips: from sip: and puts user on the first character after the colon. For
        // <sip:100@host> the user runs up to the @ and is 100.
        if (s + 4 < n && sameLetter(line[s + 3], u's') && line[s + 4] == u':')
            user = s + 5;
        else if (s + 3 < n && line[s + 3] == u':')
            user = s + 4;
        if (user < 0 || user >= n || isSpace(line[user])) {
            from = s + 1;
            continue;
        }
        // The first character is taken without a test, because \S+? needs at least one, even if
        // that one is a mark.
        qsizetype end = user + 1;
        while (end < n && !isSpace(line[end]) && !endsUser(line[end]))
            ++end;
        if (end < n && endsUser(line[end]))
            return line.sliced(user, end - user);
        // no mark ends this run of characters, so no URI that starts inside it can end either
        from = std::max(s + 1, end);
    }
}

QStringView wordBeforeHttpVersion(QStringView line, bool anyCase, bool blankAfterWord)
{
    const Qt::CaseSensitivity cs = anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    constexpr QStringView http = u"HTTP/";
    // ".+" is greedy: what counts is the last version mark
    qsizetype version = -1;
    // Searching on from t - 1 at position 0 would mean -1, the end of the line, and the loop would
    // not finish; hence the test of t.
    for (qsizetype t = line.lastIndexOf(http, -1, cs); t >= 0; t = t > 0 ? line.lastIndexOf(http, t - 1, cs) : -1) {
        if (t + 8 <= line.size() && isDigit(line[t + 5]) && isDigit(line[t + 7])) {
            version = t;
            break;
        }
    }
    if (version < 0)
        return {};
    const auto letter = [anyCase](QChar c) { return anyCase ? isLetter(c) : isUpper(c); };
    // A word of one letter and one more character must fit before the version, so i can be at most
    // version - 2.
    for (qsizetype i = 0; i + 2 <= version; ++i) {
        if (!letter(line[i]) || (i > 0 && isWordChar(line[i - 1])))
            continue;
        qsizetype end = i + 1;
        while (end < line.size() && letter(line[end]))
            ++end;
        // One character before the version is left to the .+ of the pattern. GET /a HTTP/1.1 gives
        // GET, while GETHTTP/1.1 gives only GE, as the pattern would after backing up.
        if (!blankAfterWord)
            return line.sliced(i, std::min(end, version - 1) - i);
        // The blank takes one place and .+ at least one more, so the version starts no earlier
        // than end + 2.
        if (end < line.size() && isSpace(line[end]) && version >= end + 2)
            return line.sliced(i, end - i);
        i = end - 1; // no word starts inside the run
    }
    return {};
}

bool sequenceTag(QStringView line, qsizetype* start, qsizetype* end)
{
    for (qsizetype at = line.indexOf(u"[S="); at >= 0; at = line.indexOf(u"[S=", at + 1)) {
        qsizetype i = at + 3;
        if (i < line.size() && line[i] == u'-')
            ++i;
        const qsizetype digits = i;
        while (i < line.size() && isDigit(line[i]))
            ++i;
        // At least one digit and the closing bracket are required, so [S=] and [S=-] are passed
        // over. The end is one past the bracket, and both outputs are left untouched when no tag
        // is found.
        if (i > digits && i < line.size() && line[i] == u']') {
            *start = at;
            *end = i + 1;
            return true;
        }
    }
    return false;
}

} // namespace StartText
