/*
 * Colours the text of a call detail record line by line. Title, leg and separator lines get one
 * colour for their whole length; other lines get a blue label up to the first colon, and a
 * termination reason is also coloured by how the call ended.
 */
#include "sipflow/CdrHighlighter.h"

#include "settings/Settings.h"
#include "sipflow/SipTags.h"

CdrHighlighter::CdrHighlighter(QTextDocument* document)
    : GlobalColorHighlighter(document)
{
    // The theme is read once, at construction; highlightBlock() does not look at it again.
    if (Settings::instance()->darkTheme()) {
        setOverride(Qt::blue, QColor(0x00, 0x64, 0xDA));
        setOverride(Qt::darkGreen, QColor(0x00, 0xC8, 0x00));
        setOverride(Qt::darkMagenta, QColor(0xC8, 0x00, 0xC8));
    }
}

CdrHighlighter::~CdrHighlighter() = default;

void CdrHighlighter::highlightBlock(const QString& text)
{
    const int length = int(text.size());
    // The order of these tests matters: the first hit colours the whole line and ends the work, so
    // a title that also contains "---" stays green.
    if (text.contains(QLatin1String("CALL DETAIL RECORD"))) {
        setFormat(0, length, Qt::darkGreen);
        return;
    }
    if (text.contains(QLatin1String("Leg:")) || text.contains(QLatin1String("not available"))) {
        setFormat(0, length, Qt::darkMagenta);
        return;
    }
    if (text.contains(QLatin1String("---"))) {
        setFormat(0, length, Qt::darkYellow);
        return;
    }
    static const QRegularExpression label = sipPattern(R"(^[\w\s]+:)");
    static const QRegularExpression reason = sipPattern(R"(:\s*([A-Za-z_]+))");
    const QRegularExpressionMatch m = label.match(text);
    if (!m.hasMatch())
        return;
    setFormat(int(m.capturedStart()), int(m.capturedLength()), Qt::blue);
    // An exact comparison, so an indented "Term Reason:" gets only its blue label.
    if (m.capturedView() != QLatin1String("Term Reason:"))
        return;
    const QRegularExpressionMatch r = reason.match(text);
    if (!r.hasMatch())
        return;
    const QStringView word = r.capturedView(1);
    Qt::GlobalColor colour = Qt::red;
    if (word == QLatin1String("NORMAL_CALL_CLEAR"))
        colour = Qt::darkGreen;
    else if (word == QLatin1String("NO_USER_RESPONDING") || word == QLatin1String("NO_ANSWER_FROM_USER_ALERTED")
             || word == QLatin1String("USER_BUSY") || word == QLatin1String("UNASSIGNED_NUMBER"))
        colour = Qt::darkYellow;
    // The match begins at the colon, so this recolours the label's last character: in "Term
    // Reason: USER_BUSY" positions 11 to 21 turn dark yellow.
    setFormat(int(r.capturedStart()), int(r.capturedLength()), colour);
}
