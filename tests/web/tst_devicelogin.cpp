/*
 * Drives real DeviceLogin runs over the network against a scripted FakeDevice and checks what the
 * login reports and which requests it sends, plus its pure helpers for versions, digests and
 * scrambling. A test sets up the device, calls listen, then hands it to login(), which starts the
 * run, collects its signals in a Run and spins the event loop until done or failed arrives.
 * Afterwards the test compares the recorded events with the device's request log. All runs share
 * one network manager, so its cookie jar is replaced before each test.
 */
#include "FakeDevice.h"
#include "reception/web/DeviceLogin.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Everything one run reported, in order: "p:" progress, "e:" error, then "done" or "failed".
struct Run
{
    // The prefixes keep a progress text and an error text with the same words apart, and one list
    // keeps their relative order, which separate lists would lose.
    QStringList events;
    // Set by done and by failed alike, so it says that the run ended, not that it succeeded.
    bool finished = false;
};

// The lambdas hold a reference to run, so run has to outlive the connections. The login object is
// both sender and context, which lets login() drop them all with a single disconnect.
void follow(DeviceLogin& login, Run& run)
{
    QObject::connect(&login, &DeviceLogin::progress, &login, [&run](const QString& t) { run.events << u"p:" + t; });
    QObject::connect(&login, &DeviceLogin::error, &login, [&run](const QString& t) { run.events << u"e:" + t; });
    QObject::connect(&login, &DeviceLogin::done, &login, [&run] {
        run.events << QStringLiteral("done");
        run.finished = true;
    });
    QObject::connect(&login, &DeviceLogin::failed, &login, [&run] {
        run.events << QStringLiteral("failed");
        run.finished = true;
    });
}

// Copies the device's values at the moment of the call. A test that wants another user name has to
// set it on the device before it builds the login.
WebConnectionParams paramsFor(const FakeDevice& device, bool https = false)
{
    WebConnectionParams p;
    // urlPrefix and useHttp state the same choice twice and must agree, so both are derived from
    // the one https flag.
    p.urlPrefix = https ? QStringLiteral("https://") : QStringLiteral("http://");
    p.address = device.address();
    p.username = device.username;
    p.password = device.password;
    p.useHttp = !https;
    return p;
}

// Keeps the order and cuts the two-character prefix, so "e:can't get files page" becomes "can't
// get files page". Comparing the whole list also catches an error that is reported twice.
QStringList errorsOf(const QStringList& events)
{
    QStringList out;
    for (const QString& e : events) {
        if (e.startsWith(u"e:"))
            out << e.mid(2);
    }
    return out;
}

