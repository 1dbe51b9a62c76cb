/*
 * Filters log text line by line, building a new string from the lines that pass. Most filters hand
 * a lambda to one line walker, which passes views into the caller's text, so that text must
 * outlive the call. The regex filter can instead search the whole text at once and try only the
 * lines where a match lands. Session filters carry state from a tagged line to the untagged ones
 * after it, so lines must be visited in order.
 */
#include "views/LineFilter.h"

#include <QHash>
#include <QRegularExpression>

namespace LineFilter {

namespace {

// Calls f once more than there are separators: "a\n" gives "a" and then an empty line. lineCount
// returns the same number, so progress totals agree with it.
template <typename F> void forEachLine(QStringView text, QChar separator, F&& f)
{
    qsizetype pos = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(separator, pos);
        if (nl < 0) {
            f(text.mid(pos));
            return;
        }
        f(text.mid(pos, nl - pos));
        pos = nl + 1;
    }
}

void appendLine(QString& out, QStringView line)
{
    out.append(line);
    out.append(u'\n');
}

} // namespace

const QRegularExpression& sessionTagExpression()
{
    // Group 1 holds the tag without its brackets but with its prefix: "[SID=1a:2]" gives
    // "SID=1a:2". A sid passed to bySession must have that form.
    static const QRegularExpression re(QStringLiteral("\\[(SID[=:][A-Za-z0-9:\\-]+)\\]"));
    return re;
}

const QRegularExpression& sipRequestExpression()
{
    // Group 1 has the same form as in sessionTagExpression, so outNonCalls can use either as the
    // key of one hash. Group 2 is the request method; status lines do not match, as they have no
    // method followed by a URI scheme.
    static const QRegularExpression re(QStringLiteral(
        "\\[(SID[=:][A-Za-z0-9:\\-]+)\\]\\s+(?:\\[DR=[A-Za-z0-9=:]+\\]\\s+)?([A-Z]+)\\s+(sips?|tel|urn):"));
    return re;
}

QString cdrPattern()
{
    return QStringLiteral("\\blocal1\\.(info|notice)\\b");
}

QString errorPattern()
{
    return QStringLiteral("\\b(local[0-7]|auth|auth-priv|cron|daemon|kern|syslog|user).err(or)?\\b");
}

QString warningPattern()
{
    return QStringLiteral("\\b(local[0-7]|auth|auth-priv|cron|daemon|kern|syslog|user).warn(ing)?\\b");
}

qsizetype lineCount(QStringView text, QChar separator)
{
    return text.count(separator) + 1;
}

void prepareRawText(QString& raw, bool nbspAsSpace)
{
    // plain loops over code units, which the compiler vectorises (QString::replace does not)
    char16_t* p = reinterpret_cast<char16_t*>(raw.data());
    const qsizetype n = raw.size();
    if (nbspAsSpace) {
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = p[i];
            p[i] = c == 0x2029 ? u'\n' : c == 0x00A0 ? u' ' : c;
        }
    } else {
        for (qsizetype i = 0; i < n; ++i)
            p[i] = p[i] == 0x2029 ? u'\n' : p[i];
    }
}

bool isValidUtf16(QStringView text)
{
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    char16_t surrogates = 0;
    for (qsizetype i = 0; i < n; ++i)
        surrogates |= char16_t((p[i] & 0xF800) == 0xD800);
    return !surrogates || text.isValidUtf16();
}

std::optional<QRegularExpression> wholeTextExpression(const QRegularExpression& lineExpression)
{
    if (!lineExpression.isValid())
        return std::nullopt;
    const QString pattern = lineExpression.pattern();
    const qsizetype n = pattern.size();
    // The scan errs towards refusing: it does not track character classes, so "[*+]" is turned
    // down as if it were possessive. That costs only speed, because byRegex then tries every line.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\\') {
            if (i + 1 < n && QStringView(u"AZzGK").contains(pattern.at(i + 1)))
                return std::nullopt;
            ++i; // the escaped character is a literal or a class
            continue;
        }
        if (c == u'(' && i + 1 < n && (pattern.at(i + 1) == u'?' || pattern.at(i + 1) == u'*'))
            return std::nullopt;
        if (c == u'+' && i > 0 && QStringView(u"*+?}").contains(pattern.at(i - 1)))
            return std::nullopt;
    }
    // Multi-line mode: ^ and $ match at every line's edges, as they do on a single line.
    QRegularExpression whole(pattern, lineExpression.patternOptions() | QRegularExpression::MultilineOption);
    if (!whole.isValid())
        return std::nullopt;
    return whole;
}

