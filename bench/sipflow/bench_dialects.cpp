// Figures for the dialect scans: each scan over a tab of its own dialect (SIPp calls in the
// dialect's envelope, every call with its own Call-ID) beside a bare walk over the same lines; the
// doubled input (no square-time path); the whole search chain over a tab of each dialect, which
// runs the earlier scans' walks first.
// Run a Release build: bench_dialects [lines]   (default 1,000,000; twice as many follow)

#include "BareWalk.h"
#include "DialectFixture.h"
#include "settings/Settings.h"
#include "sipflow/SessionSearch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace DialectFixture;

namespace {

const char* nameOf(Dialect d)
{
    switch (d) {
    case Dialect::Pellor:
        return "Pellor phone";
    case Dialect::IpPhone:
        return "IP phone dumps";
    case Dialect::LyncPhone:
        return "Lync phone";
    case Dialect::Brevane:
        return "Brevane recorder";
    case Dialect::Zintra:
        return "Zintra voice bot";
    }
    return "";
}

// The first SIPp call, again and again, one call a second with a Call-ID of its own, until the
// dialect's log has `lines` lines.
QStringList dialectTab(Dialect d, int lines, const QList<TraceMessage>& call, int* calls)
{
    int perCall = int(dialectLog(d, call, false).lines().size());
    const int count = lines / qMax(perCall - 1, 1) + 1;
    QList<TraceMessage> messages;
    messages.reserve(count * call.size());
    for (int c = 0; c < count; ++c) {
        const QString clock = QStringLiteral("%1:%2:%3")
                                  .arg(8 + c / 3600 % 16, 2, 10, QLatin1Char('0'))
                                  .arg(c / 60 % 60, 2, 10, QLatin1Char('0'))
                                  .arg(c % 60, 2, 10, QLatin1Char('0'));
        for (TraceMessage m : call) {
            m.stamp = m.stamp.left(11) + clock + m.stamp.mid(19);
            m.bytes = 0;
            for (QString& l : m.lines) {
                if (l.startsWith(QLatin1StringView("Call-ID:")))
                    l = QStringLiteral("Call-ID: %1-bench@127.0.0.1").arg(c);
                m.bytes += int(l.size()) + 2;
            }
            messages.append(std::move(m));
        }
    }
    *calls = count;
    QStringList out = dialectLog(d, messages, false).lines();
    out.resize(lines);
    return out;
}

double scanOnce(Dialect d, const TabText& tab, qsizetype* found)
{
    QList<SipSession> sessions;
    QElapsedTimer t;
    t.start();
    scanFor(d)->scan(tab, sessions, nullptr);
    const double s = t.nsecsElapsed() / 1e9;
    *found = sessions.size();
    return s;
}

struct Figure
{
    TabText tab;
    int calls = 0;
    double floor = 0;
    double seconds = 1e9;
    qsizetype found = 0;
};

void printFigure(Dialect d, const Figure& f)
{
    const qsizetype n = f.tab.lines.size();
    std::printf("%-17s %8lld lines, %5d calls: %9.0f lines/s (%.3f s), %5lld sessions; bare walk %.0f lines/s, "
                "ratio %.0f\n",
                nameOf(d), qlonglong(n), f.calls, n / f.seconds, f.seconds, qlonglong(f.found), n / f.floor,
                f.seconds / f.floor);
}

// The scan over `lines` and over twice as many, taken in turns, the best of three each: the
// machine is shared, and turns let both sizes meet the same load.
void scanFigures(Dialect d, int lines, const QList<TraceMessage>& call)
{
    Figure one, two;
    one.tab.lines = dialectTab(d, lines, call, &one.calls);
    two.tab.lines = dialectTab(d, 2 * lines, call, &two.calls);
    qint64 sink = 0;
    one.floor = bareWalk(one.tab.lines, &sink);
    two.floor = bareWalk(two.tab.lines, &sink);
    for (int run = 0; run < 3; ++run) {
        for (Figure* f : {&one, &two})
            f->seconds = qMin(f->seconds, scanOnce(d, f->tab, &f->found));
    }
    printFigure(d, one);
    printFigure(d, two);
    std::printf("%-17s doubling: %.2fx the time\n", nameOf(d), two.seconds / one.seconds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    QList<TraceMessage> call = readTrace(sippFile(QStringLiteral("basic_uac.log")));
    call = call.mid(0, 6); // INVITE, 180, 200, ACK, BYE, 200
    if (call.size() != 6) {
        std::fprintf(stderr, "no SIPp trace at %s\n", qPrintable(sippFile(QStringLiteral("basic_uac.log"))));
        return 1;
    }

    const Dialect dialects[] = {Dialect::Pellor, Dialect::IpPhone, Dialect::LyncPhone, Dialect::Brevane,
                                Dialect::Zintra};
    std::printf("Each scan over a tab of its own dialect (at least 300,000 lines/s; doubling at most 2.3x):\n");
    for (const Dialect d : dialects)
        scanFigures(d, lines, call);

    std::printf("The whole search chain over a tab of one dialect (at most 5 s):\n");
    for (const Dialect d : dialects) {
        int calls = 0;
        TabText tab;
        tab.lines = dialectTab(d, lines, call, &calls);
        QList<SipSession> sessions;
        QElapsedTimer t;
        t.start();
        SessionSearch::run({tab}, 0, sessions);
        const double seconds = t.nsecsElapsed() / 1e9;
        std::printf("%-17s %8lld lines: %.3f s, %lld sessions\n", nameOf(d), qlonglong(tab.lines.size()), seconds,
                    qlonglong(sessions.size()));
    }
    return 0;
}
