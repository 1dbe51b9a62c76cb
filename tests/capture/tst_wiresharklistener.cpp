/*
 * Checks what WiresharkListener makes of tshark's output, in two ways. Some tests start a shell
 * script in place of tshark and follow the signals through start, silence, failure and stop; the
 * others pass prepared bytes to readFrom() on the test's own thread, which makes block and flush
 * sizes predictable. A Recorder is attached in both cases and collects text per device, counts and
 * the order of the signals. init() sets the same settings before each test, as the expected
 * columns and keys depend on them.
 */
#include "StandIn.h"

#include "reception/capture/WiresharkListener.h"
#include "settings/Settings.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Everything a listener handed over, in order of arrival.
class Recorder final : public QObject
{
public:
    QStringList events;
    // Text per device, keyed by the source address; several handovers for one device are appended.
    QHash<QString, QString> texts;
    // Line count of each readLines signal, which shows where the listener handed over.
    QList<int> flushes;
    int lines = 0;
    int errors = 0;
    int warnings = 0;
    int errorSignals = 0;
    QString reason;

    // The recorder is the context object of each connection, so signals sent from another thread
    // are queued and run on the recorder's thread. Tests that start a program therefore need a
    // running event loop to see them.
    void attach(WiresharkListener* l)
    {
        connect(l, &WiresharkListener::readData, this, [this](QString* text, const QString& key) {
            texts[key] += *text;
            events << QStringLiteral("data ") + key;
            // The text comes as a bare pointer and the receiver has to free it, so only one
            // recorder may be attached to a listener.
            delete text;
        });
        connect(l, &WiresharkListener::readLines, this, [this](int n, int e, int w) {
            flushes << n;
            lines += n;
            errors += e;
            warnings += w;
            events << QStringLiteral("lines %1").arg(n);
        });
        connect(l, &WiresharkListener::started, this, [this] { events << QStringLiteral("started"); });
        connect(l, &WiresharkListener::error, this, [this](const QString& r) {
            ++errorSignals;
            reason = r;
            events << QStringLiteral("error");
        });
    }
    // What a listener makes of `data` as tshark's output, read on this thread.
    void read(QByteArray data)
    {
        // QBuffer works on the byte array it is given without copying it, so `data` has to live
        // until readFrom() returns.
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        WiresharkListener listener;
        attach(&listener);
        // The listener is not started; the signals arrive as direct calls, and everything is
        // recorded when this returns.
        listener.readFrom(&buffer);
    }
    // QHash has no fixed order, so the result only suits checks for whether some text occurs.
    QString all() const
    {
        QString s;
        for (const QString& t : texts)
            s += t;
        return s;
    }
};

QByteArray fieldLine(int n, const char* source = "10.1.2.3", int facility = 16, int level = 6)
{
    return QByteArray::number(1700000000 + n) + ".123456789 " + source + ' ' + QByteArray::number(facility) + ' '
           + QByteArray::number(level) + " [S=" + QByteArray::number(n) + "] message " + QByteArray::number(n) + '\n';
}

} // namespace

class TestWiresharkListener final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void lifeCycle();
    void stopWhileSilent();
    void programThatDoesNotStart();
    void handsOverEvery5000Lines();
    void decoding_data();
    void decoding();
    void longLineInPieces();

private:
    QTemporaryDir m_dir;
};

void TestWiresharkListener::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Settings::initWithFile(m_dir.filePath(QStringLiteral("t.ini")));
}

// Runs before each test. With several tabs the text is keyed by device, and without the date the
// header before the message is 14 + 10 + 15 = 39 characters wide.
void TestWiresharkListener::init()
{
    Settings::instance()->setMultiTab(true);
    Settings::instance()->setUseDate(false);
}

