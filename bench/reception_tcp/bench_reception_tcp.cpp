// One octet-counted TCP connection on loopback: sender thread -> listener -> a consumer taking
// batches, against a bare socket read of the same stream.
#include "reception/AllocatorTuning.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogFraming.h"
#include "reception/SyslogListenerTcp.h"
#include "reception/SyslogParser.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int kMessages = 1000000;

// 150 to 400 byte messages with "[S=" tags, every fifth one multi-line with "#012" markers.
QByteArray makeStream(int count)
{
    QByteArray stream;
    stream.reserve(qsizetype(count) * 300);
    // The fixed seed gives the same stream on each run of a build. The low bits of such a
    // generator repeat after short periods, so rnd() drops the lowest 8 and returns 24 bits.
    quint32 seed = 987654321;
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < count; ++i) {
        QByteArray m = "<" + QByteArray::number(128 + 5 + int(rnd() % 3)) + ">Dec 21 19:09:53 10.1.1."
                       + QByteArray::number(int(rnd() % 4)) + " [S=" + QByteArray::number(i + 2)
                       + "] [SID=" + QByteArray::number(rnd() % 100000, 16) + ":1:2] ";
        const int body = 120 + int(rnd() % 250);
        if (i % 5 == 0) {
            m += "SIP INVITE sip:alice@example.com#012Via: SIP/2.0/UDP 10.1.1.1;branch=z9hG4bK"
                 + QByteArray::number(rnd()) + "#012From: <sip:bob@example.com>#012";
            // The SIP text above takes about 110 bytes, so taking them off keeps both kinds of
            // message about equally long: body 120 leaves 10 filler bytes, body 369 leaves 259.
            m += QByteArray(qMax(10, body - 110), 'h');
        } else {
            m += "call " + QByteArray::number(rnd()) + ' ' + QByteArray(body, 'a' + char(rnd() % 26));
        }
        // Octet counting: the length in bytes, a space, then the message with nothing after it, so
        // a 250-byte message goes out as "250 " and its 250 bytes. A wrong length would shift the
        // start of the messages after it.
        stream += QByteArray::number(m.size()) + ' ' + m;
    }
    return stream;
}

// Writes the stream over one connection from its own thread. The thread runs no event loop, so the
// waitFor calls are what drives the socket. If no connection comes up in 5 s, it ends without
// sending.
class Sender final : public QThread
{
public:
    Sender(quint16 port, const QByteArray& stream)
        : m_port(port)
        , m_stream(stream)
    { }
    qint64 startedNs = 0;

protected:
    void run() override
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(5000))
            return;
        qint64 pos = 0;
        const qint64 chunk = 64 * 1024;
        while (pos < m_stream.size()) {
            const qint64 n = socket.write(m_stream.constData() + pos, qMin(chunk, m_stream.size() - pos));
            if (n < 0)
                return;
            pos += n;
            // write() puts the bytes into Qt's own buffer. Waiting once more than 256 KiB are
            // pending keeps the whole stream from piling up there.
            if (socket.bytesToWrite() > 4 * chunk)
                socket.waitForBytesWritten(1000);
        }
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) { }
        // Stays connected: the listener's own flushes must bring every line.
        QThread::msleep(2000);
    }

private:
    quint16 m_port;
    QByteArray m_stream;
};

// The same framing and parser on one thread without any socket: what the connection costs on top.
class BareParser final : public SyslogParser
{
public:
    qint64 lines = 0;

protected:
    // The batch's text belongs to the receiver, which has to delete it.
    void deliverBatch(SyslogBatch& batch) override
    {
        lines += batch.lines;
        delete batch.text;
    }
    void checkSequence(const char*, int, const QString&) override { }
    void addMessage(const QString& text, int, const QString& source) override { appendText(text, source); }
};

double parseAlone(const QByteArray& stream)
{
    BareParser parser;
    SyslogFraming framing;
    QByteArray frame;
    const QString source = QStringLiteral("127.0.0.1");
    QElapsedTimer t;
    t.start();
    // 64 KiB slices cut messages at arbitrary places, as reads from a socket do, so the framing
    // has to join them again.
    for (qsizetype pos = 0; pos < stream.size(); pos += 65536) {
        framing.append(stream.constData() + pos, qMin<qsizetype>(65536, stream.size() - pos));
        while (framing.next(frame)) {
            parser.parse(frame.constData(), frame.size(), source);
            if (parser.lineCount() >= 500)
                parser.flush();
        }
    }
    parser.flush();
    return parser.lines / (t.nsecsElapsed() / 1e9);
}

