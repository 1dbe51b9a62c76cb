#pragma once

#include <QObject>
#include <QString>

class FileOpening;
class LogWriting;
class QTimer;
class SyslogListener;
class SyslogListenerTcp;
class WindowContext;
struct SyslogBatch;

// The syslog listeners (UDP, TCP/TLS) and the poll loop that takes their batches: one batch per
// tick, written, shown and counted; a display that falls too far behind is overloaded and shows
// one line saying so until the queues are empty again.
class LiveSources final : public QObject
{
    Q_OBJECT
public:
    LiveSources(WindowContext& context, LogWriting& writing, FileOpening& files);
    // Stops the listeners; what they still hold is written, nothing more is shown.
    ~LiveSources() override;

    void startListening();
    void stopListening();
    // File > Pause / Resume.
    void togglePause();

    bool isListening() const { return m_udp || m_tcp; }
    SyslogListener* udpListener() const { return m_udp; }
    SyslogListenerTcp* tcpListener() const { return m_tcp; }
    bool isOverloaded() const { return m_overloaded; }

    // One batch out of a listener's queue: written, shown unless overloaded or frozen, counted.
    void routeBatch(SyslogBatch& batch);

Q_SIGNALS:
    // Listening is about to start: a capture, which excludes it, stops here.
    void listeningAboutToStart();

private:
    void poll();
    void drain(SyslogListener* udp, SyslogListenerTcp* tcp);
    void setOverload(bool on);
    void onUdpError();
    void onTcpError(const QString& reason);

    WindowContext& m_context;
    LogWriting& m_writing;
    FileOpening& m_files;
    SyslogListener* m_udp = nullptr;
    SyslogListenerTcp* m_tcp = nullptr;
    QTimer* m_pollTimer = nullptr;
    int m_updateInterval = 0;
    int m_overloadThreshold = 0;
    bool m_overloadDebug = false;
    bool m_overloaded = false;
    // Device key of the last per-device batch shown.
    QString m_lastSource;
};
