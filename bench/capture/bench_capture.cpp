// Captures through tshark, in the offscreen main window.
//
// Conversion: a capture of 200,000 syslog packets is converted (the file road's step, with its
// progress dialog) and then opened the way File > Open opens it. Holds when every packet is shown and the
// conversion takes at most 1.2 times as long as tshark printing the same fields to /dev/null.
//
// Live: as root, in a network namespace of its own, ten devices on the loopback send 20,000
// datagrams a second for 10 s while the window captures with tshark and writes the log. Holds when
// every datagram that tshark reports is shown and written.
#include "ChooseInterface.h"
#include "OwnNetwork.h"
#include "PcapFiles.h"

#include "app/CaptureControl.h"
#include "app/FileOpening.h"
#include "app/LogWriting.h"
#include "app/MainWindow.h"
#include "app/Prompter.h"
#include "app/WindowContext.h"
#include "bench/WrittenLines.h"
#include "reception/capture/Tshark.h"
#include "reception/capture/ui/CaptureFileConversion.h"
#include "settings/Settings.h"
#include "tests/support/MainWindowProbe.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

constexpr int Packets = 200000;
constexpr int Devices = 10;
constexpr int Rate = 20000;
constexpr int Seconds = 10;

void runEvents(int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Accepts the capture dialog on its first interface; no other question is expected.
class AcceptingPrompter final : public Prompter
{
public:
    QStringList openFileNames(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, Overwrite) override { return {}; }
    void information(QWidget*, const QString& title, const QString& text) override { report(title, text); }
    void warning(QWidget*, const QString& title, const QString& text) override { report(title, text); }
    int run(QDialog& dialog) override { return chooseInterface(dialog, 0); }

private:
    static void report(const QString& title, const QString& text)
    {
        std::printf("box %s: %s\n", qPrintable(title), qPrintable(text));
    }
};

bool conversion(const QTemporaryDir& dir)
{
    QList<PcapFiles::Packet> packets;
    packets.reserve(Packets);
    for (int i = 0; i < Packets; ++i) {
        PcapFiles::Packet p;
        p.seconds += quint32(i / 1000);
        p.micros = quint32(i % 1000) * 1000;
        p.source = QByteArray("\x0a\x01\x02", 3) + char(1 + i % Devices);
        p.payload = "<134>Jan  1 00:00:00 host [S=" + QByteArray::number(i) + "] bench packet " + QByteArray::number(i);
        packets.append(p);
    }
    const QString capture = dir.filePath(QStringLiteral("bench.pcap"));
    {
        QFile f(capture);
        if (!f.open(QIODevice::WriteOnly) || f.write(PcapFiles::pcap(packets)) < 0) {
            std::printf("conversion: can't write %s\n", qPrintable(capture));
            return false;
        }
    }
    packets.clear();

    const QString program = Tshark::findProgram();
    if (program.isEmpty()) {
        std::printf("conversion: no tshark\n");
        return false;
    }
    const Settings* s = Settings::instance();
    const QStringList arguments = Tshark::conversionArguments(capture, s->useDate(), s->syslogPort(),
                                                              s->syslogTcpPort(), Tshark::version(program));

    // The floor: tshark alone, the same fields to /dev/null (its better time of two runs, one
    // before and one after the conversion).
    const auto runBare = [&program, &arguments] {
        QElapsedTimer t;
        t.start();
        QProcess bare;
        bare.setStandardOutputFile(QProcess::nullDevice());
        bare.setStandardErrorFile(QProcess::nullDevice());
        bare.start(program, arguments);
        bare.waitForFinished(-1);
        return t.nsecsElapsed() / 1e9;
    };
    double bareSeconds = runBare();
    QElapsedTimer clock;

    QWidget window;
    window.resize(800, 600);
    window.show();
    runEvents(200);
    QString converted;
    QString failure;
    clock.restart();
    const bool ok = convertCaptureFile(&window, capture, converted, [&failure](const QString& t) { failure = t; });
    const double convertSeconds = clock.nsecsElapsed() / 1e9;
    const qint64 lines = ok ? writtenLines(converted, " bench packet ") : -1;
    window.hide();
    bareSeconds = std::min(bareSeconds, runBare());

    // Every packet shown: the capture opened as the user opens it.
    int shown = 0;
    double openSeconds = 0;
    {
        AcceptingPrompter prompter;
        MainWindow w(QString(), false, false, false, nullptr, &prompter);
        w.show();
        MainWindowProbe p(&w);
        runEvents(200);
        clock.restart();
        p.openFiles({capture}, false);
        while (p.reading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        openSeconds = clock.nsecsElapsed() / 1e9;
        for (const TabInfo& t : p.viewers()->registry()) {
            if (t.source == capture && t.viewer)
                shown += t.viewer->toPlainText().count(QLatin1String(" bench packet "));
        }
    }

    const double ratio = convertSeconds / bareSeconds;
    const bool holds = ok && lines == Packets && shown == Packets && ratio <= 1.2;
    std::printf("conversion of %d packets: tshark to /dev/null %.2f s, conversion %.2f s (%.2f of tshark, at most "
                "1.20), lines converted %lld, opened through the window in %.2f s, lines shown %d: %s\n",
                Packets, bareSeconds, convertSeconds, ratio, static_cast<long long>(lines), openSeconds, shown,
                holds ? "holds" : "fails");
    if (!failure.isEmpty())
        std::printf("conversion failed: %s\n", qPrintable(failure));
    std::fflush(stdout);
    return holds;
}

class Sender final : public QThread
{
public:
    explicit Sender(quint16 port)
        : m_port(port)
    { }
    std::atomic<qint64> sent{0};

protected:
    void run() override
    {
        std::vector<std::unique_ptr<QUdpSocket>> sockets;
        for (int d = 0; d < Devices; ++d) {
            sockets.push_back(std::make_unique<QUdpSocket>());
            sockets.back()->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(d + 1)), 0);
        }
        const qint64 total = qint64(Rate) * Seconds;
        QElapsedTimer clock;
        clock.start();
        qint64 n = 0;
        while (n < total) {
            const qint64 due = std::min(total, clock.nsecsElapsed() * Rate / 1000000000);
            for (; n < due; ++n) {
                const QByteArray datagram = "<134>Dec 21 10:00:00 device [S=" + QByteArray::number(n / Devices)
                                            + "] bench capture " + QByteArray::number(n);
                sockets[size_t(n % Devices)]->writeDatagram(datagram, QHostAddress::LocalHost, m_port);
            }
            sent.store(n);
            QThread::usleep(500);
        }
        sent.store(n);
    }

private:
    quint16 m_port;
};

