/*
 * Runs a real TCP or TLS syslog listener on the loopback address and checks the lines and device
 * keys it queues for plain sockets, Qt TLS clients, logger and openssl. init() resets the settings
 * before every row, startListener() waits for the port, a client sends, and Received drains the
 * queue until the expected lines are there. The listener accepts on the event loop of the test
 * thread, so waits that depend on an accept must keep that loop turning. The program also starts
 * itself as a child that holds many connections open, and main() tells the two roles apart.
 */
#include "reception/SyslogBatch.h"
#include "reception/SyslogListenerTcp.h"
#include "settings/Settings.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// First argument that turns this program into the connection holder; manyConnections() passes it
// and main() looks for it.
constexpr const char* HoldOption = "--hold-connections";

// Run as a child of the test: opens `count` connections to 127.0.0.1:port, says "ready" and keeps
// them until its standard input closes. In a process of its own, so that the test's own limit of
// open files counts only the listener's side.
int holdConnections(quint16 port, int count)
{
    // The child inherits the soft limit that FileLimit lowered in its parent. Raising it to the
    // hard limit gives the sockets as much room as the system allows.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The parent compares the first output line with "ready", so a failure shows up there
        // along with the number of connections reached.
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            std::printf("failed after %d\n", i);
            return 1;
        }
        sockets.push_back(fd);
    }
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks; without the flush the parent would wait for a line
    // that stays in this process.
    std::fflush(stdout);
    char c;
    // Blocks until the parent closes the channel and read() returns 0, or until an error. The
    // sockets are left to the end of the process, which closes them.
    while (::read(0, &c, 1) > 0) { }
    return 0;
}

