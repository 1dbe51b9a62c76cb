/*
 * Runs a real SyslogListener thread on the loopback interface, sends it UDP datagrams and checks
 * the batches taken from its queue. A test changes Settings first, then calls start(), which waits
 * for the running signal and yields the bound port. It then sends, polls with Taken::drain()
 * inside the QTRY macros, and often drains once more after stop() to get what the shutdown queued.
 * Settings is one shared instance, so cleanup() puts the base values back after each test. Batches
 * with an empty deviceKey carry the combined text; the others carry text for a single device.
 */
#include "reception/SyslogBatch.h"
#include "reception/SyslogListener.h"
#include "settings/Settings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Replaces all settings rather than merging. Port 0 lets the system choose a free port, which
// boundPort() then tells, so tests do not collide with a running service. The given values are
// applied last and can override the base ones.
void applySettings(const QVariantMap& values)
{
    Settings* s = Settings::instance();
    s->clear();
    s->setSyslogPort(0);
    s->setSyslogInterface(QStringLiteral("127.0.0.1"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s->setValue(it.key(), it.value());
}

// Everything taken from a listener, in queue order.
struct Taken
{
    // Each text belongs to this object once taken and is deleted with it. Pass a Taken by
    // reference: a copy would delete the same texts again.
    QList<SyslogBatch> batches;
    ~Taken()
    {
        for (const SyslogBatch& b : std::as_const(batches))
            delete b.text;
    }
    // Skips the per-device batches, which would otherwise make lines show up twice.
    QString combined() const
    {
        QString all;
        for (const SyslogBatch& b : batches)
            if (b.deviceKey.isEmpty())
                all += *b.text;
        return all;
    }
    // Empties the queue until takeBatch() returns a negative value. The result counts batches, not
    // lines.
    int drain(SyslogListener& l)
    {
        int count = 0;
        SyslogBatch b;
        while (l.takeBatch(b) >= 0) {
            batches.append(b);
            ++count;
        }
        return count;
    }
};

// A port of 0 means the listener did not report running in time, so tests check it before sending.
struct Started
{
    std::unique_ptr<SyslogListener> listener;
    quint16 port = 0;
};

Started start()
{
    Started s;
    s.listener = std::make_unique<SyslogListener>();
    // Queued to this thread, like the window's connections (a QSignalSpy would run on the
    // listener's thread).
    bool running = false;
    // Declared after running, so it is destroyed first and the connection ends before the captured
    // flag goes out of scope.
    QObject context;
    QObject::connect(s.listener.get(), &SyslogListener::running, &context, [&running] { running = true; });
    s.listener->start();
    // qWaitFor processes events, without which the queued signal would never arrive. The port is
    // read only after it, once the socket is bound.
    if (QTest::qWaitFor([&] { return running; }, 5000))
        s.port = s.listener->boundPort();
    return s;
}

void send(QUdpSocket& socket, quint16 port, const QByteArray& data)
{
    socket.writeDatagram(data, QHostAddress::LocalHost, port);
}

} // namespace

class TestSyslogListener final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this after each test function and each data row, so long timeouts or a changed
    // port do not reach the next one.
    void cleanup() { applySettings({}); }
    void batchesPerDevice();
    void bindFailure();
    void batchOf500Lines();
    void cdrReorderedApart();
    void stopQueuesParkedLines();
    void reorderFlushTimer();
    void loggerPeer();
    void unknownInterfaceBindsAny();
    void stopUnderFlood();
    void socketBufferNeverBelowDefault_data();
    void socketBufferNeverBelowDefault();

private:
    QTemporaryDir m_dir;
};

void TestSyslogListener::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Points the shared instance at a file in the temporary directory, which keeps the tests away
    // from the user's own settings.
    Settings::initWithFile(m_dir.filePath(QStringLiteral("t.ini")));
    applySettings({});
}

