// Figures for the SIP flow window: building the diagram of a selection of 20,000 messages; one
// paint of the visible page of a diagram of 1,000, 10,000 and 100,000 rows; a click on a row
// until the message pane shows it and the tab has moved to its line.
// Run a Release build: bench_sipflow_window [build] [paint] [click]

#include "SbcFixture.h"
#include "app/FontInstaller.h"
#include "settings/Settings.h"
#include "sipflow/DiagramBuilder.h"
#include "sipflow/FlowDiagram.h"
#include "sipflow/SessionLines.h"
#include "sipflow/parsers/SbcScan.h"
#include "sipflow/ui/SipFlowDialog.h"
#include "sipflow/ui/SipFlowLauncher.h"
#include "sipflow/ui/SipFlowWidget.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"
#include "views/TabWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <cstdio>

namespace {

// `calls` SIPp calls (six messages each) on one SBC leg, eight at a time, each with its own
// session id and Call-ID.
QString sbcLog(int calls)
{
    // value(0) gives an empty message when the trace has none, where at(0) would assert. The call
    // then stays empty and the log gets no messages.
    const QList<SbcFixture::TraceMessage> trace = SbcFixture::readTrace(QStringLiteral(QUILLON_SIPP_TRACE));
    const QString firstCall = SbcFixture::callIdOf(trace.value(0).lines);
    // Only the messages with the first message's Call-ID are kept, so one call serves as the
    // pattern for all the others.
    QList<SbcFixture::TraceMessage> call;
    for (const SbcFixture::TraceMessage& m : trace)
        if (SbcFixture::callIdOf(m.lines) == firstCall)
            call.append(m);
    SbcFixture::Log log;
    constexpr int Parallel = 8;
    // The step loop lies outside the call loop, so the log holds the first message of all eight
    // calls, then the second of all eight, and so on. The last batch may be shorter.
    for (int base = 0; base < calls; base += Parallel) {
        for (int step = 0; step < call.size(); ++step) {
            for (int k = base; k < std::min(calls, base + Parallel); ++k) {
                // Each batch takes two seconds, with steps 0 to 2 in the first and 3 to 5 in the
                // next, so the stamps rise through the whole log. Call 17 at step 4 gets second 2
                // * 2 + 1 = 5 and 4 * 100 + 1 milliseconds: 10:00:05.401.
                const int second = k / Parallel * 2 + step / 3;
                const QString time = QStringLiteral("%1:%2:%3.%4")
                                         .arg(10 + second / 3600, 2, 10, QLatin1Char('0'))
                                         .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                                         .arg(second % 60, 2, 10, QLatin1Char('0'))
                                         .arg(step * 100 + k % Parallel, 3, 10, QLatin1Char('0'));
                QStringList lines = call.at(step).lines;
                // The old Call-ID is replaced wherever it occurs in the message, not just in its
                // own header, so no line still ties the copy to the first call.
                for (QString& l : lines)
                    l.replace(firstCall, QStringLiteral("call-%1@bench").arg(k));
                log.message(time, QStringLiteral("be:%1").arg(k), call.at(step).sent, QStringLiteral("127.0.0.1:15071"),
                            0, lines);
            }
        }
    }
    return log.text();
}

// Times the three stages from found sessions to a laid-out diagram separately, then adds them up
// for the limit. Making the log and scanning it happen before the timer starts.
void buildFigures()
{
    // 3334 calls of six messages make 20,004, just over the target.
    const int calls = 20000 / 6 + 1;
    const QString text = sbcLog(calls);
    const TabText tab = TabText::fromText(text);
    QList<SipSession> sessions;
    SbcScan().scan(tab, sessions, nullptr);
    QList<int> all;
    for (int i = 0; i < sessions.size(); ++i)
        all.append(i);
    // Answers the same address for any viewer, so looking up a device name adds next to nothing to
    // the collect time.
    const DeviceNameOf device = [](const ViewerRef&) { return QStringLiteral("10.1.1.1"); };

    QElapsedTimer t;
    t.start();
    bool allUnknown = false;
    const QList<SessionLine> lines = collectSessionLines(sessions, all, device, &allUnknown);
    const qint64 collected = t.nsecsElapsed();
    DiagramInput input;
    input.multipleSessions = true;
    FlowDiagram d;
    // Restarted after the empty diagram is set up, so that only the build itself is counted.
    t.restart();
    buildDiagram(lines, input, d);
    const qint64 built = t.nsecsElapsed();
    t.restart();
    d.layout(7, 14);
    const qint64 laidOut = t.nsecsElapsed();
    std::printf("diagram of %d sessions, %d messages (%lld lines): collect %.1f ms, build %.1f ms, layout %.1f ms, "
                "total %.1f ms (limit 1000 ms)\n",
                int(sessions.size()), d.shownMessageCount(), qlonglong(lines.size()), collected / 1e6, built / 1e6,
                laidOut / 1e6, (collected + built + laidOut) / 1e6);
}

// Fills the widget's diagram directly, without a log or a scan, so that only the row count changes
// between the three figures. If paint time depends on the visible page alone, the three come out
// about equal.
void paintFigures()
{
    for (const int rows : {1000, 10000, 100000}) {
        QWidget host;
        // The host owns the widget and frees it at the end of each round, so every size starts
        // with a new diagram.
        auto* w = new SipFlowWidget(&host);
        // This must be a reference: the rows have to go into the widget's own diagram, the one
        // that render() paints.
        FlowDiagram& d = w->diagram();
        d.addEntity(QStringLiteral("127.0.0.1"), QStringLiteral("Trunk A"), false);
        d.addEntity(QStringLiteral("10.1.1.1"), QStringLiteral("Device"), true);
        d.addEntity(QStringLiteral("127.0.0.2"), QString(), false);
        d.setMultipleSessions(true);
        // The arrows go round the three entities, 0 to 1, 1 to 2 and 2 to 0, so the rows mix short
        // and long arrows in both directions. Row 5 is a "200 OK (SDP)" from entity 2 to 0 at
        // 10:00:05.000. The hour is fixed, so the times start again at row 3600.
        for (int i = 0; i < rows; ++i) {
            const QString time = QStringLiteral("10:%1:%2.000")
                                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(i % 60, 2, 10, QLatin1Char('0'));
            d.addMessage(i % 2 ? QStringLiteral("200 OK (SDP)") : QStringLiteral("INVITE (SDP)"), time.left(8), time,
                         i % 3, (i + 1) % 3, QString::number(i), i, i % 4, false);
        }
        // Comes after the last row is added and before the widget's width and height are read for
        // the page below.
        w->updateLayout();
        // the page a 1000-pixel high scroll area shows in the middle of the diagram
        const QRect page(0, int(w->height() / 2), w->width(), 1000);
        QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
        constexpr int Paints = 50;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < Paints; ++i) {
            // Clearing the image is part of the timed paint, and it keeps each round from drawing
            // over the one before.
            image.fill(Qt::white);
            // The region limits the paint to the page and places it at the image's top left
            // corner. render() also works on a widget that was never shown, as here.
            w->render(&image, QPoint(), QRegion(page));
        }
        std::printf("paint of a %dx%d page of a %d-row diagram: %.2f ms (limit 16 ms)\n", page.width(), page.height(),
                    rows, t.nsecsElapsed() / 1e6 / Paints);
    }
}

