// Live display under load: N devices send syslog over UDP to the offscreen main window, one tab
// per device, writing on. Holds when no overload line is shown, every message reaches the file and
// the GUI thread's event-loop delay stays within 100 ms at the 99th percentile.
#include "app/LogWriting.h"
#include "app/MainWindow.h"
#include "app/WindowContext.h"
#include "bench/EventLoopDelay.h"
#include "bench/WrittenLines.h"
#include "reception/AllocatorTuning.h"
#include "reception/FileWriter.h"
#include "settings/Settings.h"
#include "tests/support/MainWindowProbe.h"
#include "views/TabWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Paces by the clock and not by the sleep: each pass sends what is due by now, so a late wake-up
// is made up with a larger burst. The devices exist as addresses in the message text; the
// datagrams themselves leave from one socket on loopback.
class Sender final : public QThread
{
public:
    Sender(quint16 port, int devices, int ratePerDevice, int seconds)
        : m_port(port)
        , m_devices(devices)
        , m_rate(ratePerDevice)
        , m_seconds(seconds)
    { }
    std::atomic<qint64> sent{0};

protected:
    void run() override
    {
        QUdpSocket socket;
        std::vector<QByteArray> heads;
        for (int d = 0; d < m_devices; ++d)
            heads.push_back("<134>Dec 21 10:00:00 10.20.0." + QByteArray::number(d + 1) + " bench message ");
        const qint64 total = qint64(m_rate) * m_devices * m_seconds;
        QElapsedTimer clock;
        clock.start();
        qint64 n = 0;
        while (n < total) {
            // At 2000 msg/s for 10 devices, 1 ms after the start gives 1000000 * 2000 * 10 /
            // 1000000000 = 20 datagrams. The cap at total keeps the last burst from going past the
            // planned number.
            const qint64 due = std::min(total, clock.nsecsElapsed() * m_rate * m_devices / 1000000000);
            for (; n < due; ++n) {
                const QByteArray datagram = heads[n % m_devices] + QByteArray::number(n);
                socket.writeDatagram(datagram, QHostAddress::LocalHost, m_port);
            }
            sent.store(n);
            QThread::usleep(500);
        }
        sent.store(n);
    }

private:
    quint16 m_port;
    int m_devices;
    int m_rate;
    int m_seconds;
};

struct Result
{
    qint64 sent = 0;
    int shown = 0;
    qint64 written = 0;
    int overloadLines = 0;
    double p99 = 0;
    double maxDelay = 0;
    // shown takes no part in the verdict. written must equal sent exactly, so a line too many in
    // the file fails the step just like a missing one. A p99 of exactly 100 ms still holds.
    bool holds() const { return overloadLines == 0 && written == sent && p99 <= 100.0; }
};

Result runOnce(const QTemporaryDir& dir, int devices, int rate, int seconds)
{
    // Binding to port 0 makes the system choose a free port. The probe has to close before the
    // window is built, or it would still hold the port the settings name.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 port = probe.localPort();
    probe.close();
    const QString out = dir.filePath(QStringLiteral("live-%1.txt").arg(rate));
    // Small rates can repeat between steps: --rate 1 gives 1 for steps 0 to 3. Without the
    // removal, an earlier step's file of the same name would still be there.
    QFile::remove(out);
    Settings* s = Settings::instance();
    s->setValue(QStringLiteral("Syslog/SyslogPort"), port);
    s->setValue(QStringLiteral("Syslog/SocketBufSize"), 8 * 1024 * 1024);

    Result r;
    MainWindow w(out, true, false, true);
    w.show();
    MainWindowProbe p(&w);
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    EventLoopDelay delay;
    delay.start();

    Sender sender(port, devices, rate, seconds);
    sender.start();
    // No exec() runs here, so these loops serve as the GUI thread's event loop; without them the
    // window would handle nothing while the sender runs.
    while (!sender.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    r.sent = sender.sent.load();
    // Gives the window up to 30 s to take in what is still queued. The delay goes on being
    // measured, so the time spent catching up counts too.
    QElapsedTimer drain;
    drain.start();
    while (p.total() < r.sent && drain.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    delay.stop();
    r.p99 = delay.p99();
    r.maxDelay = delay.max();
    r.shown = p.total();
    p.stopWriting();

    for (int i = 0; i < p.tabs()->count(); ++i)
        if (auto* v = qobject_cast<QPlainTextEdit*>(p.tabs()->widget(i)))
            r.overloadLines += v->toPlainText().count(QLatin1String("Too much traffic"));
    r.written = writtenLines(out, " bench message ");
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tuneAllocatorForBatches();
    int devices = 10;
    int rate = 2000;
    int seconds = 30;
    int steps = 6;
    const QStringList args = app.arguments();
    // Names and values go in pairs. An unknown name is skipped with its value, a name without a
    // value at the end is ignored, and a value that is no number becomes 0.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--devices"))
            devices = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rate"))
            rate = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--steps"))
            steps = args[i + 1].toInt();
    }
    QTemporaryDir dir;
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
    Settings* s = Settings::instance();
    s->setValue(QStringLiteral("Upgrade/CheckNewVersion"), false);
    s->setValue(QStringLiteral("Window/MultiTab"), true);
    s->setValue(QStringLiteral("Syslog/LogPerDevice"), false);
    s->setValue(QStringLiteral("File/LogFileSize"), 0); // one file, so every line is counted in it

    int best = 0;
    for (int step = 0; step < steps; ++step) {
        // With the defaults the steps are 2000, 2500, 3125, 3906, 4882 and 6103 msg/s per device;
        // the fraction is cut off.
        const int r = int(rate * std::pow(1.25, step));
        const Result res = runOnce(dir, devices, r, seconds);
        const double total = double(r) * devices;
        std::printf(
            "live %d devices x %d msg/s (%.0f msg/s total, %d s): sent %lld, counted %d, written %lld "
            "(%.4f of sent), overload lines %d, GUI delay p99 %.1f ms (%.2f of the 100 ms budget), max %.1f ms: %s\n",
            devices, r, total, seconds, static_cast<long long>(res.sent), res.shown,
            static_cast<long long>(res.written), res.sent ? double(res.written) / res.sent : 0.0, res.overloadLines,
            res.p99, res.p99 / 100.0, res.maxDelay, res.holds() ? "holds" : "fails");
        std::fflush(stdout);
        // The first failing step ends the climb, so best keeps the total of the last one that
        // held, or 0.
        if (!res.holds())
            break;
        best = int(total);
    }
    std::printf("live highest total rate that holds: %d msg/s (%.1f x the 20000 msg/s floor)\n", best, best / 20000.0);
    return 0;
}