// Lowers the soft limit of open files for one test, as on a machine with the usual 1,024.
class FileLimit
{
public:
    // The soft limit may not exceed the hard one, hence the minimum. The hard limit stays as it
    // was, so the old soft limit can be restored without privileges.
    explicit FileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = qMin(soft, m_saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    // Restoring in the destructor also covers a test that returns early from a failed check.
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// Header of a line from 127.0.0.1 with one tab per device and no date: time (14), source and
// two blanks (11), facility padded to 15.
constexpr int kTextColumn = 40;
// 14 characters of time and 11 of source give 25; 15 more for the facility give the 40 at which
// the text starts.
constexpr int kFacilityColumn = 25;

// What a listener has queued so far: the combined lines and every per-device key.
struct Received
{
    QStringList lines;
    QStringList keys;
    // Sum of the line counts the batches claim, for comparison with the lines really found in the
    // text.
    int counted = 0;

    // Takes batches until takeBatch() returns a negative number. An empty device key marks the
    // combined text, which is split into lines; other batches add their key once. Results pile up
    // over several calls, which lets a test drain again and again while it waits.
    void drain(SyslogListenerTcp& listener)
    {
        SyslogBatch batch;
        while (listener.takeBatch(batch) >= 0) {
            if (batch.deviceKey.isEmpty()) {
                lines += batch.text->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                counted += batch.lines;
            } else if (!keys.contains(batch.deviceKey)) {
                keys << batch.deviceKey;
            }
            // The receiver of a batch owns its text. The batch is reset afterwards so that the
            // next call does not start with a pointer to deleted memory.
            delete batch.text;
            batch = SyslogBatch();
        }
    }
    // Cuts the fixed header off, so a line whose header has another width shows up as a wrong
    // text.
    QStringList texts() const
    {
        QStringList out;
        for (const QString& line : lines)
            out << line.mid(kTextColumn);
        return out;
    }
    bool has(const QString& text) const { return texts().contains(text); }
};

QStringList strings(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// Runs a program to its end with the given input. False means that it did not start within 5
// seconds, took longer than 20, crashed or returned a code other than 0.
bool run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    p.write(input);
    // The end of input is what lets a program that reads until then, such as logger, finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(20000)) {
        p.kill();
        // Waits for the killed process too, so that the QProcess is not destroyed with its child
        // still running.
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestSyslogListenerTcp final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void frames_data();
    void frames();
    void logger_data();
    void logger();
    void sequenceGaps_data();
    void sequenceGaps();
    void connectionsShareTheQueue();
    void stopKeepsWhatWasReceived();
    void destroyWhileSending();
    void stopBeforeStart();
    void portInUse();
    void tlsClients_data();
    void tlsClients();
    void tlsMaterialFailures_data();
    void tlsMaterialFailures();
    void tlsKeyGoneAfterStart();
    void manyConnections_data();
    void manyConnections();
    void unfinishedHandshakeIsClosed();
    void senderNamedAfterReset();

private:
    std::unique_ptr<SyslogListenerTcp> startListener(bool tls);
    // Full path of a name in the temporary directory, where the settings, keys and certificates of
    // this run lie.
    QString file(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    bool makeCertificates();

    QTemporaryDir m_dir;
};

void TestSyslogListenerTcp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Points the settings at a file in the temporary directory before the first call of
    // Settings::instance() in init().
    Settings::initWithFile(file("t.ini"));
    QVERIFY(makeCertificates());
}

// Makes two self-signed authorities, ca and rogue, and three certificates: server and client
// signed by ca, rogueclient by rogue. The rogue one is well formed but comes from an authority
// that the listener is not told about. Returns false as soon as one openssl call fails.
bool TestSyslogListenerTcp::makeCertificates()
{
    const QString openssl = QStringLiteral("openssl");
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(file("ext.cnf"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // Clients connect to the bare address and verify the server, so the address has to be among
    // the names in its certificate.
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    for (const char* ca : {"ca", "rogue"}) {
        const QString name = QLatin1String(ca);
        if (!run(openssl,
                 QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                     + QStringList{QStringLiteral("-keyout"), file(ca) + QStringLiteral(".key"), QStringLiteral("-out"),
                                   file(ca) + QStringLiteral(".crt"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=Test ") + name, QStringLiteral("-days"), QStringLiteral("2")}))
            return false;
    }
    struct Leaf
    {
        const char* name;
        const char* ca;
    };
    for (const Leaf& leaf : {Leaf{"server", "ca"}, Leaf{"client", "ca"}, Leaf{"rogueclient", "rogue"}}) {
        const QString base = file(leaf.name);
        // Two steps for each certificate: a new key with a signing request, then the signature by
        // the chosen authority. The names server, client and rogueclient are used again by the
        // tests.
        if (!run(openssl, QStringList{QStringLiteral("req")} + ec
                              + QStringList{QStringLiteral("-keyout"), base + QStringLiteral(".key"),
                                            QStringLiteral("-out"), base + QStringLiteral(".csr"),
                                            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}))
            return false;
        if (!run(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                           base + QStringLiteral(".csr"), QStringLiteral("-CA"), file(leaf.ca) + QStringLiteral(".crt"),
                           QStringLiteral("-CAkey"), file(leaf.ca) + QStringLiteral(".key"),
                           QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), base + QStringLiteral(".crt"),
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), file("ext.cnf")}))
            return false;
    }
    return true;
}

void TestSyslogListenerTcp::init()
{
    Settings* s = Settings::instance();
    // Port 0 lets the system pick a free port, which tests then ask for with serverPort().
    s->setSyslogTcpPort(0);
    s->setSyslogInterface(QStringLiteral("127.0.0.1"));
    // The number of tabs and the missing date fix the width of the line header, on which
    // kTextColumn and kFacilityColumn depend.
    s->setMultiTab(true);
    s->setUseDate(false);
    // Only closes, stops and full batches flush unless a test says otherwise.
    s->setValue(QStringLiteral("Internal/ListenerFlushTimeout"), 60000); // no setter for Internal keys
    // Set again before every test and row, because some tests replace the key, the certificate or
    // the list of authorities and must not affect those that follow.
    s->setTlsCertificate(file("server.crt"));
    s->setTlsKey(file("server.key"));
    s->setTlsCACertificate(QString());
}

std::unique_ptr<SyslogListenerTcp> TestSyslogListenerTcp::startListener(bool tls)
{
    auto listener = std::make_unique<SyslogListenerTcp>(nullptr, tls);
    // The port is still 0 when the constructor returns; the wait turns the event loop in which the
    // listener comes up. A timeout gives only a warning, so callers check serverPort() themselves.
    if (!QTest::qWaitFor([&] { return listener->serverPort() != 0; }, 5000))
        qWarning("listener did not start");
    return listener;
}

void TestSyslogListenerTcp::frames_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QStringList>("expected");

    const QByteArray msg23("<13>first line\nsecond!!");
    QTest::newRow("octet count, line feed inside")
        << QByteArrayList{"23 " + msg23} << strings({"first line", "second!!"});
    QTest::newRow("crlf line") << QByteArrayList{"<13>hello\r\n"} << strings({"hello"});
    // The number stays in the text, and because the line does not begin with a priority, the
    // priority after it is shown as plain text too.
    QTest::newRow("eight digits and zero are lines")
        << QByteArrayList{"10000000 <13>a\n0 <13>b\n"} << strings({"10000000 <13>a", "0 <13>b"});
    // 4 bytes of priority and 11996 letters make the 12000 announced; the message after it has 4
    // and 5 bytes, hence 9.
    const QByteArray long12k = "<13>" + QByteArray(12000 - 4, 'L');
    QTest::newRow("12,000-byte counted message, then more")
        << QByteArrayList{"12000 " + long12k + "9 <13>after"}
        << QStringList{QString(12000 - 4, QLatin1Char('L')), u"after"_qs};
    // The pieces join to a count of 13, but 12 bytes follow, the last one a line feed. The message
    // is thus still open when the client closes, and the close brings it out.
    QTest::newRow("octet frame in pieces")
        << QByteArrayList{"1", "3 <13>", "pie", "ces!", "\n"} << strings({"pieces!"});
    QTest::newRow("short line, then unterminated last line")
        << QByteArrayList{"<13>x\n", "abc\n", "<13>last"}
        << strings({"x", "     abc", "last"}); // headerless: a continuation
}

void TestSyslogListenerTcp::frames()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QStringList, expected);

    auto listener = startListener(false);
    QVERIFY(listener->serverPort() != 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener->serverPort());
    QVERIFY(client.waitForConnected(5000));
    for (const QByteArray& piece : pieces) {
        client.write(piece);
        QVERIFY(client.waitForBytesWritten(5000));
        // The pause after each piece makes it likely that the listener reads the pieces one by one
        // and not merged into one block.
        QTest::qWait(30);
    }
    // The flush timer stands at 60 seconds, so it is this close that hands the lines over in time.
    client.disconnectFromHost();
    Received rx;
    // The comma expression drains the queue at every retry and then yields the lines gathered so
    // far. The extra parentheses keep the macro from taking the comma as a separator of its
    // arguments.
    QTRY_COMPARE((rx.drain(*listener), rx.texts()), expected);
    QCOMPARE(rx.keys, QStringList{QStringLiteral("127.0.0.1-tcp")});
}

void TestSyslogListenerTcp::logger_data()
{
    QTest::addColumn<bool>("octetCount");
    QTest::newRow("lines") << false;
    QTest::newRow("octet counting") << true;
}

void TestSyslogListenerTcp::logger()
{
    QFETCH(bool, octetCount);
    auto listener = startListener(false);
    QVERIFY(listener->serverPort() != 0);
    QStringList args{QStringLiteral("--tcp"),
                     QStringLiteral("-n"),
                     QStringLiteral("127.0.0.1"),
                     QStringLiteral("-P"),
                     QString::number(listener->serverPort()),
                     QStringLiteral("--rfc3164"),
                     QStringLiteral("-t"),
                     QStringLiteral("app")};
    if (octetCount)
        args << QStringLiteral("--octet-count");
    // logger sends and closes at once: only the flush at the peer's close brings the lines.
    QVERIFY(run(QStringLiteral("logger"), args, "alpha\nbeta\ngamma\n"));
    Received rx;
    QTRY_COMPARE((rx.drain(*listener), rx.lines.size()), 3);
    const QStringList texts = rx.texts();
    // Only the end is compared, so whatever logger puts before its tag does not matter.
    QVERIFY2(texts[0].endsWith(QLatin1String("app: alpha")), qPrintable(texts[0]));
    QVERIFY2(texts[1].endsWith(QLatin1String("app: beta")), qPrintable(texts[1]));
    QVERIFY2(texts[2].endsWith(QLatin1String("app: gamma")), qPrintable(texts[2]));
    // logger is given no priority here and uses its default, user.notice. The column is padded to
    // 15, hence the trimming.
    QCOMPARE(rx.lines[0].mid(kFacilityColumn, 15).trimmed(), QStringLiteral("user.notice"));
    QCOMPARE(rx.counted, 3);
}

void TestSyslogListenerTcp::sequenceGaps_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    // From 101 to 104 two numbers are absent, 104 - 101 - 1 = 2, and the notice stands before the
    // line that revealed the gap. The next row has one absent number and the singular form.
    QTest::newRow("100 101 104") << QByteArray("<13>[S=100] a\n<13>[S=101] b\n<13>[S=104] c\n")
                                 << strings({"[S=100] a", "[S=101] b", "2 packets missing", "[S=104] c"});
    QTest::newRow("one missing") << QByteArray("<13>[S=100] a\n<13>[S=102] b\n")
                                 << strings({"[S=100] a", "1 packet missing", "[S=102] b"});
    // A step backwards gives no notice, and neither does a jump that starts from 1.
    QTest::newRow("104 102") << QByteArray("<13>[S=104] a\n<13>[S=102] b\n") << strings({"[S=104] a", "[S=102] b"});
    QTest::newRow("from 1") << QByteArray("<13>[S=1] a\n<13>[S=5] b\n") << strings({"[S=1] a", "[S=5] b"});
    // Priority 139 is 17 * 8 + 3, facility local1, whose numbers are not followed. The 108 under
    // priority 13 is the first number of its own facility, so there is nothing to compare it with.
    QTest::newRow("local1 untracked") << QByteArray("<139>[S=100] a\n<139>[S=104] b\n<13>[S=108] c\n")
                                      << strings({"[S=100] a", "[S=104] b", "[S=108] c"});
    // 9998 numbers would be absent here, and no notice is written.
    QTest::newRow("gap too large") << QByteArray("<13>[S=100] a\n<13>[S=10099] b\n")
                                   << strings({"[S=100] a", "[S=10099] b"});
}

void TestSyslogListenerTcp::sequenceGaps()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);

    auto listener = startListener(false);
    QVERIFY(listener->serverPort() != 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener->serverPort());
    QVERIFY(client.waitForConnected(5000));
    client.write(stream);
    client.disconnectFromHost();
    Received rx;
    QTRY_COMPARE((rx.drain(*listener), rx.texts()), expected);
}