// Opens the flow window over a log of `calls` calls, selects the last session and times real mouse
// clicks on its rows, then times two parts of that work alone to show where the time goes.
void clickFigures(int calls)
{
    QWidget window;
    window.resize(1200, 800);
    auto* tabs = new TabWidget(&window);
    auto* manager = new LogViewerManager(tabs, &window);
    new SipFlowLauncher(manager, &window);
    manager->loadData(new QString(sbcLog(calls)), QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/bench.log"));
    auto* viewer = qobject_cast<LogViewer*>(tabs->widget(0));
    manager->setCurrentViewer(viewer);
    window.show();
    const int blocks = viewer->document()->blockCount();
    QElapsedTimer t;
    t.start();
    // The dialog is fetched from the viewer right after this call. If there is none by then, the
    // function returns without printing click figures.
    manager->showSipFlow();
    auto* dialog = qobject_cast<SipFlowDialog*>(viewer->currentSipFlowDialog());
    if (!dialog)
        return;
    std::printf("window over a tab of %d lines, %d sessions: opened in %.0f ms\n", blocks,
                int(dialog->sessions().size()), t.nsecsElapsed() / 1e6);
    // the last call: its messages are at the end of the tab, the tab's cursor at its start
    const int last = dialog->table()->model()->rowCount() - 1;
    // Selecting the row is what makes the diagram show that session; the row numbers and geometry
    // used below belong to it.
    dialog->table()->selectRow(last);
    SipFlowWidget* flow = dialog->flow();
    // One click for each message of a six-message call, so no row is clicked twice in a pass.
    constexpr int Clicks = 6;
    // Shares the timer `t` with the code around it and restarts it for each click. With `fromTop`
    // the tab's cursor goes back to the start each time; otherwise it stays where the previous
    // click left it.
    const auto clickRows = [&](bool fromTop, const char* what) {
        qint64 worst = 0;
        qint64 total = 0;
        for (int i = 0; i < Clicks; ++i) {
            // Done before the timer is restarted, so moving the cursor back isn't counted.
            if (fromTop)
                viewer->setTextCursor(QTextCursor(viewer->document()));
            const int row = i % flow->diagram().shownMessageCount();
            int x1 = 0, x2 = 0, y = 0;
            // Only y is used; x1 and x2 are there because the call fills all three.
            flow->messageGeometry(row, x1, x2, y);
            t.restart();
            // The point lies two pixels right of the label's left edge and three above the row's
            // y. mouseClick delivers press and release directly, so the handlers have run when it
            // returns and their time is in the figure.
            QTest::mouseClick(flow, Qt::LeftButton, {}, QPoint(int(flow->diagram().labelLeft(row)) + 2, y - 3));
            const qint64 spent = t.nsecsElapsed();
            worst = std::max(worst, spent);
            total += spent;
            // Checks that the cursor's line carries the clicked message's sequence number. The
            // closing bracket matters: without it, [S=12 would also match [S=120]. A miss is
            // printed, but its time still counts.
            const QString seq = QStringLiteral("[S=%1]").arg(flow->diagram().shownMessage(row).seqNum);
            if (!viewer->textCursor().block().text().contains(seq))
                std::printf("the tab did not reach the message of row %d\n", row);
        }
        std::printf("click on a row to the pane shown and the tab on its line, %s: %.1f ms average, %.1f ms worst "
                    "(limit 50 ms)\n",
                    what, total / 1e6 / Clicks, worst / 1e6);
    };
    // as the window opens: the tab's cursor in the drawn session, its rows clicked in turn
    const QString sid = QStringLiteral("[SID=%1]").arg(dialog->sessions().last().sid);
    // find() starts at the top of the document, so the cursor lands on the first line with this
    // session id, close to the messages that are clicked next.
    viewer->setTextCursor(viewer->document()->find(sid));
    clickRows(false, "the tab's cursor in the session");
    clickRows(true, "the tab's cursor at its top, the message at its end");
    // the parts: the pane alone, and the tab's search for the message from its top
    const FlowMessage& m = flow->diagram().shownMessage(2);
    t.restart();
    for (int i = 0; i < Clicks; ++i)
        dialog->messageText(m.timeStamp, m.lineNum, true, nullptr);
    std::printf("  message text: %.2f ms\n", t.nsecsElapsed() / 1e6 / Clicks);
    t.restart();
    for (int i = 0; i < Clicks; ++i) {
        // Here the move to the top is inside the timed span, unlike in clickRows, because the
        // timer runs across all six rounds.
        viewer->setTextCursor(QTextCursor(viewer->document()));
        viewer->locateText(QStringLiteral("[S=%1]").arg(m.seqNum));
    }
    std::printf("  the tab's search from its top: %.1f ms\n", t.nsecsElapsed() / 1e6 / Clicks);
    dialog->close();
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, as the platform is chosen there; a value
    // given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
    // Comes after QApplication, which Qt's font functions need, and before any figure that lays
    // out or paints text.
    FontInstaller().install();
    // Without arguments all three parts run. With arguments only the named ones do, in the fixed
    // order build, paint, click; a word that names none of them runs nothing.
    const QStringList args = app.arguments();
    const bool only = args.size() > 1;
    if (!only || args.contains(QStringLiteral("build")))
        buildFigures();
    if (!only || args.contains(QStringLiteral("paint")))
        paintFigures();
    if (!only || args.contains(QStringLiteral("click"))) {
        clickFigures(128); // about the default scroll-back of a live tab
        clickFigures(5000); // a large file
    }
    return 0;
}