// Builds the answer to the user name step: s is the session value the client sends back, m the
// mode, r the challenge and n the nonce. The values are read from the device on each call and go
// in without XML escaping, so they must not hold markup characters.
FakeDevice::Response challengeReply(const FakeDevice& d)
{
    return FakeDevice::Response::text(200, "<?xml version=\"1.0\"?><r><s>" + d.sessionValue.toUtf8() + "</s><m>"
                                               + d.mode.toUtf8() + "</m><r>" + d.challenge.toUtf8() + "</r><n>"
                                               + d.nonce.toUtf8() + "</n></r>");
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named like a test plus _data supplies its
// rows. The helpers stay outside the slots section so that they are not run as tests.
class TestDeviceLogin final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_certs, so it is destroyed after it and the directory outlives the object
    // that was given its path.
    QTemporaryDir m_dir;
    std::unique_ptr<TestCertificates> m_certs;
    QNetworkAccessManager m_manager;

    // Runs one login against the device to its end.
    bool login(FakeDevice& device, Run& run, DeviceLogin* reuse = nullptr, bool https = false)
    {
        // Built even when reuse is given, but then never started. In that case the https argument
        // has no effect, because the reused login keeps the parameters it was constructed with.
        DeviceLogin local(&m_manager, paramsFor(device, https));
        DeviceLogin& l = reuse ? *reuse : local;
        // Clears what an earlier run left, including finished. Otherwise a second run with the
        // same Run would count as ended before it began.
        run = Run();
        follow(l, run);
        l.start();
        // Spins the event loop for up to 15 seconds. The result is true for a failed login too, so
        // callers check the last event to learn how the run went.
        const bool ended = QTest::qWaitFor([&run] { return run.finished; }, 15000);
        // Needed for a reused login: without it the next follow() would add a second set of
        // connections and each event would be recorded twice. It also ends the use of the
        // reference to run.
        QObject::disconnect(&l, nullptr, &l, nullptr);
        return ended;
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip all the tests. The CA is trusted after make() has
    // succeeded, and before the https rows need it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_certs = std::make_unique<TestCertificates>(m_dir.path());
        QVERIFY2(m_certs->make(), qPrintable(m_certs->error()));
        m_certs->trustCa();
    }

    // Qt Test calls this before each data row as well. The manager takes ownership of the new jar
    // and deletes the old one that it owned, so nothing has to be freed here. A session cookie
    // left over could hide a login that fails to get its own.
    void init()
    {
        // Each test starts without the cookies of the one before.
        m_manager.setCookieJar(new QNetworkCookieJar(&m_manager));
    }

    // code joins the first number and the leading digit of the second: 7 and "40A" give 74, 7 and
    // "2" give 72. build is the third part. A part that is missing, not a number or too large for
    // an int counts as 0, so "99999999999.1.5" gives 0 * 10 + 1 = 1.
    void versionNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("build");
        QTest::newRow("four parts") << "7.40A.605.092" << 74 << 605;
        QTest::newRow("config style") << "7.20A.204.011" << 72 << 204;
        QTest::newRow("two parts") << "7.2" << 72 << 0;
        QTest::newRow("empty middle") << "7..3" << 70 << 3;
        QTest::newRow("letters") << "x.y.z" << 0 << 0;
        QTest::newRow("first part beyond 32 bits") << "99999999999.1.5" << 1 << 5;
        QTest::newRow("empty") << "" << 0 << 0;
    }

    void versionNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(int, build);
        const DeviceVersion v = DeviceVersion::parse(text);
        QCOMPARE(v.code, code);
        QCOMPARE(v.build, build);
    }

    // The rows sit on both sides of the two limits within 7.2: the old format ends at build 204
    // and keep-alive starts at build 252. The 7.4 row has the low build 100 to show that the build
    // limits do not apply to a later version.
    void versionDecidesFormatAndKeepAlive_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("7.2 build 203") << "7.20A.203.1" << true << false;
        QTest::newRow("7.2 build 204") << "7.20A.204.1" << false << false;
        QTest::newRow("7.2 build 251") << "7.20A.251.1" << false << false;
        QTest::newRow("7.2 build 252") << "7.20A.252.1" << false << true;
        QTest::newRow("7.4") << "7.40A.100.1" << false << true;
    }

    void versionDecidesFormatAndKeepAlive()
    {
        QFETCH(QString, text);
        QFETCH(bool, legacy);
        QFETCH(bool, keepAlive);
        const DeviceVersion v = DeviceVersion::parse(text);
        QCOMPARE(v.legacyFormat(), legacy);
        QCOMPARE(v.keepAliveAtStart(), keepAlive);
    }

    // Expected digests come from sha256sum, not from the code under test.
    void proofs_data()
    {
        QTest::addColumn<QString>("m");
        QTest::addColumn<QString>("proof");
        QTest::newRow("mode 0") << "0"
                                << "c613e31d908cba83e1810bc33a4e8b9263e0fd2cb3c13d266f79632448ff30d5";
        // The remaining rows share one digest: anything but the exact text "0" takes the other
        // formula. The mode is compared as text, since as a number "00" would equal "0".
        QTest::newRow("mode 1") << "1"
                                << "467540a0f9f34f824f78acfae5d1a5eca04ba385bc9b608784d4ba6ecddeb4da";
        QTest::newRow("empty mode") << ""
                                    << "467540a0f9f34f824f78acfae5d1a5eca04ba385bc9b608784d4ba6ecddeb4da";
        QTest::newRow("mode 00 is not 0") << "00"
                                          << "467540a0f9f34f824f78acfae5d1a5eca04ba385bc9b608784d4ba6ecddeb4da";
    }

    void proofs()
    {
        QFETCH(QString, m);
        QFETCH(QString, proof);
        QCOMPARE(DeviceLogin::passwordProof(m, QStringLiteral("admin"), QStringLiteral("secret"), QStringLiteral("R1"),
                                            QStringLiteral("N1")),
                 proof);
        // Empty input has to give the well-known SHA-256 of no bytes, not an empty string.
        QCOMPARE(DeviceLogin::sha256Hex(QString()),
                 QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        // Letters outside ASCII pin down how text is turned into bytes before hashing. With plain
        // ASCII input, Latin-1 and UTF-8 would give the same digest and a mix-up would go
        // unnoticed.
        QCOMPARE(DeviceLogin::sha256Hex(QStringLiteral("Grüße")),
                 QStringLiteral("f83e039796c6453a10f5519e39fd113901572316a1a8ea07cb525d2801dfd074"));
    }

    // Output bytes worked out by hand from the challenge "1abc..." (remainder 1).
    void scramble_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("challenge");
        QTest::addColumn<QByteArray>("bytes");
        // Empty bytes stand for an empty result: a challenge of four bytes is too short to
        // scramble with.
        QTest::newRow("challenge of four bytes") << "pw"
                                                 << "1abc" << QByteArray();
        QTest::newRow("two bytes interleaved") << "pw"
                                               << "1abcdef" << QByteArray::fromHex("aabcacb9ad");
        QTest::newRow("third byte alone") << "pwd"
                                          << "1abcdef" << QByteArray::fromHex("0e0010051110");
        QTest::newRow("empty password") << ""
                                        << "1abcdef" << QByteArray::fromHex("c3");
        // The length counts in UTF-8 bytes, not characters: this challenge has four characters but
        // five bytes, so it is long enough. Its first byte, 0xC3, is -61 as a signed char, and a
        // C++ remainder keeps that sign.
        QTest::newRow("negative remainder") << "p"
                                            << "\u00e9abc" << QByteArray::fromHex("70ac");
        // The first byte here is 0xE1, which is -31 as a signed char. A negative remainder used as
        // an index would point before the buffer, so the row fixes the output for that case.
        QTest::newRow("remainder -3 reads nothing before the challenge") << "p"
                                                                         << "\u1100ab" << QByteArray::fromHex("7003");
    }

    void scramble()
    {
        QFETCH(QString, password);
        QFETCH(QString, challenge);
        QFETCH(QByteArray, bytes);
        // The rows hold raw bytes because they can be checked by hand; passwordProof-like hex is
        // not used here, the function returns base64.
        const QString expected = bytes.isEmpty() ? QString() : QString::fromLatin1(bytes.toBase64());
        QCOMPARE(DeviceLogin::scramblePassword(password, challenge), expected);
    }

    // The whole successful run with the device's defaults: root page for the token, user name,
    // password, then the version from the status request. Other tests change one part of this
    // sequence.
    void mainRoad()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        Run run;
        // Created here rather than inside login() because the version is read from it after the
        // run.
        DeviceLogin l(&m_manager, paramsFor(device));
        QVERIFY(login(device, run, &l));
        QCOMPARE(run.events,
                 (QStringList{u"p:connecting to device"_s, u"p:sending username"_s, u"p:sending password"_s,
                              u"p:reading device version"_s, u"p:version: 7.40A.600.001"_s, u"p:done"_s, u"done"_s}));
        QCOMPARE(l.version(), DeviceVersion::parse(QStringLiteral("7.40A.600.001")));
        QCOMPARE(device.paths(), QList<QByteArray>({"/", "/UE/Login", "/UE/Login", "/api/MVC/status/info"}));

        const FakeDevice::Request& user = device.requests()[1];
        QCOMPARE(user.method, QByteArray("POST"));
        // c0 tells the two posts to the same path apart: 0 carries the user name, 1 the proof. The
        // second post also returns the session value S1 from the reply to the first.
        QCOMPARE(user.body, QByteArray("t=1&c0=0&c1=admin"));
        QCOMPARE(user.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(user.header("x-csrftoken"), QByteArray("tok123"));
        const FakeDevice::Request& pass = device.requests()[2];
        QCOMPARE(pass.header("x-csrftoken"), QByteArray("tok123"));
        // The proof is worked out by the device from its own values, so the password itself never
        // has to appear in the expected body.
        QCOMPARE(pass.body, "t=1&s=S1&c0=1&c1=" + device.expectedProof().toLatin1());
        const FakeDevice::Request& info = device.requests()[3];
        QCOMPARE(info.header("accept"), QByteArray("application/json"));
        QVERIFY2(info.session, "the session cookie of the login goes with the later requests");
        // The token belongs to the two login posts; the status request relies on the cookie
        // instead.
        QVERIFY(info.header("x-csrftoken").isEmpty());
    }

    // The token is looked for in the root page, then login.json, then the MVC page, and the search
    // stops at the first hit. The before column lists the requests this costs.
    void tokenSources_data()
    {
        QTest::addColumn<QByteArray>("rootPage");
        QTest::addColumn<QByteArray>("loginJson"); // empty: 404
        QTest::addColumn<QByteArray>("mvcPage"); // empty: 404
        QTest::addColumn<QList<QByteArray>>("before"); // requests before the user name
        QTest::addColumn<QByteArray>("token");
        // Holds a token, but with no blanks around the equals sign, which the root page search
        // does not accept. The rows that use it therefore have to go on to the next source.
        const QByteArray noToken = "<script>var csrfToken='tok123';</script>";
        QTest::newRow("root page with blanks") << QByteArray("var  csrfToken  =  'Ab9';") << QByteArray()
                                               << QByteArray() << QList<QByteArray>{"/"} << QByteArray("Ab9");
        QTest::newRow("no blanks: login.json") << noToken << QByteArray("{\"csrfToken\":\"fromJson\"}") << QByteArray()
                                               << QList<QByteArray>{"/", "/login.json"} << QByteArray("fromJson");
        // 42 is valid JSON but not a string, so it is not taken as a token and the search goes on.
        QTest::newRow("numeric token: MVC page")
            << noToken << QByteArray("{\"csrfToken\":42}") << QByteArray("{\"csrfToken\":\"fromMvc\"}")
            << QList<QByteArray>{"/", "/login.json", "/api/MVC/users/login"} << QByteArray("fromMvc");
        // An array, text that is no JSON and a page without a token are passed over without an
        // error, and the login still succeeds.
        QTest::newRow("none anywhere: no header")
            << QByteArray("<html/>") << QByteArray("[\"csrfToken\"]") << QByteArray("not json")
            << QList<QByteArray>{"/", "/login.json", "/api/MVC/users/login"} << QByteArray();
    }

    void tokenSources()
    {
        FakeDevice device;
        QFETCH(QByteArray, rootPage);
        QFETCH(QByteArray, loginJson);
        QFETCH(QByteArray, mvcPage);
        device.rootPage = rootPage;
        if (!loginJson.isEmpty())
            device.setHandler("/login.json", [=](const auto&) { return FakeDevice::Response::text(200, loginJson); });
        if (!mvcPage.isEmpty())
            device.setHandler("/api/MVC/users/login",
                              [=](const auto&) { return FakeDevice::Response::text(200, mvcPage); });
        QVERIFY(device.listen());
        Run run;
        QVERIFY(login(device, run));
        QCOMPARE(run.events.last(), QStringLiteral("done"));

        QFETCH(QList<QByteArray>, before);
        // The two login posts follow the search at once, hence size + 2. For the login.json row
        // that is four paths: "/", "/login.json" and "/UE/Login" twice.
        QCOMPARE(device.paths().mid(0, before.size() + 2), (before + QList<QByteArray>{"/UE/Login", "/UE/Login"}));
        QFETCH(QByteArray, token);
        for (int i : {0, 1}) {
            const FakeDevice::Request& post = device.requests()[before.size() + i];
            QCOMPARE(post.header("x-csrftoken"), token);
            // header() alone can't tell a missing header from an empty one. Without a token the
            // header has to be left out altogether.
            QCOMPARE(post.headers.contains("x-csrftoken"), !token.isEmpty());
        }
    }

    // The token lives in the login object: the second run finds none in the root page, yet uses
    // the earlier one and does not ask login.json.
    void tokenKeptForTheNextRun()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        DeviceLogin l(&m_manager, paramsFor(device));
        Run run;
        QVERIFY(login(device, run, &l));
        device.rootPage = "<html>no token now</html>";
        QVERIFY(login(device, run, &l));
        QCOMPARE(run.events.last(), QStringLiteral("done"));
        QCOMPARE(device.count("/login.json"), 0);
        QCOMPARE(device.requests().last().path, QByteArray("/api/MVC/status/info"));
        // A run ends with user name, password and status request, so the third from the end is the
        // user name post. With four requests in each run that is index 8 - 3 = 5.
        QCOMPARE(device.requests()[device.requests().size() - 3].header("x-csrftoken"), QByteArray("tok123"));
    }

    // In mode "0" the proof holds the user name: the device only agrees when it reads the name
    // back exactly, "+" included.
    void modeZeroWithAnAwkwardUserName()
    {
        FakeDevice device;
        device.mode = QStringLiteral("0");
        device.username = QStringLiteral("a b+c=&%#/");
        QVERIFY(device.listen());
        Run run;
        QVERIFY(login(device, run));
        // The blank becomes %20 and the plus sign stays as it is, so a reader that turns "+" into
        // a blank would see another name. The characters =, &, % and # would break up the form and
        // are escaped.
        QCOMPARE(device.requests()[1].body, QByteArray("t=1&c0=0&c1=a%20b+c%3D%26%25%23/"));
        QCOMPARE(run.events.last(), QStringLiteral("done"));
    }

    // Each row breaks one step by answering one path differently. An empty versionId sends the
    // login on to the files page and the configuration file; with "7.4" it would never ask for
    // them. logsOff is true for the steps after an accepted password, when the device holds a
    // session to be ended.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status"); // 0: close without reply
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("versionId");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("logsOff");
        QTest::newRow("403 with the marker")
            << QByteArray("/") << 403 << QByteArray("blocked by Forcepoint") << QByteArray("7.4")
            << "Forcepoint blocks HTTPS connection; use HTTP "
               "connection instead"
            << false;
        // Differs from the row before in one lower-case letter: the marker is matched with case,
        // and without it the plain network error is reported.
        QTest::newRow("403 without the marker")
            << QByteArray("/") << 403 << QByteArray("blocked by forcepoint") << QByteArray("7.4")
            << "can't connect to the device (error 201)" << false;
        QTest::newRow("root page closed") << QByteArray("/") << 0 << QByteArray() << QByteArray("7.4")
                                          << "can't connect to the device (error 2)" << false;
        // One byte over the limit, 1048576 + 1. A reply that is too long is reported like a failed
        // request, although its status was 200.
        QTest::newRow("root page over 1 MiB")
            << QByteArray("/") << 200 << QByteArray((1 << 20) + 1, 'x') << QByteArray("7.4")
            << "can't connect to the device (error 299)" << false;
        QTest::newRow("login refused") << QByteArray("/UE/Login") << 404 << QByteArray() << QByteArray("7.4")
                                       << "can't login to the device" << false;
        QTest::newRow("no files page") << QByteArray("/ConfigurationFile") << 404 << QByteArray() << QByteArray()
                                       << "can't get files page" << true;
        QTest::newRow("no configuration file") << QByteArray("/FS/BOARD_SN4711.ini") << 404 << QByteArray()
                                               << QByteArray() << "can't get configuration file" << true;
        QTest::newRow("configuration file over 1 MiB")
            << QByteArray("/FS/BOARD_SN4711.ini") << 200 << QByteArray((1 << 20) + 10, ';') << QByteArray()
            << "can't get configuration file" << true;
        // Every request succeeds here. The version parses to code 70 and is then turned down, so a
        // log-off is still due.
        QTest::newRow("version 7.0") << QByteArray("/FS/BOARD_SN4711.ini") << 200
                                     << QByteArray(";Software Version: 7.00A.100.001\n") << QByteArray()
                                     << "unsupported device version" << true;
    }

    void failures()
    {
        FakeDevice device;
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, versionId);
        QFETCH(QString, error);
        QFETCH(bool, logsOff);
        device.versionId = versionId;
        // Captures copies of the fetched values, because the device calls the handler later, from
        // the event loop.
        device.setHandler(path, [=](const auto&) {
            return status == 0 ? FakeDevice::Response::of(FakeDevice::Response::Close)
                               : FakeDevice::Response::text(status, body);
        });
        QVERIFY(device.listen());
        Run run;
        QVERIFY(login(device, run));
        QCOMPARE(errorsOf(run.events), QStringList{error});
        QCOMPARE(run.events.last(), QStringLiteral("failed"));
        // A log-off, when one is due, is the last request and is sent once. For a failure before
        // the login is accepted there must be none.
        QCOMPARE(device.paths().last() == "/PressLogOff", logsOff);
        QCOMPARE(device.count("/PressLogOff"), logsOff ? 1 : 0);
    }

    // A reply without an XML declaration counts as success. With one, the last login element
    // decides, and a missing element means refusal. A given reason replaces the general text, with
    // its entities decoded.
    void passwordReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::newRow("no XML") << QByteArray("welcome") << QString();
        QTest::newRow("success") << QByteArray("<?xml version=\"1.0\"?><a><login>success</login></a>") << QString();
        // Also shows that text in front of the XML declaration is skipped.
        QTest::newRow("last login element counts")
            << QByteArray("junk<?xml version=\"1.0\"?><a><login>success</login><login>no</login></a>")
            << "invalid username / password";
        QTest::newRow("reason given") << QByteArray("<?xml version=\"1.0\"?><a><login>fail</login><reason>"
                                                    "account &lt;b&gt;locked&lt;/b&gt;</reason></a>")
                                      << "account <b>locked</b>";
        QTest::newRow("no login element") << QByteArray("<?xml version=\"1.0\"?><a/>") << "invalid username / password";
    }

    void passwordReplies()
    {
        FakeDevice device;
        device.requireSession = false;
        QFETCH(QByteArray, reply);
        // Both login posts come to this path, so the handler has to answer the first with a
        // challenge before the reply under test can follow. The device is taken by reference and
        // is read at that time.
        device.setHandler("/UE/Login", [&device, reply](const FakeDevice::Request& r) {
            return r.form().value(QStringLiteral("c0")) == QLatin1String("0") ? challengeReply(device)
                                                                              : FakeDevice::Response::text(200, reply);
        });
        QVERIFY(device.listen());
        Run run;
        QVERIFY(login(device, run));
        QFETCH(QString, error);
        if (error.isEmpty()) {
            QCOMPARE(run.events.last(), QStringLiteral("done"));
        } else {
            QCOMPARE(errorsOf(run.events), QStringList{error});
            QCOMPARE(run.events.last(), QStringLiteral("failed"));
            // A refused password leaves no session behind, so no log-off may follow.
            QCOMPARE(device.paths().last(), QByteArray("/UE/Login"));
        }
    }

    // The elements come at two depths, in another order than usual, without an XML declaration and
    // without n. The client has to find them by name alone.
    void challengeElementsAtAnyDepth()
    {
        FakeDevice device;
        device.mode = QStringLiteral("0");
        device.setHandler("/UE/Login", [&device](const FakeDevice::Request& r) {
            if (r.form().value(QStringLiteral("c0")) == QLatin1String("0"))
                return FakeDevice::Response::text(200, "<x><y><m>0</m></y><r>R1</r><s>S1</s></x>");
            // Checks both values the client took from the reply. If either was missed, the answer
            // is an XML refusal and the run fails; "fine" has no XML and so counts as success.
            const bool ok = r.form().value(QStringLiteral("c1")) == device.expectedProof()
                            && r.form().value(QStringLiteral("s")) == QLatin1String("S1");
            return FakeDevice::Response::text(200, ok ? "fine" : "<?xml version=\"1.0\"?><login>no</login>");
        });
        device.requireSession = false;
        QVERIFY(device.listen());
        Run run;
        QVERIFY(login(device, run));
        QCOMPARE(run.events.last(), QStringLiteral("done"));
    }

    // When the status request gives no usable version, the name of the configuration file is
    // looked up in the files page. The first match is taken, so SN123 wins over SN9, and a page
    // without a match leads to the default name.
    void versionFromConfigurationFile_data()
    {
        QTest::addColumn<QByteArray>("statusInfo"); // empty: 404
        QTest::addColumn<QByteArray>("filesPage");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("status 404, numbered file")
            << QByteArray() << QByteArray("x FS/BOARD_SN123.ini FS/BOARD_SN9.ini") << "failed - error 203"
            << QByteArray("/FS/BOARD_SN123.ini");
        // The JSON itself is well formed, but a versionID that is a number is reported as invalid
        // data.
        QTest::newRow("invalid JSON, default file") << QByteArray("{\"versionID\":7}") << QByteArray("nothing")
                                                    << "failed - invalid JSON data" << QByteArray("/FS/BOARD.ini");
    }

    void versionFromConfigurationFile()
    {
        FakeDevice device;
        QFETCH(QByteArray, statusInfo);
        QFETCH(QByteArray, filesPage);
        QFETCH(QString, statusLine);
        QFETCH(QByteArray, file);
        if (!statusInfo.isEmpty()) {
            device.setHandler("/api/MVC/status/info", [=](const auto&) {
                return FakeDevice::Response::text(200, statusInfo, "application/json");
            });
        }
        device.versionId.clear();
        device.filesPage = filesPage;
        QVERIFY(device.listen());
        DeviceLogin l(&m_manager, paramsFor(device));
        Run run;
        QVERIFY(login(device, run, &l));
        // Skips the first three events, connecting, user name and password, which are the same as
        // in mainRoad.
        QCOMPARE(run.events.mid(3), (QStringList{u"p:reading device version"_s, u"p:"_s + statusLine,
                                                 u"p:getting files page"_s, u"p:downloading configuration file"_s,
                                                 u"p:version: 7.20A.204.011"_s, u"p:done"_s, u"done"_s}));
        QCOMPARE(device.paths().last(), file);
        QCOMPARE(l.version().code, 72);
        QCOMPARE(l.version().build, 204);
    }

    void configurationWithoutVersionLine()
    {
        FakeDevice device;
        device.versionId.clear();
        QVERIFY(device.listen());
        DeviceLogin first(&m_manager, paramsFor(device));
        Run run;
        QVERIFY(login(device, run, &first));
        QCOMPARE(run.events.last(), QStringLiteral("done"));

        // The file can still be fetched but no longer says a version, so the next run has nothing
        // new to parse.
        device.configFile = "; nothing about the version\n";
        // The same connection logging in again keeps what its earlier login read.
        QVERIFY(login(device, run, &first));
        QVERIFY(run.events.contains(QStringLiteral("p:version: 7.20A.204.011")));
        QCOMPARE(run.events.last(), QStringLiteral("done"));

        // Another connection learns nothing from it.
        DeviceLogin other(&m_manager, paramsFor(device));
        QVERIFY(login(device, run, &other));
        // Its version is still code 0, which is unsupported. If the earlier version were shared
        // between logins, this run would succeed.
        QCOMPARE(errorsOf(run.events), QStringList{u"unsupported device version"_s});
        QCOMPARE(run.events.last(), QStringLiteral("failed"));
        QCOMPARE(other.version().code, 0);
    }

    // The two bad certificates fail for different reasons, an unknown issuer and a name that does
    // not match. Checking only one of the two would let the other through.
    void https_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("signed by the trusted CA") << "server" << true;
        QTest::newRow("self-signed") << "selfsigned" << false;
        QTest::newRow("another name") << "wrongname" << false;
    }

    void https()
    {
        FakeDevice device;
        QFETCH(QString, certificate);
        QFETCH(bool, accepted);
        const QSslConfiguration tls = m_certs->server(certificate);
        QVERIFY(device.listen(&tls));
        Run run;
        QVERIFY(login(device, run, nullptr, true));
        if (accepted) {
            QCOMPARE(run.events.last(), QStringLiteral("done"));
            QCOMPARE(device.count("/api/MVC/status/info"), 1);
        } else {
            // Error 6 is Qt's failed TLS handshake. The run stops there, with no second attempt
            // over plain HTTP.
            QCOMPARE(run.events, (QStringList{u"p:connecting to device"_s, u"e:can't connect to the device (error 6)"_s,
                                              u"failed"_s}));
            // The handshake fails before any HTTP is sent, so no user name or password reaches a
            // server that was not verified.
            QVERIFY(device.requests().isEmpty());
        }
    }

    void abortStaysSilent()
    {
        FakeDevice device;
        device.setHandler("/", [](const auto&) { return FakeDevice::Response::of(FakeDevice::Response::Hang); });
        QVERIFY(device.listen());
        {
            auto* l = new DeviceLogin(&m_manager, paramsFor(device));
            QSignalSpy failed(l, &DeviceLogin::failed);
            QSignalSpy errors(l, &DeviceLogin::error);
            l->start();
            // Waits until the request has reached the device. An abort before that would not test
            // the dropping of a request in progress.
            QTRY_COMPARE(device.hangingRequests(), 1);
            l->abort();
            QVERIFY(!l->isRunning());
            // The device sees the connection close. Waiting for it also runs the event loop, which
            // gives a late signal the chance to arrive before the counts below are checked.
            QTRY_COMPARE(device.hangingRequests(), 0);
            QCOMPARE(failed.count(), 0);
            QCOMPARE(errors.count(), 0);
            delete l;
        }
        // Destroyed while running: the request goes too.
        auto* l = new DeviceLogin(&m_manager, paramsFor(device));
        l->start();
        QTRY_COMPARE(device.hangingRequests(), 1);
        delete l;
        QTRY_COMPARE(device.hangingRequests(), 0);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because a
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDeviceLogin)
#include "tst_devicelogin.moc"