void TestWiresharkListener::lifeCycle()
{
    // tshark's banners and failure go to standard error; standard output carries one stray line
    // before the first packet. The script waits for the test between its two bursts.
    const QString go = m_dir.filePath(QStringLiteral("go"));
    const QByteArray script = "echo 'Running as user \"root\" and group \"root\". This could be dangerous.' >&2\n"
                              "echo \"Capturing on 'lo'\" >&2\n"
                              "echo 'stray text'\n"
                              "printf '%s\\n' '"
                              + fieldLine(1, "10.1.2.3", 16, 3).trimmed() + "' '"
                              + fieldLine(2, "10.1.2.4,10.9.9.9", 19, 4).trimmed() + "'\n" + "while [ ! -e '"
                              + go.toUtf8() + "' ]; do sleep 0.05; done\n" + "printf '%s\\n' '" + fieldLine(3).trimmed()
                              + "' 'Capturing on: not a field line'\n"
                              + "echo 'tshark: The capture session could not be initiated.' >&2\nexit 1";
    const QString program = writeStandIn(m_dir.filePath(QStringLiteral("life")), script);

    WiresharkListener listener;
    Recorder r;
    r.attach(&listener);
    listener.start(program, {QStringLiteral("-l")});

    // The first burst is handed over while tshark is silent, before it ends.
    QTRY_COMPARE(r.lines, 2);
    QCOMPARE(r.events.first(), QStringLiteral("started"));
    QVERIFY(listener.isRunning());
    QCOMPARE(r.errors, 1);
    QCOMPARE(r.warnings, 1);
    QCOMPARE(r.texts.keys().size(), 2);
    QVERIFY(r.texts.value(QStringLiteral("10.1.2.3")).contains(QLatin1StringView("local0.err     [S=1] message 1\n")));
    // The second packet names two sources and is filed under the first. Facility 19 is local3 and
    // level 4 is a warning.
    QVERIFY(r.texts.value(QStringLiteral("10.1.2.4")).contains(QLatin1StringView("local3.warning [S=2] message 2\n")));

    // The temporary QFile creates the file and closes it at the end of the statement.
    QFile(go).open(QIODevice::WriteOnly);
    QTRY_COMPARE(r.errorSignals, 1);
    // The error signal can arrive before the listener has finished, so this waits separately.
    QTRY_VERIFY(listener.isFinished());
    // The second burst adds the third packet and the line that continues it, 2 + 2 = 4.
    QCOMPARE(r.lines, 4);
    // The error comes after the last text, so a receiver has the complete output when it learns of
    // the failure.
    QCOMPARE(r.events.last(), QStringLiteral("error"));
    // A line that is not a field line continues the last device's message.
    QVERIFY(r.texts.value(QStringLiteral("10.1.2.3"))
                .endsWith(QLatin1StringView("message 3\n") + QString(39 + 6, u' ')
                          + QLatin1StringView("Capturing on: not a field line\n")));
    QVERIFY(!r.all().contains(QLatin1StringView("stray text")));
    QVERIFY(!r.all().contains(QLatin1StringView("Running as user")));
    QVERIFY(r.reason.contains(QLatin1StringView("could not be initiated")));
    QVERIFY(r.reason.contains(QLatin1StringView("exit code 1")));
    QVERIFY(!r.reason.contains(QLatin1StringView("Running as user")));
    QVERIFY(!listener.isRunning());
    // Gives a second error signal time to arrive before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(r.errorSignals, 1);
}

// The program prints one packet and then sleeps far longer than the test runs, so stop() has to
// end the wait for output. The listener must have finished when stop() returns, which is why no
// QTRY is used after it.
void TestWiresharkListener::stopWhileSilent()
{
    const QString program = writeStandIn(m_dir.filePath(QStringLiteral("silent")),
                                         "printf '%s\\n' '" + fieldLine(1).trimmed() + "'\nexec sleep 60");
    WiresharkListener listener;
    Recorder r;
    r.attach(&listener);
    listener.start(program, {});
    QTRY_COMPARE(r.lines, 1);
    QVERIFY(listener.isRunning());

    listener.stop();
    QVERIFY(listener.isFinished());
    QVERIFY(!listener.isRunning());
    QVERIFY(listener.isStopping());
    QTest::qWait(50);
    // Ending the program on request is not a failure, so no error is reported.
    QCOMPARE(r.errorSignals, 0);
}

void TestWiresharkListener::programThatDoesNotStart()
{
    WiresharkListener listener;
    Recorder r;
    r.attach(&listener);
    listener.start(m_dir.filePath(QStringLiteral("missing/tshark")), {});
    QTRY_COMPARE(r.errorSignals, 1);
    // A program that cannot be run yields the error alone, without "started" before it.
    QCOMPARE(r.events, QStringList{QStringLiteral("error")});
    QVERIFY(!r.reason.isEmpty());
}