void TestSyslogListenerTcp::connectionsShareTheQueue()
{
    // Neither client closes before its line is checked, so a short flush time replaces the 60
    // seconds of init(). It is set before the listener is made.
    Settings::instance()->setValue(QStringLiteral("Internal/ListenerFlushTimeout"), 100);
    auto listener = startListener(false);
    QVERIFY(listener->serverPort() != 0);
    QTcpSocket a;
    QTcpSocket b;
    for (QTcpSocket* s : {&a, &b}) {
        s->connectToHost(QHostAddress::LocalHost, listener->serverPort());
        QVERIFY(s->waitForConnected(5000));
    }
    a.write("<13>from a\n");
    b.write("<13>from b\n");
    QVERIFY(a.waitForBytesWritten(5000) && b.waitForBytesWritten(5000));
    // Waits until both connections have been accepted; waitForConnected() on the client side does
    // not tell that.
    QTRY_COMPARE(listener->connectionCount(), 2);

    // Both stay connected: the flush timer hands the lines over.
    Received rx;
    QTRY_VERIFY((rx.drain(*listener), rx.has(QStringLiteral("from a")) && rx.has(QStringLiteral("from b"))));
    // The key comes from the address and the protocol and not from the port, so two connections
    // from one host share it.
    QCOMPARE(rx.keys, QStringList{QStringLiteral("127.0.0.1-tcp")});
    SyslogBatch none;
    // An empty queue answers -1 and leaves the text pointer null, which is the condition that ends
    // Received::drain().
    QCOMPARE(listener->takeBatch(none), -1);
    QCOMPARE(none.text, nullptr);

    a.disconnectFromHost();
    QTRY_COMPARE(listener->connectionCount(), 1);
}

