// Figures for the SIP session search: the SBC scan of a tab of SBC syslog with SIPp calls
// interleaved, beside a bare walk over the same lines; the doubled input (no square-time path);
// the whole scan chain over lines without SIP; the snapshot of a QTextDocument; the memory that a
// search adds beside the tab's own text.
// Run a Release build: bench_sipflow [lines]   (default 200,000; 1,000,000 and 2,000,000 follow)

#include "BareWalk.h"
#include "SbcFixture.h"
#include "settings/Settings.h"
#include "sipflow/SessionSearch.h"
#include "sipflow/parsers/SbcScan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>
#include <malloc.h>

namespace {

double allocatedMiB()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0); // heap and mmapped blocks
}

// One SIPp call as the SBC logs it on one leg: what the UAC sends comes in, what it receives goes out.
struct CallTemplate
{
    QList<SbcFixture::TraceMessage> messages;
    int linesPerCall = 0;
};

CallTemplate callTemplate()
{
    CallTemplate t;
    t.messages = SbcFixture::readTrace(QStringLiteral(QUILLON_SIPP_TRACE));
    // the first call of the trace
    const QString first = SbcFixture::callIdOf(t.messages.value(0).lines);
    QList<SbcFixture::TraceMessage> one;
    for (const SbcFixture::TraceMessage& m : std::as_const(t.messages))
        if (SbcFixture::callIdOf(m.lines) == first)
            one.append(m);
    t.messages = one;
    for (const SbcFixture::TraceMessage& m : std::as_const(t.messages))
        t.linesPerCall += 1 + int(m.lines.size());
    return t;
}

// About `lines` display lines: calls eight at a time, their messages interleaved, each call with
// its own session id and Call-ID, and a CDR line at its end.
QStringList sbcTab(int lines, const CallTemplate& call, int* calls)
{
    SbcFixture::Log log;
    const int perCall = call.linesPerCall + 1;
    const int total = qMax(1, lines / perCall);
    *calls = total;
    constexpr int Parallel = 8;
    for (int base = 0; base < total; base += Parallel) {
        const int n = qMin(Parallel, total - base);
        for (int m = 0; m < call.messages.size(); ++m) {
            for (int k = 0; k < n; ++k) {
                const int id = base + k;
                const SbcFixture::TraceMessage& msg = call.messages.at(m);
                QStringList sip = msg.lines;
                for (QString& l : sip)
                    if (l.startsWith(QLatin1String("Call-ID:")))
                        l = QStringLiteral("Call-ID: %1-bench@127.0.0.1").arg(id);
                const int secs = id / 10;
                const QString time = QStringLiteral("%1:%2:%3.%4")
                                         .arg(10 + secs / 3600, 2, 10, QLatin1Char('0'))
                                         .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                                         .arg(secs % 60, 2, 10, QLatin1Char('0'))
                                         .arg(m * 10 + k, 3, 10, QLatin1Char('0'));
                log.message(time, QStringLiteral("5d3a%1:0:%2").arg(id % 97).arg(id), msg.sent,
                            QStringLiteral("127.0.0.1:5061"), 0, sip);
            }
        }
        for (int k = 0; k < n; ++k) {
            const int id = base + k;
            log.cdr(QStringLiteral("11:00:00.000"),
                    SbcFixture::numberedCdr(39, {{1, QStringLiteral("CALL_END ")},
                                                 {2, QStringLiteral("SBC")},
                                                 {4, QStringLiteral("5d3a%1:0:%2").arg(id % 97).arg(id)},
                                                 {5, QStringLiteral("RMT")},
                                                 {16, QStringLiteral("LCL")},
                                                 {17, QStringLiteral("GWAPP_NORMAL_CALL_CLEAR")}}));
        }
    }
    return log.lines();
}

// Plain syslog lines without any SIP, of about the same length.
QStringList plainTab(int lines)
{
    QStringList out;
    out.reserve(lines);
    for (int i = 0; i < lines; ++i)
        out.append(QStringLiteral("10:%1:%2.%3  10.1.1.%4  local0.notice  [S=%5] ( lgr_psbrdex)(%6) resource %7 idle, "
                                  "board temperature normal")
                       .arg(i / 60000 % 60, 2, 10, QLatin1Char('0'))
                       .arg(i / 1000 % 60, 2, 10, QLatin1Char('0'))
                       .arg(i % 1000, 3, 10, QLatin1Char('0'))
                       .arg(i % 7)
                       .arg(i)
                       .arg(i * 7)
                       .arg(i % 311));
    return out;
}