// The 12000 lines are handed over as 5000, 5000 and the remaining 2000 at the end of the input.
void TestWiresharkListener::handsOverEvery5000Lines()
{
    QByteArray data;
    for (int i = 0; i < 12000; ++i)
        data += fieldLine(i, i % 2 ? "10.0.0.1" : "10.0.0.2");
    Recorder r;
    r.read(data);
    QCOMPARE(r.flushes, QList<int>({5000, 5000, 2000}));
    // The two devices' texts may come in either order, so these events are compared with
    // themselves; what counts is that exactly two precede the "lines" event.
    QCOMPARE(r.events.mid(0, 3), QStringList({r.events.at(0), r.events.at(1), QStringLiteral("lines 5000")}));
    QCOMPARE(r.texts.value(QStringLiteral("10.0.0.1")).count(u'\n'), 6000);
    QCOMPARE(r.texts.value(QStringLiteral("10.0.0.2")).count(u'\n'), 6000);
    QCOMPARE(r.errorSignals, 0);
}

void TestWiresharkListener::decoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");

    const QString text = QStringLiteral("Grüße – 日本");
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QString line = QString::fromUtf8(fieldLine(1).replace("message 1", text.toUtf8()));
    QTest::newRow("utf-16 with a byte-order mark") << QByteArray(utf16.encode(line + line)) << text;

    // A character split between two reads of 16384 bytes is decoded whole.
    QByteArray split;
    // Filler from another device, so it stays out of the text that is checked. A line has 51
    // bytes, so the loop ends with at least 150 bytes free, enough for the 50 of `last` and some
    // padding.
    while (split.size() < WiresharkListener::ChunkSize - 200)
        split += fieldLine(0, "10.9.9.9");
    QByteArray last = fieldLine(1);
    // Without its line break the line goes on into the padding, which becomes part of the message.
    last.chop(1);
    // Pads to one byte short of the read size. The two bytes of "é" then fall on either side of
    // the boundary, the first as the last byte of one read and the second as the first of the
    // next.
    split += last + QByteArray(WiresharkListener::ChunkSize - 1 - split.size() - last.size(), 'x');
    split += "é\r\n" + fieldLine(2);
    QTest::newRow("utf-8 across reads") << split << QStringLiteral("xé");
}

void TestWiresharkListener::decoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    Recorder r;
    r.read(data);
    QCOMPARE(r.texts.value(QStringLiteral("10.1.2.3")).count(u'\n'), 2);
    const QString all = r.texts.value(QStringLiteral("10.1.2.3"));
    QVERIFY2(all.contains(message + u'\n'), qPrintable(all.right(100)));
    // Neither the carriage return of a CRLF ending nor the byte-order mark may reach the display
    // text.
    QVERIFY(!all.contains(u'\r'));
    QVERIFY(!all.contains(QChar(0xFEFF)));
}

// A line of 40000 characters is longer than one read, so it is handed on in pieces instead of
// being held until its end.
void TestWiresharkListener::longLineInPieces()
{
    QByteArray data = fieldLine(1);
    data.chop(1);
    data += QByteArray(40000, 'x') + '\n' + fieldLine(2);
    Recorder r;
    r.read(data);
    const QString all = r.texts.value(QStringLiteral("10.1.2.3"));
    // The fixed text has no 'x' in it, so this count shows that nothing was lost or doubled where
    // the pieces meet.
    QCOMPARE(all.count(u'x'), 40000);
    // At least three pieces of the long line and the packet after it.
    QVERIFY(r.lines >= 4);
    QVERIFY(all.endsWith(QLatin1StringView("message 2\n")));
    // The 64 leaves room for what the formatter puts in front, which is 39 + 6 = 45 characters
    // here.
    for (QStringView line : QStringView(all).split(u'\n'))
        QVERIFY(line.size() <= WiresharkListener::ChunkSize + WiresharkListener::LinePiece + 64);
}

QTEST_GUILESS_MAIN(TestWiresharkListener)
#include "tst_wiresharklistener.moc"