void TestSyslogListenerTcp::stopKeepsWhatWasReceived()
{
    auto listener = startListener(false);
    QVERIFY(listener->serverPort() != 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener->serverPort());
    QVERIFY(client.waitForConnected(5000));
    QByteArray stream;
    for (int i = 0; i < 300; ++i)
        stream += "<13>message " + QByteArray::number(i) + '\n';
    client.write(stream);
    QVERIFY(client.waitForBytesWritten(5000));
    // Gives the listener time to accept and read everything, since the check is about data already
    // received when stop() is called.
    QTest::qWait(300);

    listener->stop();
    QCOMPARE(listener->connectionCount(), 0);
    QVERIFY(!listener->isListening());
    Received rx;
    // One drain without retries: the lines held back by the 60-second timer must be in the queue
    // by the time stop() returns.
    rx.drain(*listener);
    QCOMPARE(rx.lines.size(), 300);
    QCOMPARE(rx.texts().last(), QStringLiteral("message 299"));
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
}

void TestSyslogListenerTcp::destroyWhileSending()
{
    auto listener = startListener(false);
    QVERIFY(listener->serverPort() != 0);
    QList<QTcpSocket*> clients;
    for (int c = 0; c < 4; ++c) {
        auto* s = new QTcpSocket(this);
        s->connectToHost(QHostAddress::LocalHost, listener->serverPort());
        QVERIFY(s->waitForConnected(5000));
        clients << s;
    }
    QByteArray burst;
    for (int i = 0; i < 2000; ++i)
        burst += "<13>[S=" + QByteArray::number(i) + "] busy line\n";
    // Five rounds of 2000 lines make 10000 for each client. The short waits turn the event loop,
    // so accepting and sending overlap and data is still likely to be on its way at the reset
    // below.
    for (int round = 0; round < 5; ++round) {
        for (QTcpSocket* s : std::as_const(clients))
            s->write(burst);
        QTest::qWait(10);
    }
    // Makes sure that all four connections exist before the listener goes, or there would be fewer
    // threads to end. The queue is left undrained on purpose of the case: destruction has to cope
    // with lines nobody took.
    QTRY_COMPARE(listener->connectionCount(), 4);
    listener.reset(); // ends and waits for every connection thread
    qDeleteAll(clients);
}