// Sends the stream over one connection and takes batches until every message is in.
std::pair<qint64, double> receive(QCoreApplication& app, const QByteArray& stream)
{
    SyslogListenerTcp listener(nullptr, false);
    QElapsedTimer t;
    qint64 lines = 0;
    double seconds = 0;
    std::unique_ptr<Sender> sender;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!sender) {
            // The port stays 0 until the listener is listening, so the sender is held back until
            // then. The clock starts just before the sender, so connecting is part of the measured
            // time.
            if (listener.serverPort() == 0)
                return;
            sender = std::make_unique<Sender>(listener.serverPort(), stream);
            t.start();
            sender->start();
        }
        SyslogBatch batch;
        // takeBatch() gives a negative value when nothing waits. The batch is reset after the
        // delete so that no pointer to the freed text goes into the next call.
        while (listener.takeBatch(batch) >= 0) {
            lines += batch.lines;
            delete batch.text;
            batch = SyslogBatch();
        }
        // The count is compared with kMessages, so batch.lines has to count a multi-line message
        // as one. After 60 s the run ends with what has come.
        if (lines >= kMessages || t.elapsed() > 60000) {
            seconds = t.nsecsElapsed() / 1e9;
            poll.stop();
            app.quit();
        }
    });
    poll.start();
    app.exec();
    listener.stop();
    // Destroying a running QThread aborts the program, so its end is awaited. The time was taken
    // before, so the sender's last 2 s of sleep are not in it.
    if (sender)
        sender->wait();
    return {lines, seconds};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tuneAllocatorForBatches();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
    Settings::instance()->setSyslogTcpPort(0);
    Settings::instance()->setSyslogInterface(QStringLiteral("127.0.0.1"));

    const QByteArray stream = makeStream(kMessages);

    // Floor: a bare read of the same bytes from one loopback connection.
    double bareSeconds = 0;
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        Sender sender(server.serverPort(), stream);
        sender.start();
        if (!server.waitForNewConnection(5000))
            return 1;
        QTcpSocket* socket = server.nextPendingConnection();
        QElapsedTimer t;
        t.start();
        qint64 received = 0;
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        while (received < stream.size()) {
            if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(5000))
                break;
            received += socket->read(buffer.data(), buffer.size());
        }
        // Read before wait(), as the sender stays connected for another 2 s.
        bareSeconds = t.nsecsElapsed() / 1e9;
        sender.wait();
        if (received != stream.size())
            std::printf("bare read short: %lld of %lld bytes\n", received, qint64(stream.size()));
    }

    const double mb = stream.size() / 1e6;
    std::printf("stream: %d octet-counted messages, %.1f MB\n", kMessages, mb);
    std::printf("bare loopback read: %.0f msg/s (%.1f MB/s)\n", kMessages / bareSeconds, mb / bareSeconds);

    bool complete = true;
    // mallopt() acts on the whole process from then on, so the pass with the program's own tuning
    // has to come first. Without glibc it is the only pass.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
#ifdef __GLIBC__
            // As in the parser bench: keeps the pages of freed batch texts instead of giving them
            // back and faulting them in again for every batch.
            mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
            mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#else
            break;
#endif
        }
        const char* label = pass == 0 ? "allocator tuned as in the program" : "allocator thresholds at 64 MiB";
        const double alone = parseAlone(stream);
        std::printf("[%s] framing and parser alone, no socket: %.0f msg/s\n", label, alone);
        const auto [lines, seconds] = receive(app, stream);
        complete = complete && lines == kMessages;
        // Both times are for the same stream, so bareSeconds / seconds is the ratio of the rates:
        // 0.5 s against 2 s gives 0.25.
        std::printf("[%s] TCP listener, one connection: %lld of %d messages, %.0f msg/s (ratio to bare read %.2f, "
                    "to parsing alone %.2f, to the 200,000 msg/s floor %.2f)\n",
                    label, lines, kMessages, lines / seconds, bareSeconds / seconds, lines / seconds / alone,
                    lines / seconds / 200000.0);
    }
    // Speed has no say in the exit code: 2 means that a pass did not count exactly kMessages, 1
    // that the setup failed.
    return complete ? 0 : 2;
}
