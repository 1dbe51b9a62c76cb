/*
 * Runs a UDP receive loop on its own thread: datagrams are read in groups, parsed one by one, and
 * the resulting lines are collected into batches for a queue that another thread empties. Numbered
 * messages pass through a reorder state for their source on the way, and come back through
 * reorderedLine() into the same batch. Two clocks and a line count decide when parked lines are
 * released and when a batch is queued. The reorder states are used by the loop while it runs, so
 * stop() has to end it before they can be deleted from outside.
 */
#include "reception/SyslogListener.h"

#include "reception/DisplayLine.h"
#include "reception/SocketBuffer.h"
#include "settings/Settings.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QUdpSocket>

#include <cstring>
#include <memory>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

namespace {
constexpr qint64 ReceiveBufferSize = 1024000;
constexpr int LinesPerBatch = 500;
// A pass reads at most this many datagrams before it looks at the stop flag and the clocks
// again, so a flood never holds the loop.
constexpr int DatagramsPerPass = 1024;
constexpr int CdrFacility = 17;

// Reads the pending datagrams in batches into one buffer allocated per run, each terminated
// with a NUL, with the sender's address as text (kept while the sender stays the same).
class DatagramReader
{
public:
    // A view into the reader's buffers: the text and the sender reference hold only until the next
    // read() overwrites them.
    struct Datagram
    {
        const char* data;
        qsizetype size;
        const QString& sender;
    };

    explicit DatagramReader(QUdpSocket& socket)
        : m_socket(socket)
        , m_buffer(new char[ReceiveBufferSize])
    {
#ifdef Q_OS_LINUX
        for (int i = 0; i < Slots; ++i) {
            // One byte less than the slot is offered to the kernel, which leaves room for the NUL
            // that read() writes after the data.
            m_iov[i] = {m_buffer.get() + i * SlotSize, SlotSize - 1};
            m_messages[i] = {};
        }
#endif
    }

    // Returns the number of datagrams read, 0 when none is pending.
    int read()
    {
#ifdef Q_OS_LINUX
        // The kernel writes the actual address length and flags back into these headers, so they
        // are set up anew before each call.
        for (int i = 0; i < Slots; ++i) {
            msghdr& h = m_messages[i].msg_hdr;
            h.msg_name = &m_addresses[i];
            h.msg_namelen = sizeof(sockaddr_storage);
            h.msg_iov = &m_iov[i];
            h.msg_iovlen = 1;
            h.msg_control = nullptr;
            h.msg_controllen = 0;
            h.msg_flags = 0;
        }
        // Does not block. An error and an empty socket both end as 0, which makes the caller go
        // back to waiting.
        const int n = ::recvmmsg(int(m_socket.socketDescriptor()), m_messages, Slots, MSG_DONTWAIT, nullptr);
        if (n <= 0)
            return 0;
        for (int i = 0; i < n; ++i) {
            char* data = m_buffer.get() + i * SlotSize;
            data[m_messages[i].msg_len] = '\0';
            const socklen_t length = m_messages[i].msg_hdr.msg_namelen;
            // The comparison covers the whole socket address, port included, so a sender that
            // changes its port is converted to text again. The stored length starts at 0, which
            // makes the first datagram fill the cache.
            if (length != m_lastAddressLength || std::memcmp(&m_addresses[i], &m_lastAddress, length) != 0) {
                std::memcpy(&m_lastAddress, &m_addresses[i], length);
                m_lastAddressLength = length;
                m_lastSender = QHostAddress(reinterpret_cast<const sockaddr*>(&m_addresses[i])).toString();
            }
            m_senders[i] = m_lastSender;
        }
        return n;
#else
        if (!m_socket.hasPendingDatagrams())
            return 0;
        QHostAddress sender;
        // Reads one datagram per call here, again leaving the last byte of the buffer for the NUL.
        const qint64 size = m_socket.readDatagram(m_buffer.get(), ReceiveBufferSize - 1, &sender);
        if (size < 0)
            return 0;
        m_buffer[size] = '\0';
        m_sizes[0] = size;
        if (sender != m_lastAddress || m_lastSender.isEmpty()) {
            m_lastAddress = sender;
            m_lastSender = sender.toString();
        }
        m_senders[0] = m_lastSender;
        return 1;
#endif
    }

    Datagram datagram(int i) const
    {
#ifdef Q_OS_LINUX
        return {m_buffer.get() + i * SlotSize, qsizetype(m_messages[i].msg_len), m_senders[i]};
#else
        return {m_buffer.get(), m_sizes[0], m_senders[0]};
#endif
    }

private:
#ifdef Q_OS_LINUX
    // The largest UDP payload (65,527 bytes over IPv6) fits a slot with its terminator.
    static constexpr int SlotSize = 65536;
    // 1024000 / 65536 rounds down to 15 slots, so one call takes up to 15 datagrams.
    static constexpr int Slots = int(ReceiveBufferSize / SlotSize);
    mmsghdr m_messages[Slots];
    iovec m_iov[Slots];
    sockaddr_storage m_addresses[Slots];
    sockaddr_storage m_lastAddress{};
    socklen_t m_lastAddressLength = 0;
    QString m_senders[Slots];
#else
    qint64 m_sizes[1] = {0};
    QHostAddress m_lastAddress;
    QString m_senders[1];
#endif
    QUdpSocket& m_socket;
    std::unique_ptr<char[]> m_buffer;
    QString m_lastSender;
};

} // namespace