void TestSyslogListenerTcp::stopBeforeStart()
{
    SyslogListenerTcp listener(nullptr, false);
    QSignalSpy errors(&listener, &SyslogListenerTcp::error);
    // Called before the event loop has turned, so the pending start has to be given up. The wait
    // that follows gives a late start the chance to show itself.
    listener.stop();
    QTest::qWait(300);
    QCOMPARE(listener.serverPort(), 0);
    QVERIFY(!listener.isListening());
    QCOMPARE(errors.size(), 0);
}

void TestSyslogListenerTcp::portInUse()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    Settings::instance()->setSyslogTcpPort(holder.serverPort());
    SyslogListenerTcp listener(nullptr, false);
    QSignalSpy errors(&listener, &SyslogListenerTcp::error);
    // The failure is reported from the event loop after construction, which is why a spy attached
    // after the constructor still catches it.
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.size(), 1);
    const QString reason = errors.at(0).at(0).toString();
    // The message has to name the port, so that a user can tell which one is taken.
    QVERIFY2(reason.contains(QString::number(holder.serverPort())), qPrintable(reason));
    QVERIFY(!listener.isListening());
}

void TestSyslogListenerTcp::tlsClients_data()
{
    QTest::addColumn<bool>("caList");
    QTest::addColumn<QString>("tool"); // "qt" or "openssl"
    QTest::addColumn<QString>("certificate"); // client certificate base name, empty for none
    QTest::addColumn<bool>("accepted");

    // Without a list of authorities no client certificate is asked for. With one, a client needs a
    // certificate signed by an authority on it: having none is refused, and so is one signed by
    // rogue.
    QTest::newRow("no CA list, Qt client") << false << "qt"
                                           << "" << true;
    QTest::newRow("no CA list, s_client") << false << "openssl"
                                          << "" << true;
    QTest::newRow("CA list, Qt client with certificate") << true << "qt"
                                                         << "client" << true;
    QTest::newRow("CA list, s_client with certificate") << true << "openssl"
                                                        << "client" << true;
    QTest::newRow("CA list, Qt client without certificate") << true << "qt"
                                                            << "" << false;
    QTest::newRow("CA list, s_client without certificate") << true << "openssl"
                                                           << "" << false;
    QTest::newRow("CA list, certificate of another CA") << true << "qt"
                                                        << "rogueclient" << false;
}

