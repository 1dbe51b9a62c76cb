/*
 * Colours log text one block at a time and lets a line's class flow into the lines after it
 * through the block state. highlightBlock() tries the keyword rules first; a line that none of
 * them matches goes to classifyLine(), which weighs the line's own text and the state of the block
 * before it. A class number doubles as block state and as colour number, looked up in darkColors
 * and then in Qt::GlobalColor. Word highlights are laid on last. Changing rules or words repaints
 * nothing by itself, so the caller has to run rehighlight() afterwards.
 */
#include "views/LogHighlighter.h"

#include "settings/Settings.h"

#include <QTextDocument>

namespace {

// The bounds test comes before each read, so a word cut off by the end of the line is a mismatch
// and the text needs no terminator.
bool matchesAt(const QChar* p, qsizetype n, qsizetype i, const char* word)
{
    for (; *word; ++word, ++i) {
        if (i >= n || p[i].unicode() != char16_t(uchar(*word)))
            return false;
    }
    return true;
}

// Folds ASCII letters only: 'S' (83) becomes 's' (115), and other characters come back unchanged.
char16_t lower(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
}

// What one pass over a line finds: each expression is tried only where the words it
// needs are present, so the common line never reaches the regex engine.
struct LineFeatures
{
    bool sipScheme = false; // "sip:", "sips:", "tel:" or "urn:", any case
    bool sipVersion = false; // "SIP/2.0"
    bool http = false; // "HTTP/"
    bool dashes = false; // "--- "
    bool rest = false; // "REST"
    bool pstn = false; // "pstn "
    bool message = false; // " message "
    bool roskel = false; // "Roskel"
    bool brace = false; // "{"
};

// Compares words only at a character that can start one or, for the schemes, at the colon that
// ends one. A set flag is a hint, not a verdict: classifyLine() still runs the expression.
LineFeatures scanLine(QStringView text)
{
    LineFeatures f;
    const QChar* p = text.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        switch (p[i].unicode()) {
        case ':':
            if (!f.sipScheme && i >= 3) {
                const char16_t a = lower(p[i - 3]), b = lower(p[i - 2]), c = lower(p[i - 1]);
                // In "sips:" the colon is at index 4, so a, b, c are 'i', 'p', 's' and the letter
                // four back must be 's'; the i >= 4 test has to precede that read.
                if ((a == 's' && b == 'i' && c == 'p') || (a == 't' && b == 'e' && c == 'l')
                    || (a == 'u' && b == 'r' && c == 'n')
                    || (i >= 4 && c == 's' && lower(p[i - 4]) == 's' && a == 'i' && b == 'p'))
                    f.sipScheme = true;
            }
            break;
        case 'S':
            f.sipVersion = f.sipVersion || matchesAt(p, n, i, "SIP/2.0");
            break;
        case 'H':
            f.http = f.http || matchesAt(p, n, i, "HTTP/");
            break;
        case '-':
            f.dashes = f.dashes || matchesAt(p, n, i, "--- ");
            break;
        case 'R':
            f.rest = f.rest || matchesAt(p, n, i, "REST");
            f.roskel = f.roskel || matchesAt(p, n, i, "Roskel");
            break;
        case 'p':
            f.pstn = f.pstn || matchesAt(p, n, i, "pstn ");
            break;
        case 'm':
            f.message = f.message || (i > 0 && p[i - 1] == u' ' && matchesAt(p, n, i, "message "));
            break;
        case '{':
            f.brace = true;
            break;
        default:
            break;
        }
    }
    return f;
}

// The class of the severity words in the window, in their order of precedence.
int severityClass(QStringView window)
{
    // Bits collect everything the window holds, so the tests after the loop decide and not the
    // order in the text: ".err" followed by ".info" still gives 9.
    enum { Notice = 1, Info = 2, Error = 4, Warn = 8, Debug = 16 };
    int found = 0;
    const QChar* p = window.data();
    const qsizetype n = window.size();
    for (qsizetype i = window.indexOf(u'.'); i >= 0 && i < n; i = window.indexOf(u'.', i + 1)) {
        // The words work as prefixes: ".err" also takes ".error", and ".warn" also takes
        // ".warning".
        if (matchesAt(p, n, i, ".notice"))
            found |= Notice;
        else if (matchesAt(p, n, i, ".info"))
            found |= Info;
        else if (matchesAt(p, n, i, ".err") || matchesAt(p, n, i, ".crit") || matchesAt(p, n, i, ".alert")
                 || matchesAt(p, n, i, ".emerg"))
            found |= Error;
        else if (matchesAt(p, n, i, ".warn"))
            found |= Warn;
        else if (matchesAt(p, n, i, ".debug"))
            found |= Debug;
    }
    if (found & Notice)
        return 14;
    if (found & Info)
        return 9;
    if (found & Error)
        return 7;
    if (found & Warn)
        return 11;
    if (found & Debug)
        return 2;
    return 0;
}

} // namespace