void TestSyslogListener::batchesPerDevice()
{
    Started s = start();
    QVERIFY(s.port);
    QUdpSocket sender;
    // Priority is facility * 8 + severity: 13 is 1 * 8 + 5, user.notice, and 11 is 1 * 8 + 3,
    // user.err. The second datagram names its own host, which becomes the device key in place of
    // the sender's address.
    send(sender, s.port, "<13>a");
    send(sender, s.port, "<11>Oct 11 22:14:15 10.1.1.5 b");
    Taken taken;
    // The comma expression drains again on every retry before counting. Its own parentheses keep
    // the macro from reading it as two arguments.
    QTRY_COMPARE((taken.drain(*s.listener), taken.combined().count(QLatin1Char('\n'))), 2);
    s.listener->stop();
    taken.drain(*s.listener);

    QStringList keys;
    int lines = 0;
    int errors = 0;
    for (const SyslogBatch& b : std::as_const(taken.batches)) {
        if (!b.deviceKey.isEmpty() && !keys.contains(b.deviceKey))
            keys.append(b.deviceKey);
        // Only combined batches count lines, so the sum below is 2 and not 4.
        if (!b.deviceKey.isEmpty())
            QCOMPARE(b.lines, 0);
        lines += b.lines;
        errors += b.errors;
    }
    keys.sort();
    QCOMPARE(keys, (QStringList{QStringLiteral("10.1.1.5"), QStringLiteral("127.0.0.1")}));
    QCOMPARE(lines, 2);
    QCOMPARE(errors, 1);
    QVERIFY(taken.combined().contains(QStringLiteral("  127.0.0.1  user.notice    a\n")));
    QVERIFY(taken.combined().contains(QStringLiteral("  10.1.1.5  user.err       b\n")));
}

void TestSyslogListener::bindFailure()
{
    QUdpSocket holder;
    // DontShareAddress makes the port exclusive, so the listener's bind to it has to fail.
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    Settings::instance()->setSyslogPort(holder.localPort());
    SyslogListener listener;
    int errors = 0;
    int runs = 0;
    bool finished = false;
    connect(&listener, &SyslogListener::error, this, [&errors] { ++errors; });
    connect(&listener, &SyslogListener::running, this, [&runs] { ++runs; });
    connect(&listener, &QThread::finished, this, [&finished] { finished = true; });
    listener.start();
    // Signals from the listener's thread are queued in order, so once finished is seen, any
    // earlier error or running has been counted too.
    QTRY_VERIFY(finished);
    QCOMPARE(errors, 1);
    QCOMPARE(runs, 0);
    SyslogBatch b;
    QCOMPARE(listener.takeBatch(b), -1);
}

void TestSyslogListener::batchOf500Lines()
{
    // Long clocks: only the line count cuts batches.
    applySettings({{QStringLiteral("Internal/ListenerNoPacketsTimeout"), 3000},
                   {QStringLiteral("Internal/ListenerFlushTimeout"), 600000},
                   {QStringLiteral("Syslog/SocketBufSize"), 4 * 1024 * 1024}});
    Started s = start();
    QVERIFY(s.port);
    QUdpSocket sender;
    // A lost datagram would leave the count short of 1000, hence the large socket buffer and a
    // short pause after every 100 lines.
    for (int i = 0; i < 1000; ++i) {
        send(sender, s.port, "<13>line " + QByteArray::number(i));
        if (i % 100 == 99)
            QThread::msleep(5);
    }
    Taken taken;
    QTRY_COMPARE_WITH_TIMEOUT((taken.drain(*s.listener), taken.combined().count(QLatin1Char('\n'))), 1000, 10000);
    QList<int> counts;
    for (const SyslogBatch& b : std::as_const(taken.batches))
        if (b.deviceKey.isEmpty())
            counts.append(b.lines);
    QCOMPARE(counts, (QList<int>{500, 500}));
    // Two combined batches plus two for the one sending device.
    QCOMPARE(taken.batches.size(), 4);
    s.listener->stop();
}