void TestSyslogListenerTcp::tlsClients()
{
    QFETCH(bool, caList);
    QFETCH(QString, tool);
    QFETCH(QString, certificate);
    QFETCH(bool, accepted);

    if (caList)
        Settings::instance()->setTlsCACertificate(file("ca.crt"));
    auto listener = startListener(true);
    QVERIFY(listener->serverPort() != 0);
    const quint16 port = listener->serverPort();
    const QByteArray message = "<13>secret from " + tool.toLatin1() + '\n';

    auto sendWithQt = [&](const QString& cert, const QByteArray& data) {
        QSslSocket client;
        QSslConfiguration conf = client.sslConfiguration();
        // Trusting just the test authority lets the client accept server.crt, which no system
        // store knows.
        conf.setCaCertificates(QSslCertificate::fromPath(file("ca.crt")));
        if (!cert.isEmpty()) {
            conf.setLocalCertificate(QSslCertificate::fromPath(m_dir.filePath(cert + QStringLiteral(".crt"))).value(0));
            QFile key(m_dir.filePath(cert + QStringLiteral(".key")));
            QVERIFY(key.open(QIODevice::ReadOnly));
            conf.setPrivateKey(QSslKey(&key, QSsl::Ec));
        }
        client.setSslConfiguration(conf);
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        // Never a blocking wait here: the listener accepts on this very thread's event loop.
        const bool encrypted =
            QTest::qWaitFor([&] { return client.isEncrypted() || client.state() == QAbstractSocket::UnconnectedState; },
                            5000)
            && client.isEncrypted();
        // With TLS 1.3 a client can count as encrypted before the server has judged its
        // certificate, so a refused client may still write. The verdict is therefore taken from
        // the listener's queue and not from this flag.
        if (encrypted) {
            client.write(data);
            client.disconnectFromHost();
        }
        // Keeps the loop turning until the connection is closed on both sides, and drops it by
        // force after 5 seconds.
        if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000))
            client.abort();
    };
    auto sendWithOpenssl = [&](const QString& cert, const QByteArray& data) {
        QStringList args{QStringLiteral("s_client"),
                         QStringLiteral("-connect"),
                         QStringLiteral("127.0.0.1:%1").arg(port),
                         QStringLiteral("-CAfile"),
                         file("ca.crt"),
                         QStringLiteral("-quiet"),
                         QStringLiteral("-no_ign_eof")}; // -quiet alone ignores EOF
        if (!cert.isEmpty())
            args << QStringLiteral("-cert") << m_dir.filePath(cert + QStringLiteral(".crt")) << QStringLiteral("-key")
                 << m_dir.filePath(cert + QStringLiteral(".key"));
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        QVERIFY(p.waitForStarted(5000));
        p.write(data);
        p.closeWriteChannel();
        // waitForFinished() would stop the event loop that accepts this connection, so the state
        // is polled while the loop turns.
        QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
    };

    if (tool == QLatin1String("qt"))
        sendWithQt(certificate, message);
    else
        sendWithOpenssl(certificate, message);

    Received rx;
    if (accepted) {
        // Removes the four characters of the priority and the final line feed, which leaves for
        // example "secret from qt".
        QTRY_VERIFY((rx.drain(*listener), rx.has(QString::fromLatin1(message.mid(4).chopped(1)))));
        QCOMPARE(rx.keys, QStringList{QStringLiteral("127.0.0.1-tls")});
    } else {
        // A client the listener does take, afterwards: once its line is in, the refused one
        // would have been there too.
        sendWithQt(caList ? QStringLiteral("client") : QString(), "<13>control\n");
        QTRY_VERIFY((rx.drain(*listener), rx.has(QStringLiteral("control"))));
        // Compares the whole list, so a line of the refused client would fail here even if it came
        // before the control line.
        QCOMPARE(rx.texts(), QStringList{QStringLiteral("control")});
    }
    // Refused or done, no connection thread is left behind.
    QTRY_COMPARE(listener->connectionCount(), 0);
}

