/*
 * Splits the text of a tab into lines that own their characters and stores the cursor line and the
 * tab with them.
 */
#include "sipflow/SessionScan.h"

TabText TabText::fromText(QStringView text, int cursorLine, ViewerRef viewer)
{
    TabText tab;
    tab.cursorLine = cursorLine;
    tab.viewer = std::move(viewer);
    // A single U+2029 makes it the only separator; any "\n" then stays inside its line.
    const QChar separator = text.contains(QChar(0x2029)) ? QChar(0x2029) : QChar(u'\n');
    tab.lines.reserve(text.count(separator) + 1);
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = text.indexOf(separator, from);
        if (end < 0) {
            tab.lines.append(text.mid(from).toString());
            break;
        }
        tab.lines.append(text.mid(from, end - from).toString());
        from = end + 1;
    }
    return tab;
}
