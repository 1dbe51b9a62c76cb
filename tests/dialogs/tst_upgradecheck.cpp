/*
 * Tests how UpgradeCheck asks a server for the current version and what it makes of the answer,
 * with a small HTTP server on the local machine, and then the message box that tells the user.
 * Constructing an UpgradeCheck already starts the request, so the server and its reply are
 * prepared first, and the signal spy is attached before the event loop runs again. runCheck then
 * waits until the reply object is gone. The date and hour of the last check are kept in the shared
 * store and suppress further requests, so init clears it between tests.
 */
#include "dialogs/UpdateNotice.h"
#include "dialogs/UpgradeCheck.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>

// A small HTTP responder on 127.0.0.1 that answers every request with one prepared reply.
class VersionServer final : public QObject
{
    Q_OBJECT
public:
    QByteArray reply; // the whole HTTP response; empty: accept and never answer
    QStringList requests; // request lines seen

    // Port 0 lets the system pick a free one, so runs side by side do not collide. base()
    // therefore gives a usable address just after this has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/install/quillon").arg(m_server.serverPort())); }

    // The length is counted from the body, for example 18 for "VERSION_LINUX 2.34", so the client
    // can tell a complete answer. "Connection: close" matches onData, which hangs up after one
    // reply.
    static QByteArray ok(const QByteArray& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
               + "\r\nConnection: close\r\n\r\n" + body;
    }

    VersionServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the loop runs
            // until none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // TCP may deliver a request in pieces, so the bytes are collected until the blank line that
    // ends the headers. Answering earlier could close the connection on a half-sent request.
    void onData(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        requests.append(QString::fromLatin1(buffer.left(buffer.indexOf("\r\n"))));
        // The request has been recorded, but the connection stays open without an answer, which is
        // what the timeout test needs.
        if (reply.isEmpty())
            return;
        socket->write(reply);
        // Closes after the written bytes have been sent, so the reply is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    // Bytes received so far by connection, which keeps simultaneous requests apart.
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

class TestUpgradeCheck final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static Settings* store() { return Settings::instance(); }

    // Runs one check against the server and waits until its answer has been handled.
    static void runCheck(UpgradeCheck& check)
    {
        // The search also covers grandchildren, so the reply is found under the network manager.
        // It is null when the check decided not to ask.
        auto* reply = check.findChild<QNetworkReply*>();
        QVERIFY(reply);
        // Waits for destruction instead of finished, because at finished the handler may not have
        // run yet. The limit is 10 seconds.
        QSignalSpy gone(reply, &QObject::destroyed);
        QVERIFY(gone.wait(10000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Settings::initWithFile(m_dir.filePath(QStringLiteral("upgrade.ini")));
    }

    // Also forgets the date and hour of the last check; otherwise the second row of a test would
    // send no request.
    void init() { store()->clear(); }

    // The installed version is 2.33, and both parts are compared as whole numbers: in 2.4 the
    // minor 4 is below 33, while 40 in 2.40 is above it. The huge major does not fit an int and
    // must not be taken for an upgrade. The zeros in rows without an upgrade are not compared.
    void versionInReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::newRow("same") << QByteArray("VERSION_LINUX 2.33\n") << false << 0 << 0;
        QTest::newRow("next minor") << QByteArray("VERSION_LINUX 2.34\n") << true << 2 << 34;
        QTest::newRow("next major") << QByteArray("VERSION_WINDOWS 9.1\nVERSION_LINUX   3.0\n") << true << 3 << 0;
        QTest::newRow("2.4 is older") << QByteArray("VERSION_LINUX 2.4") << false << 0 << 0;
        QTest::newRow("2.40 is newer") << QByteArray("VERSION_LINUX\t2.40") << true << 2 << 40;
        QTest::newRow("no blank") << QByteArray("VERSION_LINUX2.40") << false << 0 << 0;
        QTest::newRow("first line counts") << QByteArray("VERSION_LINUX 2.30\nVERSION_LINUX 5.0\n") << false << 0 << 0;
        QTest::newRow("older major") << QByteArray("VERSION_LINUX 1.99") << false << 0 << 0;
        QTest::newRow("no marker") << QByteArray("<html>maintenance</html>") << false << 0 << 0;
        QTest::newRow("huge number") << QByteArray("VERSION_LINUX 99999999999.1") << false << 0 << 0;
    }

    void versionInReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, newer);
        QFETCH(int, major);
        QFETCH(int, minor);
        VersionServer server;
        QVERIFY(server.listen());
        server.reply = VersionServer::ok(body);
        UpgradeCheck check(server.base(), nullptr);
        // Attached after the request has started, but the answer cannot be handled before runCheck
        // lets the event loop run, so no signal is missed.
        QSignalSpy available(&check, &UpgradeCheck::upgradeAvailable);
        runCheck(check);
        // Compares the whole list, so a second request or a different path fails the test.
        QCOMPARE(server.requests, QStringList{QStringLiteral("GET /install/quillon/info.txt HTTP/1.1")});
        QCOMPARE(available.size(), newer ? 1 : 0);
        if (newer) {
            QCOMPARE(available.at(0).at(0).toInt(), major);
            QCOMPARE(available.at(0).at(1).toInt(), minor);
        }
    }

