#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class DeviceConnector;
class FileOpening;
class LogWriting;
class WindowContext;
struct WebBatch;

// The main window's device web connections: at most ten, in the order they were opened, and the
// poll timer that takes one batch per connection per tick to the log writer and the views. Each
// connection has its own "Disconnect From" entry and shows in the status bar; one that ends by
// itself is removed like one the user disconnects. They run beside every other source of text,
// on the GUI thread.
class WebConnections final : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 10;

    // Runs the connect dialog and returns a started connection, or null when it was cancelled.
    using Opener = std::function<DeviceConnector*(const QString& defaultAddress, const QStringList& existing)>;

    WebConnections(WindowContext& context, LogWriting& writing, FileOpening& files);
    ~WebConnections() override;

    // File > Web Connection > Connect To...: refused while a file loads and when ten are open;
    // otherwise the dialog. Only a connection that was made changes what was there: a followed
    // file stops, the tabs are cleared when File/OpenClearsTabs asks for it, editing ends.
    // True when a connection was added.
    bool connectToDevice();
    // Takes a started connection over (connectToDevice's road; tests hand connections in directly).
    void add(DeviceConnector* connector);
    // Removes the connection of that name, or every one for "All": each queues "disconnected by
    // user" when it was live, logs off in the background, and its queue is written and shown at
    // once, uncounted.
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

private:
    void remove(DeviceConnector* connector);
    // To the writer; unless the display is frozen, to the views and, when counted, the totals.
    void route(WebBatch& batch, const QString& deviceKey, bool counted);
    void inform(const QString& text);

    WindowContext& m_context;
    LogWriting& m_writing;
    FileOpening& m_files;
    QList<DeviceConnector*> m_connections;
    QTimer m_timer;
    int m_idleInterval;
    Opener m_opener;
};