void TestSyslogListenerTcp::tlsMaterialFailures_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("named");

    // The last column is the file that the error has to name: the key, the certificate or the list
    // of authorities, whichever cannot be used.
    QTest::newRow("missing key") << "server.crt"
                                 << "none.key"
                                 << ""
                                 << "none.key";
    // A certificate file in place of the key: it exists and can be read but holds no private key.
    QTest::newRow("key of another certificate type") << "server.crt"
                                                     << "ca.crt"
                                                     << ""
                                                     << "ca.crt";
    QTest::newRow("missing certificate") << "none.crt"
                                         << "server.key"
                                         << ""
                                         << "none.crt";
    // The server's key serves as a readable file with no certificate in it. An unusable list must
    // stop the start and not simply count as no list.
    QTest::newRow("CA file without certificates") << "server.crt"
                                                  << "server.key"
                                                  << "server.key"
                                                  << "server.key";
}

void TestSyslogListenerTcp::tlsMaterialFailures()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(QString, ca);
    QFETCH(QString, named);

    Settings* s = Settings::instance();
    s->setTlsCertificate(m_dir.filePath(certificate));
    s->setTlsKey(m_dir.filePath(key));
    // An empty name must stay an empty setting; filePath() would turn it into the path of the
    // directory.
    s->setTlsCACertificate(ca.isEmpty() ? QString() : m_dir.filePath(ca));
    SyslogListenerTcp listener(nullptr, true);
    QSignalSpy errors(&listener, &SyslogListenerTcp::error);
    QVERIFY(errors.wait(5000));
    // One error, no open port: a listener that cannot load its TLS files must not begin to listen.
    QCOMPARE(errors.size(), 1);
    const QString reason = errors.at(0).at(0).toString();
    QVERIFY2(reason.contains(named), qPrintable(reason));
    QVERIFY(!listener.isListening());
    QCOMPARE(listener.serverPort(), 0);
}

void TestSyslogListenerTcp::tlsKeyGoneAfterStart()
{
    auto listener = startListener(true);
    QVERIFY(listener->serverPort() != 0);
    QSignalSpy errors(listener.get(), &SyslogListenerTcp::error);
    // Read anew for every connection: a key that went away leaves the connection unserved.
    Settings::instance()->setTlsKey(file("gone.key"));
    QSslSocket client;
    // The client accepts any server certificate, so a failed connection cannot come from its own
    // check.
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());
    // The listener started with a usable key, so this single error belongs to the connection and
    // has to name the absent file.
    QTRY_COMPARE(errors.size(), 1);
    QVERIFY(errors.at(0).at(0).toString().contains(QLatin1String("gone.key")));
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!client.isEncrypted());
    QCOMPARE(listener->connectionCount(), 0);
}

void TestSyslogListenerTcp::manyConnections_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("tcp") << false;
    QTest::newRow("tls") << true;
}