    void badRepliesAreSilent_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // The text names 9.9, which would count as newer, so silence proves that the reply was
        // refused for its size. The body is 18 + 71680 = 71698 bytes.
        const QByteArray big = "VERSION_LINUX 9.9\n" + QByteArray(70 * 1024, 'x');
        QTest::newRow("oversized with length") << VersionServer::ok(big);
        // Without a length the client learns the size just as the data arrives, so checking the
        // header alone would not stop this one.
        QTest::newRow("oversized without length") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
        QTest::newRow("http error") << QByteArray(
            "HTTP/1.1 404 Not Found\r\nContent-Length: 18\r\nConnection: close\r\n\r\n"
            "VERSION_LINUX 9.9\n");
        QTest::newRow("garbage") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n");
    }

    void badRepliesAreSilent()
    {
        QFETCH(QByteArray, reply);
        VersionServer server;
        QVERIFY(server.listen());
        server.reply = reply;
        UpgradeCheck check(server.base(), nullptr);
        QSignalSpy available(&check, &UpgradeCheck::upgradeAvailable);
        runCheck(check);
        QCOMPARE(available.size(), 0);
    }

    void silentServerTimesOut()
    {
        VersionServer server;
        QVERIFY(server.listen());
        // The server never answers, so the reply can go away just because the check gives up. The
        // last argument, 300, has to bring that about well within the 10 seconds of runCheck.
        UpgradeCheck check(server.base(), nullptr, 300);
        QSignalSpy available(&check, &UpgradeCheck::upgradeAvailable);
        runCheck(check);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(available.size(), 0);
    }

    // Three checks in a row: the first asks and records the time, the second is held back, and the
    // third asks again once the stored hour differs.
    void oncePerClockHour()
    {
        VersionServer server;
        QVERIFY(server.listen());
        server.reply = VersionServer::ok("VERSION_LINUX 2.34");
        {
            UpgradeCheck first(server.base(), nullptr);
            runCheck(first);
        }
        QCOMPARE(store()->lastCheckDate(), QDate::currentDate().toString(Qt::TextDate));
        QCOMPARE(store()->lastCheckTime(), QTime::currentTime().hour());
        UpgradeCheck second(server.base(), nullptr);
        // No network manager means that no request was even begun, so there is nothing to wait
        // for.
        QVERIFY(!second.findChild<QNetworkAccessManager*>());
        QCOMPARE(server.requests.size(), 1);

        // Another hour (or day) opens the gate again.
        store()->setLastCheckTime((QTime::currentTime().hour() + 1) % 24);
        // The stored hour is now one ahead, with 23 wrapping round to 0, so it is a valid hour
        // that differs from the present one.
        UpgradeCheck third(server.base(), nullptr);
        runCheck(third);
        QCOMPARE(server.requests.size(), 2);
    }

    // The stored date and hour must stay as they were: a disabled check is not allowed to count as
    // one that was made.
    void disabledUpgradeAsksNothing()
    {
        store()->setValue(QStringLiteral("Upgrade/UpgradeEnabled"), false);
        store()->setLastCheckDate(QStringLiteral("Mon Jan 1 2024"));
        store()->setLastCheckTime(3);
        VersionServer server;
        QVERIFY(server.listen());
        UpgradeCheck check(server.base(), nullptr);
        QVERIFY(!check.findChild<QNetworkAccessManager*>());
        QCOMPARE(store()->lastCheckDate(), QStringLiteral("Mon Jan 1 2024"));
        QCOMPARE(store()->lastCheckTime(), 3);
        // Gives a stray request time to reach the server, since its absence has no signal to wait
        // for.
        QTest::qWait(50);
        QVERIFY(server.requests.isEmpty());
    }

    void unreachableServerIsSilentAndNotRetried()
    {
        // Listening and then destroying the server yields a port that was free a moment ago, so a
        // connection to it should be refused quickly.
        QUrl base;
        {
            VersionServer closed;
            QVERIFY(closed.listen());
            base = closed.base();
        }
        UpgradeCheck check(base, nullptr);
        QSignalSpy available(&check, &UpgradeCheck::upgradeAvailable);
        runCheck(check);
        QCOMPARE(available.size(), 0);
        // The attempt is recorded although it failed, which is why the second check below stays
        // quiet within the same hour.
        QVERIFY(!store()->lastCheckDate().isEmpty());
        UpgradeCheck again(base, nullptr);
        QVERIFY(!again.findChild<QNetworkAccessManager*>());
    }

    void defaultEndpointAsksNoThirdParty()
    {
        const QUrl base = UpdateServer::endpointBase();
        QCOMPARE(base.scheme(), QStringLiteral("http"));
        QCOMPARE(base.host(), QLatin1String(UpdateServer::Host));
        QCOMPARE(base.path(), QStringLiteral("/install/quillon"));
        // Names the project does not own stay under the reserved ".invalid", which never resolves.
        QVERIFY2(base.host().endsWith(QLatin1String(".invalid")), qPrintable(base.host()));
        const QUrl page(QLatin1String(UpdateServer::DownloadPage));
        QVERIFY2(page.host().endsWith(QLatin1String(".invalid")), qPrintable(page.host()));

        // Uses the built-in address. A ".invalid" host cannot be resolved, so the request must end
        // in an error without reaching a server.
        UpgradeCheck check;
        QSignalSpy available(&check, &UpgradeCheck::upgradeAvailable);
        auto* reply = check.findChild<QNetworkReply*>();
        QVERIFY(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(30000));
        QVERIFY(reply->error() != QNetworkReply::NoError);
        // Lets queued handlers run first, so that a signal sent late would still be counted.
        QCoreApplication::processEvents();
        QCOMPARE(available.size(), 0);
    }

    void notice()
    {
        QString title;
        QString text;
        QString informative;
        QStringList buttons;
        // Queued before the notice opens, because showUpdateNotice blocks in the box's own event
        // loop, where this timer then fires. The results are copied out, as the box may be gone
        // afterwards.
        QTimer::singleShot(0, qApp, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            informative = box->informativeText();
            for (QAbstractButton* b : box->buttons())
                buttons.append(b->text() + QLatin1Char('/') + QString::number(box->buttonRole(b)));
            QCOMPARE(box->icon(), QMessageBox::Information);
            // Closes the box so that showUpdateNotice can return; without the click the test would
            // hang.
            box->buttons().constFirst()->click();
        });
        showUpdateNotice(3, 7, nullptr);
        QCOMPARE(title, QStringLiteral("Update"));
        QCOMPARE(text, QStringLiteral("An update to Quillon is available."));
        QCOMPARE(informative, QLatin1String("Installed version: 2.33 <br>New version: 3.7<br><br>Click <a href=\"")
                                  + QLatin1String(UpdateServer::DownloadPage)
                                  + QLatin1String("\">here</a> for details and download link."));
        // Text and role are joined into one string, so this checks the caption, the role and that
        // there is a single button.
        QCOMPARE(buttons, QStringList{QStringLiteral("&Close/%1").arg(int(QMessageBox::AcceptRole))});
        QVERIFY(QLatin1String(UpdateServer::DownloadPage).startsWith(QLatin1String("https://")));
    }
};

// Provides the application object needed by the message box; the moc include must follow both
// Q_OBJECT classes defined above.
QTEST_MAIN(TestUpgradeCheck)
#include "tst_upgradecheck.moc"