bool liveCapture(const QTemporaryDir& dir)
{
    // Something owns the port, so the kernel answers no datagram with an ICMP error.
    QUdpSocket sink;
    sink.bind(QHostAddress::LocalHost, 0);
    const quint16 port = sink.localPort();
    Settings* s = Settings::instance();
    s->setSyslogPort(port);
    s->setScrollbackLines(Settings::ScrollbackLinesRange.max);
    const QString out = dir.filePath(QStringLiteral("capture.log"));

    AcceptingPrompter prompter;
    MainWindow w(QString(), false, false, false, nullptr, &prompter);
    w.show();
    MainWindowProbe p(&w);
    p.setWritePath(out);
    p.startWriting();
    p.toggleCapture();
    if (!w.isCapturing()) {
        std::printf("live capture: did not start\n");
        return false;
    }
    // tshark takes a moment before it captures: knock until a packet is counted.
    {
        QUdpSocket knock;
        QElapsedTimer t;
        t.start();
        while (p.total() == 0 && t.elapsed() < 30000) {
            knock.writeDatagram("<134>Dec 21 10:00:00 knock", QHostAddress::LocalHost, port);
            runEvents(200);
        }
    }

    Sender sender(port);
    QElapsedTimer clock;
    clock.start();
    sender.start();
    while (!sender.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 sent = sender.sent.load();
    // What tshark still holds arrives before its output pauses for 2 s.
    int last = p.total();
    double lastSeconds = clock.nsecsElapsed() / 1e9;
    for (QElapsedTimer quiet; !quiet.isValid() || quiet.elapsed() < 2000;) {
        if (!quiet.isValid() || p.total() != last) {
            last = p.total();
            lastSeconds = clock.nsecsElapsed() / 1e9;
            quiet.start();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    p.toggleCapture();
    runEvents(200);
    qint64 shown = 0;
    qint64 knocks = 0;
    for (const TabInfo& t : p.viewers()->registry()) {
        if (t.source == QLatin1String("wireshark") && t.viewer) {
            const QString text = t.viewer->toPlainText();
            shown += text.count(QLatin1String(" bench capture "));
            knocks += text.count(QLatin1String(" knock"));
        }
    }
    const qint64 reported = p.total() - knocks;
    p.stopWriting();
    const qint64 written = writtenLines(out, " bench capture ");

    const bool holds = reported > 0 && shown == reported && written == reported;
    std::printf("live capture, %d devices, %d datagrams/s for %d s: sent %lld, reported by tshark %lld (%.4f of "
                "sent), shown %lld, written %lld, the last one %.1f s after the first was sent: %s\n",
                Devices, Rate, Seconds, static_cast<long long>(sent), static_cast<long long>(reported),
                sent ? double(reported) / double(sent) : 0.0, static_cast<long long>(shown),
                static_cast<long long>(written), lastSeconds, holds ? "holds" : "fails");
    std::fflush(stdout);
    return holds;
}

} // namespace

int main(int argc, char** argv)
{
    const bool ownNetwork = enterOwnNetwork();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    // tshark reads the user's profile: the bench's own home has none.
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    QApplication app(argc, argv);
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
    Settings* s = Settings::instance();
    s->setValue(QStringLiteral("Upgrade/CheckNewVersion"), false);
    s->setMultiTab(true);
    s->setLogPerDevice(false);
    s->setOpenClearsTabs(true);
    s->setSyslogPort(1514);
    s->setSyslogTcpPort(0);
    s->setValue(QStringLiteral("File/LogFileSize"), 0); // one file, so every line is counted in it

    bool holds = conversion(dir);
    if (ownNetwork)
        holds = liveCapture(dir) && holds;
    else
        std::printf("live capture: skipped (needs root for a network namespace of its own)\n");
    return holds ? 0 : 1;
}