void TestSyslogListenerTcp::manyConnections()
{
    QFETCH(bool, tls);
    // At the usual limit, each connection thread costing a socket and a wake-up descriptor,
    // about 500 idle connections once took the whole process down.
    const FileLimit limit(1024);
    // Made after the limit is lowered and, by the order of declaration, destroyed before it is
    // restored.
    auto listener = startListener(tls);
    QVERIFY(listener->serverPort() != 0);
    // At most a quarter of the 1024 descriptors may go to connections, as each costs more than its
    // socket.
    QVERIFY(listener->connectionLimit() <= 256);
    QSignalSpy errors(listener.get(), &SyslogListenerTcp::error);
    QSignalSpy warnings(listener.get(), &SyslogListenerTcp::warning);

    QProcess holder;
    // Starts this same program in its other role. 700 connections are far more than the limit of
    // at most 256, so the listener has to turn some away or close them.
    holder.start(QCoreApplication::applicationFilePath(),
                 {QLatin1String(HoldOption), QString::number(listener->serverPort()), QStringLiteral("700")});
    QVERIFY(holder.waitForStarted(5000));
    // The child can only be served while this loop turns. The second condition ends the wait early
    // if the child dies without a line.
    QVERIFY(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("ready"));
    QTRY_VERIFY(listener->connectionCount() > 0);
    QVERIFY(listener->connectionCount() <= listener->connectionLimit());

    // A device that connects now is served: the longest idle connection made room for it.
    const QByteArray message = "<13>after the crowd\n";
    if (tls) {
        QSslSocket client;
        QSslConfiguration conf = client.sslConfiguration();
        conf.setCaCertificates(QSslCertificate::fromPath(file("ca.crt")));
        client.setSslConfiguration(conf);
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener->serverPort());
        // Retries turn the event loop, which the listener needs to accept and the client needs for
        // its handshake.
        QTRY_VERIFY(client.isEncrypted());
        client.write(message);
        client.disconnectFromHost();
        QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    } else {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, listener->serverPort());
        QVERIFY(client.waitForConnected(5000));
        client.write(message);
        QVERIFY(client.waitForBytesWritten(5000));
        client.disconnectFromHost();
    }
    Received rx;
    QTRY_VERIFY((rx.drain(*listener), rx.has(QStringLiteral("after the crowd"))));
    QVERIFY(listener->isListening());
    // Making room for new connections is normal operation and must not be reported as an error or
    // a warning.
    QCOMPARE(errors.size(), 0);
    QCOMPARE(warnings.size(), 0);

    // Ends the read loop in holdConnections(), after which the child exits and its sockets close.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
}

void TestSyslogListenerTcp::unfinishedHandshakeIsClosed()
{
    auto listener = startListener(true);
    QVERIFY(listener->serverPort() != 0);
    // Given in milliseconds and set before the client connects, so that the test does not have to
    // sit through the normal time allowed.
    listener->setHandshakeTimeout(300);
    // Connected, but never a byte of a handshake.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, listener->serverPort());
    QVERIFY(silent.waitForConnected(5000));
    // Seeing 1 first shows that the connection was taken; without this the 0 below could also mean
    // that it was not accepted yet.
    QTRY_COMPARE(listener->connectionCount(), 1);
    QTRY_COMPARE(listener->connectionCount(), 0);
    QTRY_COMPARE(silent.state(), QAbstractSocket::UnconnectedState);
}

void TestSyslogListenerTcp::senderNamedAfterReset()
{
    auto listener = startListener(false);
    QVERIFY(listener->serverPort() != 0);
    constexpr int Peers = 20;
    // Each peer connects, sends and resets before the listener has even accepted it.
    for (int i = 0; i < Peers; ++i) {
        // Plain blocking sockets do not turn the event loop, so the listener cannot accept during
        // this loop. The system completes the connections and queues them.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(listener->serverPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        const QByteArray line = "<13>reset " + QByteArray::number(i) + '\n';
        QCOMPARE(::send(fd, line.constData(), size_t(line.size()), 0), ssize_t(line.size()));
        // Lingering switched on with zero seconds makes close() reset the connection and not end
        // it in the normal way. A reset socket can no longer be asked for its peer, yet the lines
        // must carry the sender's address.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    Received rx;
    QTRY_COMPARE((rx.drain(*listener), rx.lines.size()), Peers);
    // One single key for all peers: none of them ended up under an empty or other name.
    QCOMPARE(rx.keys, QStringList{QStringLiteral("127.0.0.1-tcp")});
    // Skips the 14 characters of time. Then come the address with two blanks, user.notice padded
    // from 11 to 15 characters, and the text.
    for (const QString& line : std::as_const(rx.lines))
        QVERIFY2(line.mid(14).startsWith(QLatin1String("127.0.0.1  user.notice    reset ")), qPrintable(line));
}

int main(int argc, char** argv)
{
    // Program name, option, port and count make four arguments. The holder role is settled before
    // an application object or a test exists, so the child runs no tests itself.
    if (argc == 4 && qstrcmp(argv[1], HoldOption) == 0)
        return holdConnections(quint16(std::atoi(argv[2])), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    TestSyslogListenerTcp test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sysloglistenertcp.moc"
