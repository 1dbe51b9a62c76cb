#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class DeviceConnector;
class QWidget;

// The main window's device web connections: at most ten, in the order they were opened, and the
// poll timer that takes one batch per connection per tick and hands it on with batchReady(). A
// connection that ends by itself is removed like one the user disconnects. GUI thread only.
class WebConnections final : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 10;

    // Runs the connect dialog and returns a started connection, or null when it was cancelled.
    using Opener = std::function<DeviceConnector*(const QString& defaultAddress, const QStringList& existing,
                                                  QWidget* parent)>;
    // Shows one information box.
    using Informer = std::function<void(QWidget* parent, const QString& text)>;

    enum class ConnectResult { Connected, Cancelled, TooMany };

    // idleInterval: the poll interval while no connection has data (Internal/SyslogUpdateInterval).
    // window: parent of the dialogs and boxes, and of this object.
    WebConnections(int idleInterval, QWidget* window);
    ~WebConnections() override;

    // Opens one more connection through the dialog; refuses an eleventh with a box.
    ConnectResult connectToDevice(const QString& defaultAddress);
    // Takes a started connection over (connectToDevice's road; tests hand connections in directly).
    void add(DeviceConnector* connector);
    // Removes the connection of that name, or every one for "All": each queues "disconnected by
    // user" when it was live, logs off in the background, and its queue is handed on at once.
    void disconnectFrom(const QString& name);
    // At window close: stops every connection and waits for their log-offs together, bounded by
    // the log-off time-out; the queues are not handed on.
    void closeAll();
    // One tick of the poll timer.
    void poll();
    // After the options changed: every connection reads its receive filter again.
    void reloadFilters();

    int count() const { return int(m_connections.size()); }
    QStringList names() const;
    const QList<DeviceConnector*>& connections() const { return m_connections; }
    // The status bar's text: the first connection's name and " (+n)" for the others; empty for none.
    QString statusText() const;
    // The connect dialog's proposal for a tab's device name: the name without "-web".
    static QString defaultAddress(const QString& deviceName);

    QTimer* pollTimer() { return &m_timer; }
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void setInformer(Informer informer) { m_informer = std::move(informer); }

Q_SIGNALS:
    // A batch of display lines under the connection's device key (its name + "-web"). The counts
    // are what the totals grow by: zero for what is handed on while a connection is removed.
    void batchReady(const QString& text, const QString& deviceKey, int lines, int errors, int warnings);
    void connectionAdded(const QString& name);
    void connectionRemoved(const QString& name);
    void statusChanged(const QString& text);

private:
    void remove(DeviceConnector* connector);

    QWidget* m_window;
    QList<DeviceConnector*> m_connections;
    QTimer m_timer;
    int m_idleInterval;
    Opener m_opener;
    Informer m_informer;
};