SyslogListener::SyslogListener(QObject* parent)
    : QThread(parent)
{
    // The settings are copied once; a later change takes effect only with a new listener.
    Settings* s = Settings::instance();
    reorderEnabled = s->reorderPackets();
    // Clamped before the cast, which would otherwise wrap: 70000 becomes 65535 and not 4464. With
    // 0 the system picks a port.
    port = quint16(qBound(0, s->syslogPort(), 65535));
    noPacketsTimeout = s->listenerNoPacketsTimeout();
    reorderFlushTimeout = s->listenerReorderFlushTimeout();
    flushTimeout = s->listenerFlushTimeout();
    socketBufSize = s->socketBufSize();

    // Stays in force when the configured text equals no current address of this machine, so an
    // interface that has gone does not prevent listening.
    m_bindAddress = QHostAddress(QHostAddress::Any);
    const QString wanted = s->syslogInterface();
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& a : addresses) {
        if (a.toString() == wanted) {
            m_bindAddress = a;
            break;
        }
    }
}

SyslogListener::~SyslogListener()
{
    stop();
    deleteReorderStates();
}

void SyslogListener::stop()
{
    m_running.store(false, std::memory_order_release);
    // A call from the listener's own thread only sets the flag, since a thread cannot wait for
    // itself. QThread is named because this class hides isRunning() with one that reports the stop
    // flag.
    if (QThread::isRunning() && QThread::currentThread() != this)
        wait();
}

int SyslogListener::takeBatch(SyslogBatch& out)
{
    return queue.take(out);
}

void SyslogListener::deliverBatch(SyslogBatch& batch)
{
    // Leaves an empty batch behind, so the next lines start a new one instead of adding to what
    // was queued.
    queue.push(std::exchange(batch, SyslogBatch()));
}

void SyslogListener::checkSequence(const char* message, int, const QString&)
{
    // addMessage() takes its sequence number from these two members, so this must have run for the
    // same message before it.
    hasSeq = parseSeqNum(message, &currentSeq);
}

void SyslogListener::addMessage(const QString& text, int facility, const QString& source)
{
    if (!hasSeq) {
        appendText(text, source);
        return;
    }
    // Messages of this facility are ordered apart from the source's others: "router" gets a second
    // state under "router.cdr". The state itself is still given the plain source as its device.
    const QString key = facility == CdrFacility ? source + QLatin1StringView(".cdr") : source;
    // A reference into the hash: an unknown key is inserted as null, and the assignment below
    // fills that entry.
    ReorderState*& state = reorderStates[key];
    if (state) {
        state->reorder(currentSeq, text, reorderEnabled, *this);
    } else {
        // The first numbered message of a key has nothing to be compared with, so it is put out at
        // once and sets the starting number.
        state = new ReorderState(currentSeq, source);
        state->outputDirect(currentSeq, text, *this);
    }
}

void SyslogListener::reorderedLine(const QString& device, const QString& text)
{
    appendText(text, device);
}

void SyslogListener::reorderReport(const QString& device, const QString& report)
{
    addLocalMessage(report.toUtf8().constData(), device, true, DisplayLine::ProgramLineFacility);
}

void SyslogListener::flushReorderStates()
{
    for (ReorderState* state : std::as_const(reorderStates))
        state->flushAll(*this);
}

void SyslogListener::deleteReorderStates()
{
    qDeleteAll(reorderStates);
    reorderStates.clear();
}

void SyslogListener::run()
{
    QUdpSocket socket;
    // A local listening socket never goes through a proxy (and skips the system proxy lookup).
    socket.setProxy(QNetworkProxy::NoProxy);
    // Exclusive binding: a port that another program holds makes this fail instead of splitting
    // the traffic.
    if (!socket.bind(m_bindAddress, port, QAbstractSocket::DontShareAddress)) {
        Q_EMIT error();
        return;
    }
    // Stored before running() is emitted, so a handler can already ask for the port.
    m_boundPort.store(socket.localPort(), std::memory_order_release);
    Q_EMIT running();
    m_receiveBufferSize.store(raiseReceiveBuffer(socket, socketBufSize), std::memory_order_release);

    DatagramReader reader(socket);
    QElapsedTimer flushClock;
    QElapsedTimer reorderClock;
    flushClock.start();
    reorderClock.start();

    for (;;) {
        if (!m_running.load(std::memory_order_acquire)) {
            // Nothing received is lost at a stop: parked and collected lines go to the queue.
            flushReorderStates();
            flush();
            deleteReorderStates();
            return;
        }
        // Releases lines still parked behind a missing number, so a lost datagram cannot hold them
        // back for good.
        if (reorderClock.elapsed() > reorderFlushTimeout) {
            reorderClock.restart();
            flushReorderStates();
        }
        // The wait also bounds how long a stop goes unnoticed on a quiet socket. Running out of
        // time queues what has been collected, so the last lines of a burst do not wait for more
        // traffic.
        if (!socket.waitForReadyRead(noPacketsTimeout)) {
            flush();
            continue;
        }
        // Only what is pending now: a flood must not keep the loop from its stop flag and clocks.
        for (int handled = 0; handled < DatagramsPerPass;) {
            const int count = reader.read();
            if (count <= 0)
                break;
            for (int i = 0; i < count; ++i) {
                const DatagramReader::Datagram d = reader.datagram(i);
                parse(d.data, d.size, d.sender);
                // Checked after each datagram, so a steady stream is handed over by time even when
                // it stays below the line limit. Reaching the line limit leaves the clock running.
                if (flushClock.elapsed() > flushTimeout) {
                    flushClock.restart();
                    flush();
                } else if (lines >= LinesPerBatch) {
                    flush();
                }
            }
            handled += count;
        }
    }
}
