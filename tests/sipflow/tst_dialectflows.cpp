// Each dialect from file to ladder, the way a user gets there: a syslog file of SIPp calls in the
// dialect's envelope opened with File > Open in the main window (read with the default line-break
// restoration), Tools > SIP Flow Diagram on its tab, and every session drawn in turn. What tshark
// lists for the capture of the same calls is the expected result: one row per message (three for
// the recorder), its method or status, its direction, and its SDP.

#include "DialectFixture.h"
#include "FlowFixture.h"
#include "app/FileOpening.h"
#include "app/FontInstaller.h"
#include "app/MainWindow.h"
#include "settings/Settings.h"
#include "sipflow/FlowDiagram.h"
#include "sipflow/SessionTableModel.h"
#include "sipflow/ui/SipFlowDialog.h"
#include "sipflow/ui/SipFlowWidget.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"

#include "MainWindowProbe.h"
#include "ModalAnswerer.h"
#include "ScriptedPrompter.h"
#include "TestMain.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

using namespace DialectFixture;

Q_DECLARE_METATYPE(DialectFixture::Dialect)

namespace {

// One SIP packet as tshark reads it.
struct Packet
{
    bool fromPhone = false; // sent by SIPp's UAC, the phone of the logs
    QString label; // the method, or the code and the reason phrase as a status label shows them
    QString callId;
    QString fromUser, toUser;
    bool sdp = false;
};

QList<Packet> tsharkPackets(bool* ok)
{
    static const QRegularExpression status(QStringLiteral("^SIP/2\\.0 (\\d+)((?: [A-Za-z]+)*\\b)"));
    QProcess tshark;
    QStringList args{QStringLiteral("-n"),    QStringLiteral("-r"),  sippFile(QStringLiteral("calls.pcap")),
                     QStringLiteral("-Y"),    QStringLiteral("sip"), QStringLiteral("-T"),
                     QStringLiteral("fields")};
    for (const char* f :
         {"udp.srcport", "sip.Method", "sip.Status-Line", "sip.Call-ID", "sip.from.user", "sip.to.user", "sdp.version"})
        args << QStringLiteral("-e") << QString::fromLatin1(f);
    tshark.start(QStringLiteral("tshark"), args);
    *ok = tshark.waitForFinished(60000) && tshark.exitCode() == 0;
    QList<Packet> out;
    for (const QString& row : QString::fromUtf8(tshark.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = row.split(u'\t');
        if (f.size() < 7)
            continue;
        Packet p;
        p.fromPhone = f[0] == QLatin1StringView("15071");
        p.label = f[1];
        if (p.label.isEmpty()) {
            const QRegularExpressionMatch m = status.match(f[2]);
            p.label = m.captured(1) + m.captured(2);
        }
        p.callId = f[3];
        p.fromUser = f[4];
        p.toUser = f[5];
        p.sdp = !f[6].isEmpty();
        out.append(p);
    }
    return out;
}

QString rowText(const QString& label, const QString& from, const QString& to)
{
    return label + u'|' + from + u'|' + to;
}

// What one session of the dialect must draw, from tshark's packets of it: the columns (in any
// order the window turns them to) and the rows.
struct Expected
{
    QStringList columns;
    QStringList rows;
};

Expected expectedFlow(Dialect dialect, const QList<Packet>& packets, int call)
{
    const QString device = hostOf(dialect);
    Expected e;
    if (dialect == Dialect::Brevane) {
        // the recorder: the users of the call's first message name the outer columns
        const QString caller = packets.first().fromUser;
        const QString callee = packets.first().toUser;
        const QString plugIn = QStringLiteral("Front-End/BV Plug-in");
        const QString recorder = QStringLiteral("BV:CD:rec-%1").arg(call);
        e.columns = QStringList{caller, plugIn, recorder, callee};
        for (const Packet& p : packets) {
            const QString label = p.sdp ? p.label + QStringLiteral(" (SDP)") : p.label;
            const bool starts = label.startsWith(u"INVITE") || label.startsWith(u"BYE");
            bool forward = true;
            if (p.fromUser == caller && p.fromUser == callee)
                forward = true;
            else if (p.fromUser == caller)
                forward = starts;
            else if (p.fromUser == callee)
                forward = !starts;
            e.rows += forward ? QStringList{rowText(label, caller, plugIn), rowText(label, plugIn, recorder),
                                            rowText(label, plugIn, callee)}
                              : QStringList{rowText(label, callee, plugIn), rowText(label, plugIn, recorder),
                                            rowText(label, plugIn, caller)};
        }
        return e;
    }
    // The phones name their peer (Pellor) or write a peer nobody knows, which gets a letter; the
    // voice bot reports the SBC's messages with their method or status only.
    QString peer = QStringLiteral("A");
    QString role = QStringLiteral("IP Phone");
    if (dialect == Dialect::Pellor)
        peer = QStringLiteral("127.0.0.1");
    if (dialect == Dialect::Zintra) {
        peer = QStringLiteral("SBC");
        role = QStringLiteral("Device");
    }
    e.columns = QStringList{peer, device + u'/' + role};
    for (const Packet& p : packets) {
        QString label = p.label;
        if (dialect == Dialect::Zintra)
            label = label.section(u' ', 0, 0);
        else if (p.sdp)
            label += QStringLiteral(" (SDP)");
        // the voice bot stands behind the SBC: what the phone sends comes in from the SBC
        const bool outgoing = dialect == Dialect::Zintra ? !p.fromPhone : p.fromPhone;
        e.rows.append(outgoing ? rowText(label, device, peer) : rowText(label, peer, device));
    }
    return e;
}

void selectRow(SipFlowDialog* w, int row)
{
    const QModelIndex index = w->table()->model()->index(row, 0);
    w->table()->selectionModel()->select(QItemSelection(index, index),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QAction* actionNamed(QWidget* window, const QString& text)
{
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class TestDialectFlows final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void fileToLadder_data();
    void fileToLadder();

private:
    QTemporaryDir m_dir;
    QList<TraceMessage> m_messages;
    QList<Packet> m_packets;
    ScriptedPrompter m_prompts;
};

void TestDialectFlows::initTestCase()
{
    FontInstaller().install();
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        QSKIP("tshark is not installed");
    bool ok = false;
    m_packets = tsharkPackets(&ok);
    QVERIFY(ok);
    m_messages = phoneMessages();
    QCOMPARE(m_packets.size(), m_messages.size());
}

void TestDialectFlows::init()
{
    m_prompts.clear();
    Settings* s = Settings::instance();
    s->setValue(QStringLiteral("Syslog/SyslogPort"), 0);
    s->setValue(QStringLiteral("Syslog/SyslogTcpPort"), 0);
    s->setValue(QStringLiteral("Syslog/AutoStartSyslog"), false);
    s->setValue(QStringLiteral("Syslog/WriteLog"), false);
    s->setValue(QStringLiteral("Window/MultiTab"), true);
    s->setValue(QStringLiteral("Upgrade/CheckNewVersion"), false);
    s->setValue(QStringLiteral("WebConnect/AutoConnect"), false);
    s->setSplitMultiLines(1); // the default restoration of line breaks
    s->setScrollbackLines(100000);
    s->setGroupBy(2);
    s->setShowResponseNames(true);
    s->setShowCalls(QString());
}

void TestDialectFlows::fileToLadder_data()
{
    QTest::addColumn<Dialect>("dialect");
    QTest::newRow("Pellor phone") << Dialect::Pellor;
    QTest::newRow("IP phone dumps") << Dialect::IpPhone;
    QTest::newRow("Lync phone") << Dialect::LyncPhone;
    QTest::newRow("Brevane recorder") << Dialect::Brevane;
    QTest::newRow("Zintra voice bot") << Dialect::Zintra;
}

void TestDialectFlows::fileToLadder()
{
    QFETCH(Dialect, dialect);
    const QString path = m_dir.filePath(QStringLiteral("dialect-%1.log").arg(int(dialect)));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(dialectLog(dialect, m_messages).syslogText());
    }
    MainWindow window(QString(), false, false, false, nullptr, &m_prompts);
    MainWindowProbe probe(&window);
    m_prompts.answerFiles({path});
    probe.open();
    QTRY_VERIFY_WITH_TIMEOUT(!probe.reading(), 20000);
    LogViewer* viewer = probe.viewers()->findViewer(hostOf(dialect), path);
    QVERIFY(viewer);
    probe.viewers()->setCurrentViewer(viewer);

    QAction* sipFlow = actionNamed(&window, QStringLiteral("&SIP Flow Diagram"));
    QVERIFY(sipFlow);
    {
        ModalAnswerer answerer; // a tab without sessions says so in a box
        sipFlow->trigger();
        QCOMPARE(answerer.last().text, QString());
    }
    auto* flows = qobject_cast<SipFlowDialog*>(viewer->currentSipFlowDialog());
    QVERIFY(flows);
    QVERIFY(flows->isVisible());

    // The sessions tshark lists: one per call (the Pellor phone's are runs of 18 messages).
    QList<QList<Packet>> sessions;
    QStringList sids;
    if (dialect == Dialect::Pellor) {
        for (qsizetype i = 0; i < m_packets.size(); i += 18) {
            sessions.append(m_packets.mid(i, 18));
            sids.append(QStringLiteral("%1").arg(sessions.size(), 5, 10, QLatin1Char('0')));
        }
    } else {
        QStringList calls;
        for (const Packet& p : std::as_const(m_packets)) {
            qsizetype k = calls.indexOf(p.callId);
            if (k < 0) {
                k = calls.size();
                calls.append(p.callId);
                sessions.append(QList<Packet>());
                sids.append(dialect == Dialect::Zintra ? QStringLiteral("5e7a9c:1:%1").arg(k + 1) : p.callId);
            }
            sessions[k].append(p);
        }
    }
    QAbstractItemModel* table = flows->table()->model();
    QCOMPARE(table->rowCount(), sessions.size());
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString sid = table->index(row, SessionTableModel::SidColumn).data().toString();
        const qsizetype k = sids.indexOf(sid);
        QVERIFY2(k >= 0, qPrintable(sid));
        selectRow(flows, row);
        const FlowDiagram& d = flows->flow()->diagram();
        const Expected expected = expectedFlow(dialect, sessions.at(k), int(k) + 1);
        QCOMPARE(FlowFixture::namedRows(d, true), expected.rows);
        QStringList columns = FlowFixture::columns(d);
        QStringList sorted = expected.columns;
        columns.sort();
        sorted.sort();
        QCOMPARE(columns, sorted);
        QVERIFY(flows->windowTitle().contains(sid));
    }
    flows->close();
}

QUILLON_TEST_MAIN(TestDialectFlows)
#include "tst_dialectflows.moc"