void TestSyslogListener::cdrReorderedApart()
{
    applySettings({{QStringLiteral("Internal/ListenerReorderFlushTimeout"), 600000}});
    Started s = start();
    QVERIFY(s.port);
    QUdpSocket sender;
    // local1 (facility 17) numbers 100, 102; user numbers 100, 101. The local1 102 waits for 101
    // of its own key, which never comes, while the user line 101 goes straight out.
    send(sender, s.port, "<142>[S=100] cdr100");
    send(sender, s.port, "<13>[S=100] msg100");
    send(sender, s.port, "<142>[S=102] cdr102");
    send(sender, s.port, "<13>[S=101] msg101");
    Taken taken;
    QTRY_VERIFY((taken.drain(*s.listener), taken.combined().contains(QStringLiteral("msg101"))));
    // msg101 was sent after cdr102, so by the time it shows, cdr102 is being held back and is not
    // just late.
    QVERIFY(!taken.combined().contains(QStringLiteral("cdr102")));
    s.listener->stop();
    taken.drain(*s.listener);
    const QString all = taken.combined();
    QVERIFY(all.indexOf(QStringLiteral("msg101")) < all.indexOf(QStringLiteral("cdr102")));
    // The report is a line of its own, marked local7.info and not with the facility of the lines
    // it concerns.
    QVERIFY(all.contains(QStringLiteral("local7.info    1 packet missing\n")));
    for (const SyslogBatch& b : std::as_const(taken.batches))
        QVERIFY(b.deviceKey.isEmpty() || b.deviceKey == QLatin1StringView("127.0.0.1"));
}

void TestSyslogListener::stopQueuesParkedLines()
{
    // Both timeouts lie far beyond the run of the test, which leaves stop() as the one to release
    // the parked line.
    applySettings({{QStringLiteral("Internal/ListenerReorderFlushTimeout"), 600000},
                   {QStringLiteral("Internal/ListenerFlushTimeout"), 600000}});
    Started s = start();
    QVERIFY(s.port);
    QUdpSocket sender;
    send(sender, s.port, "<13>[S=100] first");
    send(sender, s.port, "<13>[S=102] parked");
    Taken taken;
    QTRY_VERIFY((taken.drain(*s.listener), taken.combined().contains(QStringLiteral("first"))));
    QVERIFY(!taken.combined().contains(QStringLiteral("parked")));
    s.listener->stop();
    // stop() must return only after the thread has ended. The queue stays readable afterwards, as
    // the next drain relies on.
    QVERIFY(!s.listener->isRunning());
    QVERIFY(s.listener->isFinished());
    taken.drain(*s.listener);
    const QString all = taken.combined();
    QVERIFY(all.contains(QStringLiteral("1 packet missing\n")));
    QVERIFY(all.contains(QStringLiteral("parked\n")));
}

void TestSyslogListener::reorderFlushTimer()
{
    // The counterpart to the test above: the reorder timeout is short, and the line must come out
    // while the listener is still running. 101 and 102 are the two missing.
    applySettings({{QStringLiteral("Internal/ListenerReorderFlushTimeout"), 300},
                   {QStringLiteral("Internal/ListenerNoPacketsTimeout"), 50}});
    Started s = start();
    QVERIFY(s.port);
    QUdpSocket sender;
    send(sender, s.port, "<13>[S=100] first");
    send(sender, s.port, "<13>[S=103] late");
    Taken taken;
    QTRY_VERIFY((taken.drain(*s.listener), taken.combined().contains(QStringLiteral("late"))));
    QVERIFY(taken.combined().contains(QStringLiteral("2 packets missing\n")));
    s.listener->stop();
}

void TestSyslogListener::loggerPeer()
{
    const QString logger = QStandardPaths::findExecutable(QStringLiteral("logger"));
    if (logger.isEmpty())
        QSKIP("util-linux logger is not installed");
    Started s = start();
    QVERIFY(s.port);
    const QString marker = QStringLiteral("quillon-udp-%1").arg(QCoreApplication::applicationPid());
    // execute() waits for the process to exit, so this datagram is sent before the next one and
    // becomes lines.at(0).
    QCOMPARE(QProcess::execute(logger, {QStringLiteral("-d"), QStringLiteral("-n"), QStringLiteral("127.0.0.1"),
                                        QStringLiteral("-P"), QString::number(s.port), QStringLiteral("-p"),
                                        QStringLiteral("local3.warning"), marker}),
             0);
    QCOMPARE(QProcess::execute(logger, {QStringLiteral("-d"), QStringLiteral("--rfc3164"), QStringLiteral("-n"),
                                        QStringLiteral("127.0.0.1"), QStringLiteral("-P"), QString::number(s.port),
                                        marker + QStringLiteral("-3164")}),
             0);
    Taken taken;
    QTRY_VERIFY((taken.drain(*s.listener), taken.combined().contains(marker + QStringLiteral("-3164"))));
    const QStringList lines = taken.combined().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(QStringLiteral("  127.0.0.1  local3.warning ")), qPrintable(lines.at(0)));
    QVERIFY(lines.at(0).endsWith(marker));
    // The device's own time stamp is never shown: the text starts with the host name.
    QVERIFY2(lines.at(1).mid(40).startsWith(QSysInfo::machineHostName() + QLatin1Char(' ')), qPrintable(lines.at(1)));
    QVERIFY(lines.at(1).contains(QStringLiteral("user.notice    ")));
    s.listener->stop();
}

