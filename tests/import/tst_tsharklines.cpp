/*
 * Builds a small packet capture, has the installed tshark turn it into text and loads that text,
 * so the display lines are checked against tshark's real output. The data goes from packets to a
 * capture file, to the converted file and to a Receiver that keeps the text by device address. Qt
 * Test runs initTestCase first, and the time zone, settings and home directory it sets must be in
 * place before the conversion.
 */
#include "ConversionSupport.h"
#include "ReaderSupport.h"
#include "tests/capture/PcapFiles.h"

#include "reception/capture/PcapConversion.h"
#include "reception/capture/Tshark.h"
#include "settings/Settings.h"

#include <QTemporaryDir>
#include <QTest>

#include <ctime>

// tshark's own field lines of a capture written here: syslog to port 1514 from two devices.
class TestTsharkLines final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void capturedSyslog();

private:
    QTemporaryDir m_dir;
};

void TestTsharkLines::initTestCase()
{
    // Display times are local times.
    qputenv("TZ", "UTC");
    // qputenv changes only the environment; tzset makes the C library read TZ again, so the
    // expected 13:25 is not shifted by the machine's own zone.
    tzset();
    QVERIFY(m_dir.isValid());
    Settings::initWithFile(m_dir.filePath(u"settings.ini"_qs));
    // tshark reads the user's profile: the test's own home has none.
    qputenv("HOME", m_dir.filePath(u"home"_qs).toUtf8());
    Settings* s = Settings::instance();
    s->setValue(u"Window/MultiTab"_qs, false);
    s->setValue(u"Syslog/SyslogPort"_qs, 1514);
    s->setValue(u"Syslog/SyslogTcpPort"_qs, 0);
}

void TestTsharkLines::capturedSyslog()
{
    if (Tshark::findProgram().isEmpty())
        QSKIP("tshark is not installed");
    QList<PcapFiles::Packet> packets;
    auto add = [&packets](quint32 seconds, quint32 micros, const QByteArray& source, const QByteArray& payload) {
        PcapFiles::Packet p;
        p.seconds = seconds;
        p.micros = micros;
        p.source = source;
        p.payload = payload;
        packets.append(p);
    };
    const QByteArray gw("\x0a\x01\x02\x03", 4);
    const QByteArray sbc("\x0a\x01\x02\x04", 4);
    // 1679059558 is 2023-03-17 13:25:58 UTC.
    add(1679059558, 123456, gw, "<157>[S=1] [SID=7:1:2] Incoming SIP message");
    add(1679059558, 500000, gw,
        "<157>[S=2] [SID=7:1:2] INVITE sip:1001@10.1.2.9 SIP/2.0\r\nVia: SIP/2.0/UDP 10.1.2.3:5060\r\n");
    // The second number is microseconds within the second and the display cuts it to milliseconds:
    // 7000 is shown as .007, and 123456 above as .123.
    add(1679059559, 7000, sbc, "<131>[S=3] Media port allocation failed");
    const QString capture = m_dir.filePath(u"capture.pcap"_qs);
    writeFile(capture, PcapFiles::pcap(packets));

    const PcapConversion::Result converted = PcapConversion::convert(capture);
    QCOMPARE(int(converted.status), int(PcapConversion::Status::Converted));
    Receiver receiver;
    QVERIFY(receiver.load(converted.output, Qt::BlockingQueuedConnection));
    QFile text(converted.output);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray fields = text.readAll();

    // The number in angle brackets is facility times 8 plus severity: 157 is 19 * 8 + 5,
    // local3.notice, and 131 is 16 * 8 + 3, local0.err.
    const QString notice = u"local3.notice"_qs;
    // The CRLFs in the second payload split it: what follows the first is indented by 69 blanks,
    // and the last one leaves an indented empty line.
    QCOMPARE(receiver.texts.value(u"10.1.2.3"_qs),
             row(u"03/17 13:25:58.123"_qs, u"10.1.2.3"_qs, notice, u"[S=1] [SID=7:1:2] Incoming SIP message\n"_qs)
                 + row(u"03/17 13:25:58.500"_qs, u"10.1.2.3"_qs, notice,
                       u"[S=2] [SID=7:1:2] INVITE sip:1001@10.1.2.9 SIP/2.0\n"_qs)
                 + blanks(69) + u"Via: SIP/2.0/UDP 10.1.2.3:5060\n" + blanks(69) + u"\n");
    QCOMPARE(receiver.texts.value(u"10.1.2.4"_qs), row(u"03/17 13:25:59.007"_qs, u"10.1.2.4"_qs, u"local0.err"_qs,
                                                       u"[S=3] Media port allocation failed\n"_qs));
    // Two keys mean that no line ended up under another device; on failure the converted text is
    // printed.
    QVERIFY2(receiver.texts.size() == 2, fields.constData());
}

QTEST_GUILESS_MAIN(TestTsharkLines)
#include "tst_tsharklines.moc"