LogHighlighter::LogHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
    , sipRequestLine(QStringLiteral("\\b([A-Z]+) (sips?|tel|urn):"), QRegularExpression::CaseInsensitiveOption)
    , sipVersionLine(QStringLiteral("\\b([A-Za-z]+) +SIP/2\\.0\\b"))
    , sipStatusLine(QStringLiteral("\\bSIP/2\\.0 \\d"))
    , headerLine(QStringLiteral("^\\s+[A-Za-z][A-Za-z0-9\\.\\-]*:"))
    , HTTPRequestLine(QStringLiteral("\\S HTTP/\\d\\.\\d\\b"))
    , HTTPStatusLine(QStringLiteral("\\bHTTP/\\d\\.\\d \\d"))
    , sdpLine(QStringLiteral("^\\s+[A-Za-z]="))
    , jsonStart(QStringLiteral("{(\\s*\\\"\\w+\\\":.+|)$"))
    , jsonMember(QStringLiteral("^\\s+\\\"\\w+\\\":"))
    , restMarker(QStringLiteral("REST:? (SendMsg|RecvMsg|HandleReadBufContent)"))
    , botMarker(QStringLiteral("(Incoming|Outgoing|Posting|incoming) (?:\\w+ )?message (to|from) (SBC|bot|service)"))
    , pstnMarker(QStringLiteral("pstn (send -->|recv <--)"))
    , messageMarker(QStringLiteral("--- (Incoming|Outgoing) (SIP|Zintra) Message"))
    , routingMarker(QStringLiteral("(send|recv) <?-->? Roskel"))
{
    // Classes missing here, such as 7 for errors, keep Qt's own colour in the dark theme too. The
    // theme is read once, at construction.
    if (Settings::instance()->darkTheme()) {
        darkColors.insert(2, QColor(200, 200, 200));
        darkColors.insert(9, QColor(0, 130, 248));
        darkColors.insert(14, QColor(0, 200, 0));
        darkColors.insert(16, QColor(0, 200, 200));
        darkColors.insert(17, QColor(220, 0, 220));
    }
    loadKeywordRules();
}

LogHighlighter::~LogHighlighter() = default;

void LogHighlighter::loadKeywordRules()
{
    keywordRules.clear();
    Settings* settings = Settings::instance();
    const QStringList keywords = settings->keywordList();
    for (const QString& keyword : keywords) {
        KeywordRule rule;
        rule.format.setForeground(settings->highlightColor(keyword));
        rule.mode = settings->highlightMode(keyword);
        rule.expression = QRegularExpression(keyword);
        // An invalid expression still takes its place in the list; highlightBlock() skips it.
        if (rule.expression.isValid())
            rule.expression.optimize();
        keywordRules.append(rule);
    }
}

// A word that is already present keeps the colour it was given first.
void LogHighlighter::addWordHighlight(const QString& word, const QColor& colour)
{
    if (wordHighlights.contains(word))
        return;
    QTextCharFormat format;
    format.setBackground(colour);
    wordHighlights.insert(word, format);
}

void LogHighlighter::clearWordHighlights()
{
    wordHighlights.clear();
}

bool LogHighlighter::hasWordHighlights() const
{
    return !wordHighlights.isEmpty();
}

// Formats are built on first use and then kept. The index is not checked here, so it must lie in 0
// to 19; applyStateColor() sees to that.
const QTextCharFormat& LogHighlighter::classFormat(int colourClass)
{
    const auto i = static_cast<size_t>(colourClass);
    if (!classFormatReady[i]) {
        const auto dark = darkColors.constFind(colourClass);
        classFormats[i].setForeground(dark != darkColors.constEnd() ? *dark : QColor(Qt::GlobalColor(colourClass)));
        classFormatReady[i] = true;
    }
    return classFormats[i];
}

void LogHighlighter::applyStateColor(int start, int count, int colourClass)
{
    if (colourClass < 0 || colourClass >= int(classFormats.size()))
        return;
    setFormat(start, count, classFormat(colourClass));
}