void TestSyslogListener::unknownInterfaceBindsAny()
{
    // An address from the range reserved for documentation, which no local interface should have.
    // Port 0 still stands from the last reset.
    Settings::instance()->setSyslogInterface(QStringLiteral("192.0.2.77"));
    Started s = start();
    QVERIFY(s.port);
    QCOMPARE(s.listener->bindAddress(), QHostAddress(QHostAddress::Any));
    QUdpSocket sender;
    send(sender, s.port, "<13>any");
    Taken taken;
    // A dual-stack socket sees the IPv4 sender as ::ffff:127.0.0.1; the key drops the prefix.
    QTRY_VERIFY(
        (taken.drain(*s.listener), taken.combined().contains(QStringLiteral("  127.0.0.1  user.notice    any"))));
    s.listener->stop();
}

void TestSyslogListener::stopUnderFlood()
{
    applySettings({{QStringLiteral("Syslog/SocketBufSize"), 4 * 1024 * 1024}});
    Started s = start();
    QVERIFY(s.port);
    std::atomic<bool> flooding{true};
    std::atomic<qint64> sent{0};
    const quint16 port = s.port;
    std::thread flood([&] {
        // Created inside the thread because a QObject belongs to the thread that makes it.
        QUdpSocket socket;
        const QByteArray data("<13>[S=1] flood line with some text in it");
        while (flooding.load()) {
            socket.writeDatagram(data, QHostAddress::LocalHost, port);
            ++sent;
        }
    });
    QTRY_VERIFY(sent.load() > 50000);
    // Must come back while the flood goes on.
    s.listener->stop();
    QVERIFY(s.listener->isFinished());
    // Cleared only after stop() has returned, so the listener had to stop under load. The join
    // must come before the captured locals go away.
    flooding = false;
    flood.join();
    Taken taken;
    // All datagrams carry the same number and text, which reordering treats as repeats, so only
    // the presence of a batch is checked, not a count.
    QVERIFY(taken.drain(*s.listener) > 0);
}

void TestSyslogListener::socketBufferNeverBelowDefault_data()
{
    // The default differs between systems, so it is measured on a fresh socket and the rows are
    // built from it.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const int systemDefault = probe.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    QVERIFY(systemDefault > 0);

    QTest::addColumn<int>("configured");
    QTest::addColumn<int>("atLeast");
    QTest::newRow("smaller than the default") << 4096 << systemDefault;
    QTest::newRow("the usual setting") << 65535 << systemDefault;
    QTest::newRow("larger than the default") << 2 * systemDefault << 2 * systemDefault;
}

void TestSyslogListener::socketBufferNeverBelowDefault()
{
    QFETCH(int, configured);
    QFETCH(int, atLeast);
    applySettings({{QStringLiteral("Syslog/SocketBufSize"), configured}});
    Started s = start();
    QVERIFY(s.port);
    QTRY_VERIFY(s.listener->receiveBufferSize() > 0);
    // Compares with >= because the system may grant more than was asked for; Linux, for one,
    // doubles the requested size.
    QVERIFY2(s.listener->receiveBufferSize() >= atLeast, qPrintable(QString::number(s.listener->receiveBufferSize())));
    s.listener->stop();
}

// Supplies a QCoreApplication without a GUI; the queued signals and the QTRY waits need its event
// handling.
QTEST_GUILESS_MAIN(TestSyslogListener)
#include "tst_sysloglistener.moc"
