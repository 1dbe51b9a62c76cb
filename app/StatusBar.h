/*
 * Declares the bar that the window's controllers push their state into through setters, while the
 * two find signals carry menu choices back out.
 */
#pragma once

#include <QStatusBar>

class QLabel;
class QPoint;

// Cursor position, totals, listener, writing and web connection states as rich-text labels.
class StatusBar final : public QStatusBar
{
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    void setLineColumn(int line, int column);
    void setTotals(int total, int errors, int warnings);
    void setListenerState(bool udp, bool tcp, bool wireshark);
    void setWriteLog(bool on);
    void setWebConnection(const QString& text);

    // The bar owns the labels, and the next setter call replaces whatever text was set through
    // these pointers.
    QLabel* lineColumnWidget() const { return lineColumnLabel; }
    QLabel* totalsWidget() const { return totalsLabel; }
    QLabel* listenerWidget() const { return listenerLabel; }
    QLabel* writeLogWidget() const { return writeLogLabel; }
    QLabel* webConnectionWidget() const { return webConnectionLabel; }

Q_SIGNALS:
    void findWarnTriggered();
    void findErrTriggered();

private Q_SLOTS:
    void showContextMenu(const QPoint& pos);

private:
    // Created in the constructor as children of the bar and not replaced afterwards, so they are
    // valid for its whole life.
    QLabel* lineColumnLabel = nullptr;
    QLabel* totalsLabel = nullptr;
    QLabel* listenerLabel = nullptr;
    QLabel* writeLogLabel = nullptr;
    QLabel* webConnectionLabel = nullptr;
};
