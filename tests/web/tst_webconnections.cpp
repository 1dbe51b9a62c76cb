#include "FakeDevice.h"
#include "app/WebConnections.h"
#include "reception/web/DeviceConnector.h"
#include "settings/Settings.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Batch
{
    QString text;
    QString key;
    int lines = 0;
    int errors = 0;
    int warnings = 0;
};

} // namespace

class TestWebConnections final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FakeDevice> m_device;
    std::unique_ptr<QWidget> m_window;
    WebConnections* m_web = nullptr;
    QList<Batch> m_batches;
    QStringList m_messages;
    QStringList m_openerCalls; // the existing names each dialog was given, joined

    // A connection to the fake device, not streaming: enough for the list and its queue.
    DeviceConnector* connector(const QString& label)
    {
        auto* c = new DeviceConnector(new QNetworkAccessManager);
        c->setBaseUrl(u"http://"_s + m_device->address());
        c->setAddressLabel(label);
        c->setLogoffTimeout(300);
        return c;
    }

    // Connections the "dialog" hands out, one per connect.
    void openerGives(const QStringList& labels)
    {
        auto queue = std::make_shared<QStringList>(labels);
        m_web->setOpener([this, queue](const QString&, const QStringList& existing, QWidget*) -> DeviceConnector* {
            m_openerCalls << existing.join(u',');
            return queue->isEmpty() ? nullptr : connector(queue->takeFirst());
        });
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Batch& b : m_batches)
            out << b.text.mid(14 + 16 + 15).trimmed();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Settings::initWithFile(m_dir.filePath(u"t.ini"_s));
    }

    void init()
    {
        m_device = std::make_unique<FakeDevice>();
        m_device->requireSession = false;
        QVERIFY(m_device->listen());
        m_window = std::make_unique<QWidget>();
        m_web = new WebConnections(60000, m_window.get());
        m_web->setInformer([this](QWidget*, const QString& text) { m_messages << text; });
        connect(m_web, &WebConnections::batchReady, this,
                [this](const QString& text, const QString& key, int lines, int errors, int warnings) {
                    m_batches.append({text, key, lines, errors, warnings});
                });
        m_batches.clear();
        m_messages.clear();
        m_openerCalls.clear();
    }

    void cleanup()
    {
        m_window.reset();
        m_device.reset();
    }

    void eleventhIsRefused()
    {
        QStringList labels;
        for (int i = 1; i <= 11; ++i)
            labels << u"10.0.0.%1"_s.arg(i);
        openerGives(labels);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(m_web->connectToDevice(QString()), WebConnections::ConnectResult::Connected);
        QCOMPARE(m_web->connectToDevice(QString()), WebConnections::ConnectResult::TooMany);
        QCOMPARE(m_messages, QStringList{u"Too many Web Connections."_s});
        QCOMPARE(m_openerCalls.size(), 10);
        QCOMPARE(m_web->count(), 10);
    }

    void cancelledDialogChangesNothing()
    {
        openerGives({});
        QSignalSpy status(m_web, &WebConnections::statusChanged);
        QSignalSpy added(m_web, &WebConnections::connectionAdded);
        QCOMPARE(m_web->connectToDevice(u"10.1.2.3"_s), WebConnections::ConnectResult::Cancelled);
        QCOMPARE(m_web->count(), 0);
        QCOMPARE(status.count(), 0);
        QCOMPARE(added.count(), 0);
    }

    void statusTextAndMenuEntries()
    {
        openerGives({u"10.0.0.1"_s, u"10.0.0.2"_s});
        QSignalSpy status(m_web, &WebConnections::statusChanged);
        QSignalSpy added(m_web, &WebConnections::connectionAdded);
        QSignalSpy removed(m_web, &WebConnections::connectionRemoved);
        m_web->connectToDevice(QString());
        m_web->connectToDevice(QString());
        QCOMPARE(m_openerCalls, (QStringList{QString(), u"10.0.0.1"_s}));
        QCOMPARE(added.count(), 2);
        QCOMPARE(added.last().first().toString(), u"10.0.0.2"_s);
        QCOMPARE(status.last().first().toString(), u"10.0.0.1 (+1)"_s);
        m_web->disconnectFrom(u"10.0.0.1"_s);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().first().toString(), u"10.0.0.1"_s);
        QCOMPARE(status.last().first().toString(), u"10.0.0.2"_s);
        m_web->disconnectFrom(u"nobody"_s);
        QCOMPARE(m_web->names(), QStringList{u"10.0.0.2"_s});
        m_web->disconnectFrom(u"All"_s);
        QCOMPARE(status.last().first().toString(), QString());
        QCOMPARE(m_web->count(), 0);
    }

    void pollTakesOneBatchPerConnection()
    {
        DeviceConnector* a = connector(u"10.0.0.1"_s);
        DeviceConnector* b = connector(u"10.0.0.2"_s);
        a->addStatusLine(u"a1"_s);
        a->addStatusLine(u"a2"_s);
        b->addStatusLine(u"b1"_s);
        m_web->add(a);
        m_web->add(b);
        m_web->poll();
        QCOMPARE(texts(), (QStringList{u"a1"_s, u"b1"_s}));
        QCOMPARE(m_batches[0].key, u"10.0.0.1-web"_s);
        QCOMPARE(m_batches[1].key, u"10.0.0.2-web"_s);
        QCOMPARE(m_batches[0].lines, 1);
        QCOMPARE(m_web->pollTimer()->interval(), 0);
        m_web->poll();
        QCOMPARE(texts(), (QStringList{u"a1"_s, u"b1"_s, u"a2"_s}));
        QCOMPARE(m_web->pollTimer()->interval(), 0);
        m_web->poll();
        QCOMPARE(m_batches.size(), 3);
        QCOMPARE(m_web->pollTimer()->interval(), 60000);
        QVERIFY(m_web->pollTimer()->isActive());
    }

    void disconnectHandsOnTheLastLines()
    {
        DeviceConnector* a = connector(u"10.0.0.1"_s);
        a->addStatusLine(u"queued"_s);
        QPointer<DeviceConnector> watchA = a;
        QPointer<DeviceConnector> watchB = connector(u"10.0.0.2"_s);
        m_web->add(a);
        m_web->add(watchB);
        m_web->disconnectFrom(u"All"_s);
        QCOMPARE(texts(), (QStringList{u"queued"_s, u"disconnected by user"_s, u"disconnected by user"_s}));
        for (const Batch& b : std::as_const(m_batches))
            QCOMPARE(b.lines + b.errors + b.warnings, 0);
        QCOMPARE(m_batches.last().key, u"10.0.0.2-web"_s);
        QTRY_COMPARE(m_device->count("/PressLogOff"), 2);
        QTRY_VERIFY(watchA.isNull() && watchB.isNull());
    }

    void connectionEndingByItselfIsRemoved()
    {
        m_device->setHandler("/UE/SYSLOG", [](const auto&) { return FakeDevice::Response::text(404, "no"); });
        WebConnectionParams p;
        p.urlPrefix = u"http://"_s;
        p.address = m_device->address();
        QSignalSpy removed(m_web, &WebConnections::connectionRemoved);
        QSignalSpy status(m_web, &WebConnections::statusChanged);
        m_web->add(startDeviceConnector(new QNetworkAccessManager, p, DeviceVersion(), nullptr));
        QVERIFY(removed.wait(10000));
        QCOMPARE(removed.first().first().toString(), m_device->address());
        QCOMPARE(status.last().first().toString(), QString());
        const QStringList shown = texts();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0], u"connected to http://"_s + m_device->address());
        QCOMPARE(shown[1], u"disconnected"_s);
        QCOMPARE(m_web->count(), 0);
    }

    // Ten devices that never answer the log-off cost one time-out, not ten.
    void closeAllWaitsForAllLogoffsTogether()
    {
        m_device->setHandler("/PressLogOff", [](const auto&) { return FakeDevice::Response::of(FakeDevice::Response::Hang); });
        for (int i = 1; i <= 10; ++i)
            m_web->add(connector(u"10.0.0.%1"_s.arg(i)));
        m_web->closeAll();
        QCOMPARE(m_web->count(), 0);
        QCOMPARE(m_device->count("/PressLogOff"), 10);
        QCOMPARE(m_device->peakHangingRequests(), 10);
        QVERIFY(!m_web->pollTimer()->isActive());
        QTRY_COMPARE(m_device->hangingRequests(), 0);
        QCOMPARE(texts(), QStringList());
    }

    void defaultAddress_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("address");
        QTest::newRow("web tab") << "10.1.2.3-web" << "10.1.2.3";
        QTest::newRow("every -web goes") << "a-web-web" << "a";
        QTest::newRow("case-sensitive") << "host-WEB" << "host-WEB";
        QTest::newRow("plain") << "10.1.2.3" << "10.1.2.3";
    }

    void defaultAddress()
    {
        QFETCH(QString, device);
        QFETCH(QString, address);
        QCOMPARE(WebConnections::defaultAddress(device), address);
    }
};

QTEST_MAIN(TestWebConnections)
#include "tst_webconnections.moc"