void LogHighlighter::highlightBlock(const QString& text)
{
    // A block keeps its state between passes; text appended into the document's last (empty)
    // block would otherwise carry the class that block had, and the lines after it with it.
    setCurrentBlockState(-1);

    bool keywordMatched = false;
    for (const KeywordRule& rule : std::as_const(keywordRules)) {
        if (!rule.expression.isValid())
            continue; // an invalid expression never matches
        const QRegularExpressionMatch m = rule.expression.match(text);
        if (!m.hasMatch())
            continue;
        // One matching rule is enough to keep the line out of classification. Its state stays -1,
        // so the lines below inherit nothing from it.
        keywordMatched = true;
        // Mode 1 colours the first match in the line, any other mode the whole line.
        if (rule.mode == 1)
            setFormat(int(m.capturedStart()), int(m.capturedLength()), rule.format);
        else
            setFormat(0, int(text.size()), rule.format);
    }

    if (!keywordMatched) {
        const int c = classifyLine(QStringView(text));
        // Zero means there is nothing left to colour: either the line has no class, or
        // classifyLine() has coloured its beginning and set state 17 itself, which must not be
        // overwritten.
        if (c != 0) {
            applyStateColor(0, int(text.size()), c);
            setCurrentBlockState(c);
        }
    }

    // setFormat() replaces the format of the characters it covers, so these must come last, and a
    // highlighted word gives up the text colour set above.
    if (!wordHighlights.isEmpty()) {
        for (auto it = wordHighlights.cbegin(); it != wordHighlights.cend(); ++it) {
            const QString& word = it.key();
            if (word.isEmpty())
                continue;
            qsizetype pos = text.indexOf(word, 0, Qt::CaseSensitive);
            while (pos >= 0) {
                setFormat(int(pos), int(word.size()), it.value());
                // Stepping by one character finds overlapping hits too: "aa" in "aaa" is found at
                // 0 and at 1.
                pos = text.indexOf(word, pos + 1, Qt::CaseSensitive);
            }
        }
    }
}

int LogHighlighter::classifyLine(const QString& text)
{
    return classifyLine(QStringView(text));
}

// Returns the class for the whole line, or 0. The first test that hits wins, so message starts and
// markers outrank severity words, and inheriting from the line above comes last.
int LogHighlighter::classifyLine(QStringView text)
{
    const int p = previousBlockState();
    const bool indented = !text.isEmpty() && text.front().isSpace();

    // Within a message, "  Via: x" is coloured up to its colon only. Returning 0 with state 17 set
    // stops highlightBlock() from painting the whole line, while the next line still counts as
    // part of the message.
    if (p == 17 && indented) {
        QRegularExpressionMatch m = headerLine.match(text);
        if (m.hasMatch()) {
            applyStateColor(0, int(m.capturedEnd()), 9);
            setCurrentBlockState(17);
            return 0;
        }
        m = sdpLine.match(text);
        if (m.hasMatch()) {
            applyStateColor(0, int(m.capturedEnd()), 18);
            setCurrentBlockState(17);
            return 0;
        }
    }
    const LineFeatures f = scanLine(text);
    // An opening brace counts only directly below a class 16 line; indented members below it then
    // stay in 18.
    if (p == 16 && f.brace && jsonStart.match(text).hasMatch())
        return 18;
    if ((p == 16 || p == 18) && indented && jsonMember.match(text).hasMatch())
        return 18;

    if (f.sipScheme && sipRequestLine.match(text).hasMatch())
        return 17;
    if (f.sipVersion && (sipVersionLine.match(text).hasMatch() || sipStatusLine.match(text).hasMatch()))
        return 17;
    if (f.http && (HTTPRequestLine.match(text).hasMatch() || HTTPStatusLine.match(text).hasMatch()))
        return 17;

    if ((f.dashes && messageMarker.match(text).hasMatch()) || (f.rest && restMarker.match(text).hasMatch())
        || (f.pstn && pstnMarker.match(text).hasMatch()) || (f.message && botMarker.match(text).hasMatch())
        || (f.roskel && routingMarker.match(text).hasMatch()))
        return 16;

    // The window is characters 23 to 83, or less in a shorter line; severity words elsewhere do
    // not count.
    if (text.size() > 23) {
        const int severity = severityClass(text.mid(23, 61));
        if (severity != 0)
            return severity;
    }

    // A negative state means there is no class to inherit: this is the first block, or the line
    // above was unclassed or matched a keyword.
    if (p < 0)
        return 0;
    if (text.trimmed().startsWith(u'('))
        return 14;
    // A plain line continues the entry above it: below an error it is 7 as well, and an empty line
    // between headers and body keeps 17 alive.
    return p;
}
