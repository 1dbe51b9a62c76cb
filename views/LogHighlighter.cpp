#include "views/LogHighlighter.h"

#include "settings/Settings.h"

#include <QTextDocument>

namespace {

// Cheap checks that must hold for an expression to have a chance; they keep
// the common line (a plain syslog message) away from the regex engine.
bool mayHaveSipRequest(QStringView text)
{
    // "\b([A-Z]+) (sips?|tel|urn):" case-insensitive: a scheme right before a ':'.
    qsizetype pos = 0;
    while ((pos = text.indexOf(u':', pos)) >= 0) {
        if (pos >= 4) {
            const QStringView before = text.mid(pos - 4, 4);
            auto eq = [](QStringView a, QLatin1StringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
            if (eq(before.mid(1), QLatin1StringView("sip")) || eq(before.mid(1), QLatin1StringView("tel"))
                || eq(before.mid(1), QLatin1StringView("urn")) || eq(before, QLatin1StringView("sips")))
                return true;
        }
        ++pos;
    }
    return false;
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
        rule.colour = settings->highlightColor(keyword);
        rule.mode = settings->highlightMode(keyword);
        rule.expression = QRegularExpression(keyword);
        if (rule.expression.isValid())
            rule.expression.optimize();
        keywordRules.insert(keyword, rule);
    }
}

void LogHighlighter::addWordHighlight(const QString& word, const QColor& colour)
{
    if (!wordHighlights.contains(word))
        wordHighlights.insert(word, colour);
}

void LogHighlighter::clearWordHighlights()
{
    wordHighlights.clear();
}

bool LogHighlighter::hasWordHighlights() const
{
    return !wordHighlights.isEmpty();
}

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
    bool keywordMatched = false;
    for (auto it = keywordRules.cbegin(); it != keywordRules.cend(); ++it) {
        const KeywordRule& rule = it.value();
        if (!rule.expression.isValid())
            continue; // an invalid expression never matches
        const QRegularExpressionMatch m = rule.expression.match(text);
        if (!m.hasMatch())
            continue;
        keywordMatched = true;
        if (rule.mode == 1)
            setFormat(int(m.capturedStart()), int(m.capturedLength()), rule.colour);
        else
            setFormat(0, int(text.size()), rule.colour);
    }

    if (!keywordMatched) {
        const int c = classifyLine(QStringView(text));
        if (c != 0) {
            applyStateColor(0, int(text.size()), c);
            if (currentBlockState() == -1)
                setCurrentBlockState(c);
        }
    }

    if (!wordHighlights.isEmpty()) {
        for (auto it = wordHighlights.cbegin(); it != wordHighlights.cend(); ++it) {
            const QString& word = it.key();
            if (word.isEmpty())
                continue;
            QTextCharFormat format;
            format.setBackground(it.value());
            qsizetype pos = text.indexOf(word, 0, Qt::CaseSensitive);
            while (pos >= 0) {
                setFormat(int(pos), int(word.size()), format);
                pos = text.indexOf(word, pos + 1, Qt::CaseSensitive);
            }
        }
    }
}

int LogHighlighter::classifyLine(const QString& text)
{
    return classifyLine(QStringView(text));
}

int LogHighlighter::classifyLine(QStringView text)
{
    const int p = previousBlockState();
    const bool indented = !text.isEmpty() && text.front().isSpace();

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
    if (p == 16 && text.contains(u'{') && jsonStart.match(text).hasMatch())
        return 18;
    if ((p == 16 || p == 18) && indented && jsonMember.match(text).hasMatch())
        return 18;

    if (mayHaveSipRequest(text) && sipRequestLine.match(text).hasMatch())
        return 17;
    if (text.contains(u"SIP/2.0")
        && (sipVersionLine.match(text).hasMatch() || sipStatusLine.match(text).hasMatch()))
        return 17;
    if (text.contains(u"HTTP/")
        && (HTTPRequestLine.match(text).hasMatch() || HTTPStatusLine.match(text).hasMatch()))
        return 17;

    if ((text.contains(u"--- ") && messageMarker.match(text).hasMatch())
        || (text.contains(u"REST") && restMarker.match(text).hasMatch())
        || (text.contains(u"pstn ") && pstnMarker.match(text).hasMatch())
        || (text.contains(u" message ") && botMarker.match(text).hasMatch())
        || (text.contains(u"Roskel") && routingMarker.match(text).hasMatch()))
        return 16;

    if (text.size() > 23) {
        const QStringView window = text.mid(23, 61);
        if (window.contains(u'.')) {
            if (window.contains(u".notice"))
                return 14;
            if (window.contains(u".info"))
                return 9;
            if (window.contains(u".err") || window.contains(u".crit") || window.contains(u".alert")
                || window.contains(u".emerg"))
                return 7;
            if (window.contains(u".warn"))
                return 11;
            if (window.contains(u".debug"))
                return 2;
        }
    }

    if (p < 0)
        return 0;
    if (text.trimmed().startsWith(u'('))
        return 14;
    return p;
}
