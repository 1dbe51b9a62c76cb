#pragma once

#include <QColor>
#include <QHash>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

// A highlighter that colours by Qt::GlobalColor classes, some of which the dark theme replaces
// with lighter colours of its own (filled by the subclass's constructor).
class GlobalColorHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit GlobalColorHighlighter(QTextDocument* document);
    ~GlobalColorHighlighter() override;

    // The colour that a class paints in: its override, else the Qt colour itself.
    QColor colour(Qt::GlobalColor colour) const;

protected:
    void setOverride(Qt::GlobalColor colour, const QColor& replacement)
    {
        m_overrides.insert(int(colour), replacement);
    }
    // Colours the range's text with the class's colour.
    void setFormat(int start, int count, Qt::GlobalColor colour);

private:
    QHash<int, QColor> m_overrides;
};

// Colours the message pane: header lines, header names, JSON keys, start lines and SDP types.
class SipHighlighter final : public GlobalColorHighlighter
{
    Q_OBJECT
public:
    explicit SipHighlighter(QTextDocument* document);
    ~SipHighlighter() override;

protected:
    void highlightBlock(const QString& text) override;

private:
    QRegularExpression m_headerName;
    QRegularExpression m_sdpLine;
    QRegularExpression m_startLine;
    QRegularExpression m_jsonKey;
    QRegularExpression m_restLine;
};