QString bySession(QStringView text, const QString& sid, const Progress& progress, QChar separator)
{
    QString out;
    // currentTag starts empty, so an empty sid would otherwise select the untagged lines before
    // the first tag.
    if (sid.isEmpty())
        return out;
    const QRegularExpression& tagRe = sessionTagExpression();
    QString currentTag;
    qsizetype done = 0;
    forEachLine(text, separator, [&](QStringView line) {
        // Cheap pre-check: a tag needs "[SID".
        if (line.contains(u"[SID")) {
            const QRegularExpressionMatch m = tagRe.match(line);
            if (m.hasMatch())
                currentTag = m.captured(1);
        }
        // A line without a tag belongs to the last tag seen, so continuation lines follow their
        // message.
        if (currentTag == sid)
            appendLine(out, line);
        if (progress)
            progress(++done);
    });
    return out;
}

QString byRegex(QStringView text, const QString& pattern, const Progress& progress, QChar separator)
{
    QString out;
    const QRegularExpression re(pattern);
    if (!re.isValid()) {
        if (progress)
            progress(lineCount(text, separator));
        return out;
    }
    // The whole-text search runs once per candidate line; checked once here, the text need not
    // be checked again by the regex engine at each run (which would read it to its end each time).
    const std::optional<QRegularExpression> whole =
        separator == u'\n' && isValidUtf16(text) ? wholeTextExpression(re) : std::optional<QRegularExpression>();
    if (!whole) {
        qsizetype done = 0;
        forEachLine(text, separator, [&](QStringView line) {
            if (re.match(line).hasMatch())
                appendLine(out, line);
            if (progress)
                progress(++done);
        });
        return out;
    }
    // Only the lines where the whole-text search lands are tried on their own.
    qsizetype done = 0;
    qsizetype lineStart = 0;
    for (;;) {
        const QRegularExpressionMatch candidate = whole->match(text, lineStart, QRegularExpression::NormalMatch,
                                                               QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!candidate.hasMatch()) {
            // the gap of the whole-text search: an empty last line
            if (text.endsWith(u'\n') && re.match(QStringView()).hasMatch())
                appendLine(out, QStringView());
            break;
        }
        const qsizetype at = candidate.capturedStart();
        // Searching back from at - 1 keeps a match that sits on a line's own "\n" with that line.
        // The guard matters at position 0, where -1 would mean searching from the end of the text.
        // In "ab\ncd\nef" a match for "e" at 6 finds the "\n" at 5, so the line starts at 6.
        const qsizetype candidateLine = at > lineStart ? text.lastIndexOf(u'\n', at - 1) + 1 : lineStart;
        // Skipped lines count as done too: in that example two are added before "ef" becomes the
        // third.
        done += text.mid(lineStart, candidateLine - lineStart).count(u'\n');
        const qsizetype end = text.indexOf(u'\n', candidateLine);
        const QStringView line = end < 0 ? text.mid(candidateLine) : text.mid(candidateLine, end - candidateLine);
        // The candidate may span lines or start in a line that fails by itself, so the line
        // expression has the final say.
        if (re.match(line).hasMatch())
            appendLine(out, line);
        if (progress)
            progress(++done);
        if (end < 0)
            return out;
        lineStart = end + 1;
    }
    // Brings progress to the full total, since the lines after the last candidate were never
    // counted.
    if (progress)
        progress(lineCount(text, separator));
    return out;
}

QString containing(QStringView text, const QString& needle, bool keep, const Progress& progress, QChar separator)
{
    QString out;
    qsizetype done = 0;
    forEachLine(text, separator, [&](QStringView line) {
        if (line.contains(needle, Qt::CaseSensitive) == keep)
            appendLine(out, line);
        if (progress)
            progress(++done);
    });
    return out;
}

