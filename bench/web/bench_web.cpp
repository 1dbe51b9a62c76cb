// Device web connections under load: devices in threads of their own stream their log over HTTP
// into the offscreen main window, one tab per device, writing on. Holds when every streamed line
// is shown and written and the GUI thread's event-loop delay stays within 100 ms at the 99th
// percentile.
#include "app/LogWriting.h"
#include "app/MainWindow.h"
#include "app/WebConnections.h"
#include "app/WindowContext.h"
#include "bench/EventLoopDelay.h"
#include "bench/WrittenLines.h"
#include "reception/AllocatorTuning.h"
#include "reception/DeviceKeys.h"
#include "reception/web/DeviceConnector.h"
#include "settings/Settings.h"
#include "tests/support/MainWindowProbe.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// One device's web interface, in a thread of its own: every request but the log stream gets an
// empty 200 answer; the stream sends `rate` lines a second, chunked, until `total` are out, and
// stays open.
class StreamingDevice final : public QThread
{
public:
    // The rate is in lines per second. The id only marks the lines in their text.
    StreamingDevice(int id, int rate, qint64 total)
        : m_id(id)
        , m_rate(rate)
        , m_total(total)
    { }
    // Ends the event loop in run() and waits until the thread has left it, since run() works on
    // members that are about to go.
    ~StreamingDevice() override
    {
        quit();
        wait();
    }

    // Read by the GUI thread while the device thread writes, hence the atomics. A line counts as
    // sent once it is handed to the socket, which does not mean it has arrived.
    quint16 port() const { return m_port.load(); }
    qint64 sent() const { return m_sent.load(); }
    bool finished() const { return m_sent.load() >= m_total; }

    // Returns only when the port is known, because the caller builds the device's address from it.
    // Port 0 stands for "not listening yet".
    void startAndListen()
    {
        start();
        while (m_port.load() == 0)
            QThread::usleep(100);
    }

protected:
    void run() override
    {
        // The server, its sockets and the timer are made here so that they belong to this thread.
        // The handlers below capture these locals by reference, which holds because run() stays in
        // exec() for as long as they can fire.
        QTcpServer server;
        // Port 0 lets the system choose a free port, so several devices can listen at once.
        server.listen(QHostAddress::LocalHost, 0);
        QTcpSocket* stream = nullptr;
        QElapsedTimer clock;
        QTimer pump;
        pump.setTimerType(Qt::PreciseTimer);
        QByteArray chunk;
        QObject::connect(&pump, &QTimer::timeout, &pump, [&] {
            // The lines due follow from the time since the stream opened, not from the number of
            // ticks, so a late tick catches up. At 5,000 lines/s, 7 ms gives 35 lines. The product
            // stays within 64 bits for over 9,000 seconds even at 1,000,000 lines/s.
            const qint64 due = std::min(m_total, clock.nsecsElapsed() * m_rate / 1000000000);
            qint64 n = m_sent.load();
            if (!stream || n >= due)
                return;
            QByteArray body;
            body.reserve(int((due - n) * 64));
            // Lines are numbered from 0, so the last one carries total - 1, the number runOnce()
            // looks for in the tab.
            for (; n < due; ++n)
                body += m_head + QByteArray::number(n) + '\n';
            // One HTTP chunk: the body size in hexadecimal, a line end, the body, a line end. 300
            // bytes are announced as 12c. The closing chunk of size 0 is never sent, so the
            // response stays open.
            chunk = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
            stream->write(chunk);
            m_sent.store(n);
        });
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                // A request may arrive in pieces. Each connection collects its own in a buffer
                // that the handler shares and that goes with it; nothing is answered before the
                // blank line that ends the headers.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [&, s, request] {
                    *request += s->readAll();
                    if (!request->contains("\r\n\r\n"))
                        return;
                    // The second word of the request line: "GET /UE/SYSLOG HTTP/1.1" gives
                    // /UE/SYSLOG. value() returns an empty array if there is no second word.
                    const QByteArray path = request->split(' ').value(1);
                    request->clear();
                    // The first request for the log becomes the stream; a further one for the same
                    // path gets the short answer below.
                    if (path == "/UE/SYSLOG" && !stream) {
                        stream = s;
                        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
                        // Started here and not with the thread, so the time before the connection
                        // is made does not build up a backlog of due lines.
                        clock.start();
                        // At 50,000 lines/s a tick of 5 ms sends about 250 lines.
                        pump.start(5);
                        return;
                    }
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                             "Connection: close\r\n\r\nok");
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_head = "Jun  3 14:02:11.123 local0.info device " + QByteArray::number(m_id) + " bench line ";
        // Stored last before the event loop, since a port other than 0 releases startAndListen().
        m_port.store(server.serverPort());
        exec();
    }

private:
    int m_id;
    int m_rate;
    qint64 m_total;
    QByteArray m_head;
    std::atomic<quint16> m_port{0};
    std::atomic<qint64> m_sent{0};
};

// The figures of one case. holds() asks for equality, so a duplicated line fails it just as a lost
// one does; the largest delay is reported but not judged.
struct Result
{
    qint64 sent = 0;
    qint64 shown = 0;
    qint64 written = 0;
    bool lastLinesShown = false;
    double seconds = 0;
    double p99 = 0;
    double maxDelay = 0;
    bool holds() const { return shown == sent && written == sent && lastLinesShown && p99 <= 100.0; }
};

