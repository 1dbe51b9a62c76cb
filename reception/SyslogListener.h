#pragma once

#include "reception/BatchQueue.h"
#include "reception/ReorderState.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogParser.h"

#include <QHash>
#include <QHostAddress>
#include <QThread>

#include <atomic>

// Receives syslog over UDP on its own thread, turns datagrams into display lines, passes numbered
// messages through a reorder buffer per device and queues the batches for the GUI thread.
//
// Hand-over: the GUI thread builds the listener (it reads the settings then), connects error(),
// running() and finished(), starts it, polls takeBatch() and finally calls stop(). stop() returns
// once the loop has ended, after everything collected and parked has been queued; batches still in
// the queue can then be taken, and are released with the object.
class SyslogListener final : public QThread, public SyslogParser, private ReorderOutput
{
    Q_OBJECT

public:
    explicit SyslogListener(QObject* parent = nullptr);
    ~SyslogListener() override;

    // GUI thread: ends the loop and waits for it. Lines collected or parked so far are queued.
    void stop();
    // The stop flag: true from construction until stop().
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    // Moves the oldest batch into `out` (the caller then owns out.text) and returns how many are
    // still queued; -1 and `out` untouched when the queue is empty.
    int takeBatch(SyslogBatch& out);
    // The port actually bound (differs from the setting when that is 0); 0 before binding.
    quint16 boundPort() const { return m_boundPort.load(std::memory_order_acquire); }
    QHostAddress bindAddress() const { return m_bindAddress; }
    // The socket's receive buffer in bytes as the system reports it; 0 before binding.
    int receiveBufferSize() const { return m_receiveBufferSize.load(std::memory_order_acquire); }

Q_SIGNALS:
    // The socket is bound and the loop is about to start.
    void running();
    // Binding failed; the thread ends.
    void error();

protected:
    void run() override;
    void deliverBatch(SyslogBatch& batch) override;
    void checkSequence(const char* message, int facility, const QString& source) override;
    void addMessage(const QString& text, int facility, const QString& source) override;

private:
    void reorderedLine(const QString& device, const QString& text) override;
    void reorderReport(const QString& device, const QString& report) override;
    void flushReorderStates();
    void deleteReorderStates();

    QHash<QString, ReorderState*> reorderStates;
    std::atomic<bool> m_running{true};
    bool reorderEnabled = true;
    QHostAddress m_bindAddress;
    quint16 port = 0;
    int noPacketsTimeout = 200;
    int reorderFlushTimeout = 1000;
    int flushTimeout = 500;
    int socketBufSize = 65535;
    BatchQueue<SyslogBatch> queue;
    uint currentSeq = 0;
    bool hasSeq = false;
    std::atomic<quint16> m_boundPort{0};
    std::atomic<int> m_receiveBufferSize{0};
};