QString outNonCalls(QStringView text, const Progress& progress, QChar separator)
{
    const QRegularExpression& tagRe = sessionTagExpression();
    const QRegularExpression& requestRe = sipRequestExpression();
    // Maps a tag to whether its session goes. An INVITE anywhere stores false and overrides an
    // earlier true; other methods store true only for a tag not yet seen. The whole text must be
    // read before anything is output, since the INVITE may come late.
    QHash<QString, bool> drop;
    qsizetype done = 0;
    forEachLine(text, separator, [&](QStringView line) {
        if (line.contains(u"SIP/2.0")) {
            const QRegularExpressionMatch m = requestRe.match(line);
            if (m.hasMatch()) {
                const QString tag = m.captured(1);
                if (m.capturedView(2) == u"INVITE")
                    drop.insert(tag, false);
                else if (!drop.contains(tag))
                    drop.insert(tag, true);
            }
        }
        if (progress)
            progress(++done);
    });

    QString out;
    // Holds the decision of the last message start for the blank or space-indented lines below it.
    // Such lines at the very top are dropped.
    bool keep = false;
    forEachLine(text, separator, [&](QStringView line) {
        QRegularExpressionMatch m;
        if (line.contains(u"[SID"))
            m = tagRe.match(line);
        if (m.hasMatch()) {
            // Sessions without a recognised request are not in the hash and default to being kept.
            keep = !drop.value(m.captured(1), false);
            if (keep)
                appendLine(out, line);
        } else if (!line.isEmpty() && !line.startsWith(u' ')) {
            appendLine(out, line);
            keep = true;
        } else if (keep) {
            appendLine(out, line);
        }
        if (progress)
            progress(++done);
    });
    return out;
}

QString content(const QString& text, const QRegularExpression& expression, int mode)
{
    QString out;
    out.reserve(text.size());
    QStringView view(text);
    if (view.endsWith(u'\n'))
        view.chop(1); // the empty part after the final newline is no line
    else if (view.isEmpty())
        return out;
    // Any mode other than 1 behaves like 0.
    const bool keepMatches = mode == 1;
    forEachLine(view, u'\n', [&](QStringView line) {
        if (expression.match(line).hasMatch() == keepMatches)
            appendLine(out, line);
    });
    return out;
}

QString sortKey(const QString& title)
{
    static const QRegularExpression quad(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})"));
    const QRegularExpressionMatch m = quad.match(title);
    if (!m.hasMatch())
        return title;
    const QLatin1Char zero('0');
    return QStringLiteral("%1.%2.%3.%4")
               .arg(m.capturedView(1), 3, zero)
               .arg(m.capturedView(2), 3, zero)
               .arg(m.capturedView(3), 3, zero)
               .arg(m.capturedView(4), 3, zero)
           + QStringView(title).mid(m.capturedEnd(0));
}

void mergeLines(const QStringList& existing, const QStringList& added, QStringList& out)
{
    // The result is appended to whatever out already holds.
    out.reserve(out.size() + existing.size() + added.size());
    qsizetype i = 0;
    qsizetype j = 0;
    // Moves a first line and its indented continuations together, so no message is split. It
    // always takes at least one line, which guarantees that the merge loop ends.
    const auto takeMessage = [&out](const QStringList& from, qsizetype& k) {
        out.append(from[k++]);
        while (k < from.size() && from[k].startsWith(u' '))
            out.append(from[k++]);
    };
    while (i < existing.size() && j < added.size()) {
        // Only first lines are compared, and on a tie the existing message goes first. Existing
        // "b", " x" with added "a", "c" gives "a", "b", " x", "c".
        if (added[j] < existing[i])
            takeMessage(added, j);
        else
            takeMessage(existing, i);
    }
    // At most one of the two lists still has lines here, so they can be copied without comparing.
    for (; i < existing.size(); ++i)
        out.append(existing[i]);
    for (; j < added.size(); ++j)
        out.append(added[j]);
}

} // namespace LineFilter