// Keeps the event loop turning for the given time, where a sleep would leave the window's events
// waiting.
void spin(int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs one case in a window of its own: start writing, connect the devices, wait for sending and
// then for display, and compare the three counts.
Result runOnce(const QTemporaryDir& dir, int devices, int rate, int seconds)
{
    const QString out = dir.filePath(QStringLiteral("web-%1x%2.txt").arg(devices).arg(rate));
    // Lines are counted in this file at the end, so one with the same name must not add to them.
    QFile::remove(out);
    // Widened before the multiplication, so large rates and durations do not overflow an int.
    const qint64 perDevice = qint64(rate) * seconds;

    Result r;
    MainWindow w(QString(), false, false, false);
    w.show();
    MainWindowProbe p(&w);
    p.setWritePath(out);
    p.startWriting();
    spin(300);

    // Declared after the window, so on return the devices are stopped and joined before the window
    // is destroyed.
    std::vector<std::unique_ptr<StreamingDevice>> farm;
    for (int d = 0; d < devices; ++d) {
        farm.push_back(std::make_unique<StreamingDevice>(d, rate, perDevice));
        farm.back()->startAndListen();
        WebConnectionParams params;
        params.urlPrefix = QStringLiteral("http://");
        params.address = QStringLiteral("127.0.0.1:%1").arg(farm.back()->port());
        params.useProxy = false;
        p.web()->add(startDeviceConnector(new QNetworkAccessManager, params,
                                          DeviceVersion::parse(QStringLiteral("7.40A.600.001")), nullptr));
    }
    // What the connections count besides the streamed lines: their "connected to" lines.
    const int statusLines = devices;

    EventLoopDelay delay;
    QElapsedTimer clock;
    clock.start();
    delay.start();

    const auto allSent = [&farm] {
        return std::all_of(farm.begin(), farm.end(), [](const auto& d) { return d->finished(); });
    };
    // Gives up after three times the planned duration: 30 s for a case of 10 s. The second wait
    // below ends at the latest 30 s after that limit, so a lost line leads to a failed result and
    // not to an endless run.
    while (!allSent() && clock.elapsed() < qint64(seconds) * 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (const auto& d : farm)
        r.sent += d->sent();
    while (p.total() - statusLines < r.sent && clock.elapsed() < qint64(seconds) * 3000 + 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    r.seconds = clock.elapsed() / 1000.0;
    // Stopped before the checks below, whose work would otherwise count as delay.
    delay.stop();
    r.p99 = delay.p99();
    r.maxDelay = delay.max();
    r.shown = p.total() - statusLines;

    r.lastLinesShown = true;
    // The totals cannot tell in which tab a line landed, so each device's own tab is checked for
    // its last line.
    for (int d = 0; d < devices; ++d) {
        const QString key = QStringLiteral("127.0.0.1:%1").arg(farm[d]->port()) + DeviceKeys::WebSuffix;
        LogViewer* v = p.viewers()->findViewer(key, DeviceKeys::WebSource);
        const QString last = QStringLiteral(" bench line %1").arg(perDevice - 1);
        r.lastLinesShown = r.lastLinesShown && v && v->document()->lastBlock().previous().text().endsWith(last);
    }
    // Writing is stopped before the file is read back and its lines are counted.
    p.stopWriting();
    r.written = writtenLines(out, " bench line ");
    w.close();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which is when the platform plugin is chosen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tuneAllocatorForBatches();
    QTemporaryDir dir;
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
    Settings* s = Settings::instance();
    s->setValue(QStringLiteral("Upgrade/CheckNewVersion"), false);
    s->setValue(QStringLiteral("Syslog/SyslogPort"), 0);
    s->setValue(QStringLiteral("Syslog/SyslogTcpPort"), 0);
    s->setValue(QStringLiteral("Window/MultiTab"), true);
    s->setValue(QStringLiteral("Syslog/LogPerDevice"), false);
    s->setValue(QStringLiteral("File/LogFileSize"), 0); // one file, so every line is counted in it

    int seconds = 10;
    const QStringList args = app.arguments();
    // Arguments are read in pairs of name and value. Unknown names are skipped with their value,
    // and a last name without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
    }

    struct Case
    {
        int devices;
        int rate;
        int seconds;
        bool required; // a figure the program must reach; the other shows the headroom
    };
    bool allHold = true;
    // The first two cases ask for the same 50,000 lines/s in total, once over one connection and
    // once over ten. The third offers 1,000,000 lines within one second to see how fast they are
    // taken in.
    for (const Case c : {Case{1, 50000, seconds, true}, Case{10, 5000, seconds, true}, Case{1, 1000000, 1, false}}) {
        const Result r = runOnce(dir, c.devices, c.rate, c.seconds);
        const double total = double(c.devices) * c.rate;
        std::printf(
            "web %d connection(s) x %d lines/s (%.0f lines/s, %d s): sent %lld, shown %lld (%.4f of sent), "
            "written %lld (%.4f of sent), last lines in their tabs %s, all taken in %.1f s (%.0f lines/s, "
            "%.2f x the %.0f lines/s asked), GUI delay p99 %.1f ms (%.2f of the 100 ms budget), max %.1f ms: %s\n",
            c.devices, c.rate, total, c.seconds, static_cast<long long>(r.sent), static_cast<long long>(r.shown),
            r.sent ? double(r.shown) / r.sent : 0.0, static_cast<long long>(r.written),
            r.sent ? double(r.written) / r.sent : 0.0, r.lastLinesShown ? "yes" : "no", r.seconds, r.sent / r.seconds,
            r.sent / r.seconds / total, total, r.p99, r.p99 / 100.0, r.maxDelay, r.holds() ? "holds" : "fails");
        if (!c.required)
            std::printf("web headroom: one connection taken in at %.0f lines/s, %.1f x the 50000 lines/s asked\n",
                        r.sent / r.seconds, r.sent / r.seconds / 50000.0);
        std::fflush(stdout);
        // Cases that are not required are printed but leave the exit code alone.
        if (c.required)
            allHold = allHold && r.holds();
    }
    return allHold ? 0 : 1;
}
