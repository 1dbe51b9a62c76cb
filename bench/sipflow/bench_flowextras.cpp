// Figures for the SIP flow window's extras: the export of a 10,000-message flow as text and as
// HTML (the messages' texts read as the window reads them), beside reading those texts alone;
// Find Next over 100,000 sessions in the window's table to a match in its last row, beside a bare
// walk over the same cells.
// Run a Release build: bench_flowextras [times the trace's two calls are repeated]   (default: 10,000 messages)

#include "FlowFixture.h"
#include "settings/Settings.h"
#include "sipflow/FindCriteria.h"
#include "sipflow/FlowExport.h"
#include "sipflow/MessageText.h"
#include "sipflow/SessionTableModel.h"
#include "sipflow/ui/FindDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Both exports run over one diagram with the same text callback that the first loop times on its
// own, so each printed ratio shows what formatting and encoding cost beyond fetching the texts.
void exportFigures(int repeats)
{
    // The two SIPp calls of a trace on one SBC leg, repeated with new session ids until 10,000 messages are drawn
    SbcFixture::Log log;
    for (int k = 0; k < repeats; ++k)
        FlowFixture::uacLeg(log, QStringLiteral("sipp/basic_uac.log"), QStringLiteral("127.0.0.1:15071"),
                            QStringLiteral("b%1").arg(k));
    const QList<SipSession> sessions = FlowFixture::scanned(log.lines());
    QList<int> all;
    for (int i = 0; i < sessions.size(); ++i)
        all.append(i);
    const QList<SessionLine> lines = collectSessionLines(sessions, all, FlowFixture::device());

    DiagramInput input;
    input.multipleSessions = true;
    FlowDiagram d;
    buildDiagram(lines, input, d);
    d.layout(7, 14);
    // The lambda holds `lines` by reference, so the list has to stay alive and unchanged until
    // both exports are done. A row's time and line number are the key by which its text is found.
    const FlowMessageText text = [&lines](const FlowMessage& row) {
        return messageText(lines, row.time, row.lineNum, false);
    };

    QElapsedTimer t;
    t.start();
    // The sizes are summed and printed, so the loop's result is used and the reads can't be
    // dropped as dead work.
    qsizetype read = 0;
    for (int i = 0; i < d.shownMessageCount(); ++i)
        read += text(d.shownMessage(i)).size();
    const double textsAlone = t.nsecsElapsed() / 1e6;
    t.restart();
    // The conversion to UTF-8 lies inside the timed span, and the MiB figure therefore counts
    // encoded bytes, not UTF-16 units.
    const QByteArray plain = flowAsText(d, text).toUtf8();
    const double plainMs = t.nsecsElapsed() / 1e6;
    t.restart();
    const QByteArray html = flowAsHtml(d, text).toUtf8();
    const double htmlMs = t.nsecsElapsed() / 1e6;
    std::printf("flow of %d messages in %d columns (%lld message lines read in %.1f ms alone):\n",
                d.shownMessageCount(), d.entityCount(), qlonglong(read), textsAlone);
    std::printf("  export as text: %.1f ms, %.1f MiB (limit 1000 ms; %.2fx reading the texts alone)\n", plainMs,
                plain.size() / 1048576.0, plainMs / textsAlone);
    std::printf("  export as HTML: %.1f ms, %.1f MiB (limit 1000 ms; %.2fx reading the texts alone)\n", htmlMs,
                html.size() / 1048576.0, htmlMs / textsAlone);
}

// Makes session i of `count`, with its fields derived from i so that a search can aim at one row.
// For i = 99999 of 100000 the id is [SID=5d3a89:0:99999], the type INVITE and the time
// 23:59:58.999.
SipSession session(int i, int count)
{
    SipSession s;
    s.sid = QStringLiteral("[SID=5d3a%1:0:%2]").arg(i % 97).arg(i);
    s.type = i % 5 == 0 ? QStringLiteral("REGISTER") : QStringLiteral("INVITE");
    // Spreads the sessions over one day in rising order. The product needs 64 bits: with 86399 as
    // factor, an int would overflow from i = 24856 on.
    const int second = int(qint64(i) * 86399 / count);
    s.time = QStringLiteral("%1:%2:%3.%4")
                 .arg(second / 3600, 2, 10, QLatin1Char('0'))
                 .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                 .arg(second % 60, 2, 10, QLatin1Char('0'))
                 .arg(i % 1000, 3, 10, QLatin1Char('0'));
    s.incomingFrom = QStringLiteral("+4930%1@pbx.example.com").arg(i, 7, 10, QLatin1Char('0'));
    s.outgoingTo = QStringLiteral("+1555%1@carrier.example.net").arg(i, 7, 10, QLatin1Char('0'));
    s.termReason = QStringLiteral("NORMAL_CALL_CLEAR");
    return s;
}

