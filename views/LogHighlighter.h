#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <array>

class QTextDocument;

class LogHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    struct KeywordRule
    {
        QTextCharFormat format; // the rule's colour, prepared once
        int mode = 0;
        QRegularExpression expression; // compiled once, when the rules are loaded
    };

    explicit LogHighlighter(QTextDocument* document);
    ~LogHighlighter() override;

    void loadKeywordRules();
    void addWordHighlight(const QString& word, const QColor& colour);
    void clearWordHighlights();
    bool hasWordHighlights() const;

    int classifyLine(const QString& text);
    void applyStateColor(int start, int count, int colourClass);

protected:
    void highlightBlock(const QString& text) override;

private:
    int classifyLine(QStringView text);
    const QTextCharFormat& classFormat(int colourClass);

    QHash<QString, QTextCharFormat> wordHighlights; // a background each, prepared once
    // In the stored order: where two rules colour the same characters, the later one wins.
    QList<KeywordRule> keywordRules;

    QRegularExpression sipRequestLine;
    QRegularExpression sipVersionLine;
    QRegularExpression sipStatusLine;
    QRegularExpression headerLine;
    QRegularExpression HTTPRequestLine;
    QRegularExpression HTTPStatusLine;
    QRegularExpression sdpLine;
    QRegularExpression jsonStart;
    QRegularExpression jsonMember;
    QRegularExpression restMarker;
    QRegularExpression botMarker;
    QRegularExpression pstnMarker;
    QRegularExpression messageMarker;
    QRegularExpression routingMarker;

    QMap<int, QColor> darkColors;

    // One prepared format per colour class (Qt::GlobalColor numbers go up to 19).
    std::array<QTextCharFormat, 20> classFormats;
    std::array<bool, 20> classFormatReady{};
};
