#include "reception/SyslogListener.h"

#include "settings/Settings.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <memory>

namespace {
constexpr qint64 ReceiveBufferSize = 1024000;
constexpr int LinesPerBatch = 500;
// A pass reads at most this many datagrams before it looks at the stop flag and the clocks
// again, so a flood never holds the loop.
constexpr int DatagramsPerPass = 1024;
constexpr int CdrFacility = 17;
}

SyslogListener::SyslogListener(QObject* parent)
    : QThread(parent)
{
    Settings* s = Settings::instance();
    reorderEnabled = s->reorderPackets();
    port = quint16(qBound(0, s->syslogPort(), 65535));
    noPacketsTimeout = s->listenerNoPacketsTimeout();
    reorderFlushTimeout = s->listenerReorderFlushTimeout();
    flushTimeout = s->listenerFlushTimeout();
    socketBufSize = s->socketBufSize();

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
    for (const SyslogBatch& b : queue)
        delete b.text;
}

void SyslogListener::stop()
{
    m_running.store(false, std::memory_order_release);
    if (QThread::isRunning() && QThread::currentThread() != this)
        wait();
}

int SyslogListener::takeBatch(SyslogBatch& out)
{
    QMutexLocker lock(&queueMutex);
    if (queue.empty())
        return -1;
    out = std::move(queue.front());
    queue.pop_front();
    return int(queue.size());
}

void SyslogListener::deliverBatch(SyslogBatch& batch)
{
    QMutexLocker lock(&queueMutex);
    queue.push_back(std::move(batch));
    batch.text = nullptr;
}

void SyslogListener::checkSequence(const char* message, int, const QString&)
{
    hasSeq = parseSeqNum(message, &currentSeq);
}

void SyslogListener::addMessage(const QString& text, int facility, const QString& source)
{
    if (!hasSeq) {
        appendText(text, source);
        return;
    }
    const QString key = facility == CdrFacility ? source + QLatin1StringView(".cdr") : source;
    ReorderState*& state = reorderStates[key];
    if (state) {
        state->reorder(currentSeq, text, reorderEnabled, *this);
    } else {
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
    addLocalMessage(report.toUtf8().constData(), device, true, QStringLiteral("local7.info"));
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
    if (!socket.bind(m_bindAddress, port, QAbstractSocket::DontShareAddress)) {
        Q_EMIT error();
        return;
    }
    m_boundPort.store(socket.localPort(), std::memory_order_release);
    Q_EMIT running();
    socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, socketBufSize);

    const std::unique_ptr<char[]> buffer(new char[ReceiveBufferSize + 1]);
    QElapsedTimer flushClock;
    QElapsedTimer reorderClock;
    flushClock.start();
    reorderClock.start();
    QHostAddress lastSender;
    QString lastSenderText;

    for (;;) {
        if (!m_running.load(std::memory_order_acquire)) {
            // Nothing received is lost at a stop: parked and collected lines go to the queue.
            flushReorderStates();
            flush();
            deleteReorderStates();
            return;
        }
        if (reorderClock.elapsed() > reorderFlushTimeout) {
            reorderClock.restart();
            flushReorderStates();
        }
        if (!socket.waitForReadyRead(noPacketsTimeout)) {
            flush();
            continue;
        }
        for (int i = 0; i < DatagramsPerPass && socket.hasPendingDatagrams(); ++i) {
            QHostAddress sender;
            const qint64 size = socket.readDatagram(buffer.get(), ReceiveBufferSize, &sender);
            if (size < 0)
                continue;
            buffer[size] = '\0';
            if (sender != lastSender || lastSenderText.isEmpty()) {
                lastSender = sender;
                lastSenderText = sender.toString();
            }
            parse(buffer.get(), size, lastSenderText);
            if (flushClock.elapsed() > flushTimeout) {
                flushClock.restart();
                flush();
            } else if (lines >= LinesPerBatch) {
                flush();
            }
        }
    }
}
