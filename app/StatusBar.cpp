/*
 * Shows the window's state in rich-text labels, each rewritten whole by its own setter from the
 * values passed in. The setters for the listener and for log writing also store their state in
 * Settings, so calling them does more than change the display. A right click near the totals opens
 * a menu whose choices leave as signals.
 */
#include "app/StatusBar.h"

#include "settings/Settings.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace {

// Puts the text into the markup as it stands, so free text must be escaped first, as
// setWebConnection does.
QString value(const QString& text)
{
    return QStringLiteral("<b style=\"color:#e75d13;\"> ") % text % QStringLiteral("</b>");
}

QString value(int number)
{
    return value(QString::number(number));
}

} // namespace

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent)
{
    const auto makeLabel = [this] {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::RichText);
        return label;
    };

    // Each label must exist before its setter runs, since the setters use the pointer unchecked.
    listenerLabel = makeLabel();
    setListenerState(true, false, false);
    insertPermanentWidget(0, listenerLabel);

    writeLogLabel = makeLabel();
    setWriteLog(false);
    insertPermanentWidget(1, writeLogLabel);

    webConnectionLabel = makeLabel();
    setWebConnection(QString());
    insertPermanentWidget(2, webConnectionLabel);

    totalsLabel = makeLabel();
    setTotals(0, 0, 0);
    // Index 3 puts the totals last among the permanent widgets, at the right end of the bar;
    // showContextMenu measures from that edge.
    insertPermanentWidget(3, totalsLabel);

    lineColumnLabel = makeLabel();
    setLineColumn(0, 0);
    insertWidget(0, lineColumnLabel);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &StatusBar::showContextMenu);
}

StatusBar::~StatusBar() = default;

void StatusBar::setLineColumn(int line, int column)
{
    lineColumnLabel->setText(QStringLiteral(" Line: ") % value(line) % QStringLiteral("&nbsp; Column: ") % value(column)
                             % QStringLiteral(" "));
}

void StatusBar::setTotals(int total, int errors, int warnings)
{
    totalsLabel->setText(QStringLiteral("&nbsp;&nbsp;Total: ") % value(total) % QStringLiteral("&nbsp; Error: ")
                         % value(errors) % QStringLiteral("&nbsp; Warning: ") % value(warnings));
}

void StatusBar::setListenerState(bool udp, bool tcp, bool wireshark)
{
    QStringList words;
    if (udp)
        words << QStringLiteral("UDP");
    if (tcp)
        words << QStringLiteral("TCP");
    if (wireshark)
        words << QStringLiteral("Wireshark");
    const QString state = words.isEmpty() ? QStringLiteral("OFF") : words.join(QLatin1Char('+'));
    listenerLabel->setText(QStringLiteral("&nbsp;&nbsp;Syslog Listener: ") % value(state)
                           % QStringLiteral("&nbsp;&nbsp;"));
    // Wireshark alone shows in the label but leaves the stored status false.
    Settings::instance()->setSyslogListenerStatus(udp || tcp);
}

void StatusBar::setWriteLog(bool on)
{
    writeLogLabel->setText(QStringLiteral("&nbsp;&nbsp;Write Log: ")
                           % value(on ? QStringLiteral("ON") : QStringLiteral("OFF")) % QStringLiteral("&nbsp;&nbsp;"));
    Settings::instance()->setFileWriterStatus(on);
}

void StatusBar::setWebConnection(const QString& text)
{
    // Shortening comes before escaping, so the limit counts visible characters and no HTML entity
    // is cut in two. A text of 20 characters stays whole; one of 25 keeps 17 and gets three dots,
    // 20 again.
    QString shown = text;
    if (shown.isEmpty())
        shown = QStringLiteral("OFF");
    else if (shown.size() > 20)
        shown = shown.left(17) % QStringLiteral("...");
    shown = shown.toHtmlEscaped();
    webConnectionLabel->setText(QStringLiteral("&nbsp;&nbsp;Web Connection: ") % value(shown)
                                % QStringLiteral("&nbsp;&nbsp;"));
}

// In a bar 800 wide with totals 200 wide, a click left of x = 570 opens nothing.
void StatusBar::showContextMenu(const QPoint& pos)
{
    // Only over the totals or just left of them.
    if (pos.x() < width() - totalsLabel->width() - 30)
        return;
    QMenu menu;
    QAction* findErrors = menu.addAction(QStringLiteral("Find errors"));
    QAction* findWarnings = menu.addAction(QStringLiteral("Find warnings"));
    connect(findErrors, &QAction::triggered, this, &StatusBar::findErrTriggered);
    connect(findWarnings, &QAction::triggered, this, &StatusBar::findWarnTriggered);
    menu.exec(mapToGlobal(pos));
}