// Fills the table once, times the bare walk as the yardstick, then runs four searches that differ
// only in their criteria and must all end on the last row.
void findFigures()
{
    constexpr int Count = 100000;
    QList<SipSession> sessions;
    sessions.reserve(Count);
    for (int i = 0; i < Count; ++i)
        sessions.append(session(i, Count));
    // Copied here because the list is moved into the model below and can't be read after that.
    const QString lastFrom = sessions.last().incomingFrom;
    // Has to follow the formula in session(), less the "[SID=" and the closing bracket, so it is a
    // part of the cell's text: 5d3a89:0:99999.
    const QString lastSid = QStringLiteral("5d3a%1:0:%2").arg((Count - 1) % 97).arg(Count - 1);
    SessionTableModel model;
    model.setSessions(std::move(sessions), true);
    // as the window has it: a sort proxy sorted by "#", the table on the proxy
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QTableView table;
    table.setModel(&proxy);
    table.setSortingEnabled(true);
    table.sortByColumn(0, Qt::AscendingOrder);

    QElapsedTimer t;
    t.start();
    // Each From number holds its own index, so the walk should count exactly one hit; the count is
    // printed as a check.
    int hits = 0;
    for (int r = 0; r < proxy.rowCount(); ++r)
        hits += !table.isRowHidden(r) && proxy.index(r, SessionTableModel::FromColumn).data().toString() == lastFrom;
    const double bare = t.nsecsElapsed() / 1e6;

    const auto run = [&](const char* what, const std::function<void(FindCriteria&)>& set) {
        // The criteria are shared state, not an argument of the search. Without this reset, the
        // fields set by an earlier run would still narrow the next one.
        FindCriteria::current() = FindCriteria();
        set(FindCriteria::current());
        // The run before leaves the current index on its hit in the last row. Going back to row 0
        // makes each search cross the whole table.
        table.selectionModel()->setCurrentIndex(proxy.index(0, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QElapsedTimer timer;
        timer.start();
        findNextSession(&table, nullptr);
        const double ms = timer.nsecsElapsed() / 1e6;
        // The time counts only if the search landed on the last view row, so a miss is marked in
        // the output.
        const bool found = table.selectionModel()->currentIndex().row() == Count - 1;
        std::printf("  %s: %.1f ms%s (limit 100 ms; %.2fx the bare walk)\n", what, ms, found ? "" : ", NOT FOUND",
                    ms / bare);
    };
    std::printf("Find Next over %d sessions to the last row (a bare walk over the From cells: %.1f ms, %d hit):\n",
                Count, bare, hits);
    // The first 12 characters are the whole number, +49300099999, which no other row has.
    run("From part, any case", [&](FindCriteria& c) { c.fromText = lastFrom.left(12).toUpper(); });
    run("SID part", [&](FindCriteria& c) { c.sidText = lastSid; });
    // Session 99998 falls in second 86397, or 23:59:57, so only the last row starts in 23:59:58.
    run("start time only",
        [&](FindCriteria& c) { c.startTime = QStringLiteral("23:59:58"); }); // the last session's second
    // Only the SID and From parts single out the last row here; the type, To and reason parts also
    // fit many earlier rows.
    run("every field", [&](FindCriteria& c) {
        c.sidText = lastSid;
        c.typeText = QStringLiteral("INV");
        c.fromText = lastFrom;
        c.toText = QStringLiteral("carrier");
        c.termReasonText = QStringLiteral("NORMAL");
        c.startTime = QStringLiteral("23:00:00");
    });
}

} // namespace

int main(int argc, char** argv)
{
    // A platform set by the caller wins; unset or empty becomes offscreen. This must come before
    // QApplication, which loads the platform plugin in its constructor.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The settings live in a temporary directory that goes away at the end of main, so a run
    // doesn't depend on the user's own file.
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
    // The default is 834 repeats; at twelve messages for the two calls that makes 10,008.
    exportFigures(argc > 1 ? QByteArray(argv[1]).toInt() : 10000 / 12 + 1);
    // Brings the export figures out before the table is filled, even when stdout is a pipe and
    // fully buffered.
    std::fflush(stdout);
    findFigures();
    return 0;
}