qint64 textBytes(const QStringList& lines)
{
    qint64 n = 0;
    for (const QString& l : lines)
        n += l.size();
    return n * 2;
}

double sbcScan(const QStringList& lines, qsizetype* found)
{
    TabText tab;
    tab.lines = lines;
    QList<SipSession> sessions;
    QElapsedTimer t;
    t.start();
    SbcScan().scan(tab, sessions, nullptr);
    const double s = t.nsecsElapsed() / 1e9;
    *found = sessions.size();
    return s;
}

void scanFigures(int lines, const CallTemplate& call, double* seconds)
{
    int calls = 0;
    const QStringList tab = sbcTab(lines, call, &calls);
    qint64 sink = 0;
    const double floor = bareWalk(tab, &sink);
    qsizetype found = 0;
    // the better of two runs: the first one also pays for fresh pages
    *seconds = qMin(sbcScan(tab, &found), sbcScan(tab, &found));
    std::printf("SBC scan, %lld lines, %d calls: %.0f lines/s (%.3f s), %lld sessions; bare walk %.0f lines/s; "
                "ratio %.1f\n",
                qlonglong(tab.size()), calls, tab.size() / *seconds, *seconds, qlonglong(found), tab.size() / floor,
                *seconds / floor);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 200000;
    const CallTemplate call = callTemplate();
    if (call.messages.isEmpty()) {
        std::fprintf(stderr, "no SIPp trace at %s\n", QUILLON_SIPP_TRACE);
        return 1;
    }

    double small = 0, million = 0, doubled = 0;
    scanFigures(lines, call, &small);
    scanFigures(1000000, call, &million);
    scanFigures(2000000, call, &doubled);
    std::printf("doubling 1,000,000 -> 2,000,000 lines: %.2fx the time (at most 2.3x)\n", doubled / million);

    {
        const QStringList plain = plainTab(1000000);
        TabText tab;
        tab.lines = plain;
        QList<SipSession> sessions;
        QElapsedTimer t;
        t.start();
        SessionSearch::run({tab}, 0, sessions);
        std::printf("whole chain, 1,000,000 lines without SIP: %.3f s (at most 3 s), %lld sessions\n",
                    t.nsecsElapsed() / 1e9, qlonglong(sessions.size()));
    }

    {
        int calls = 0;
        QStringList source = sbcTab(1000000, call, &calls);
        const qint64 bytes = textBytes(source);
        QString joined = source.join(u'\n');
        source.clear();
        const double empty = allocatedMiB() - double(joined.capacity()) * 2 / (1024.0 * 1024.0);
        QTextDocument doc;
        doc.setPlainText(joined);
        joined = QString();
        const double before = allocatedMiB();
        const double document = before - empty;
        QElapsedTimer t;
        t.start();
        TabText tab;
        tab.lines.reserve(doc.blockCount());
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            tab.lines.append(b.text());
        const double snapshot = t.nsecsElapsed() / 1e9;
        QList<SipSession> sessions;
        SbcScan().scan(tab, sessions, nullptr);
        const double withSnapshot = allocatedMiB() - before;
        tab = TabText();
        const double kept = allocatedMiB() - before;
        const double text = double(bytes) / (1024.0 * 1024.0);
        std::printf("snapshot of a 1,000,000-block document: %.3f s\n", snapshot);
        std::printf("memory a search adds, 1,000,000 lines (text %.1f MiB): %.1f MiB during (%.2fx), "
                    "%.1f MiB kept by %lld sessions (%.2fx; at most 1.5x)\n",
                    text, withSnapshot, withSnapshot / text, kept, qlonglong(sessions.size()), kept / text);
        std::printf("the same beside the whole document (%.1f MiB): %.2fx during, %.2fx kept\n", document,
                    withSnapshot / document, kept / document);
    }
    return 0;
}
