// Figures for the log views: file load against two QPlainTextEdit floors, live batches at the
// scroll-back limit, trimming, search and a pattern line filter over a large tab.
// Run a Release build: bench_views [lines]   (default 1,000,000)

#include "settings/Settings.h"
#include "views/LineFilter.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"
#include "views/TabWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSyntaxHighlighter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Lines handed over in one step of a load. runLoad() cuts its last step to what is left, while the
// search and keyword parts pass full chunks throughout.
constexpr int ChunkLines = 5000;

// Peak and current resident set in MiB, from /proc.
double procStatusMiB(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    // A status file that cannot be opened gives 0, the same answer as a field that is not found.
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key(field);
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The key carries its colon, so it cannot match a longer field name. From "VmRSS:   204800
        // kB" the key is cut off, the rest trimmed and split at the spaces; the first part, 204800
        // KiB, divided by 1024 gives 200 MiB.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Deterministic display lines of about 110 characters: mostly single syslog lines of every
// severity, now and then a SIP message with indented headers.
class LineSource
{
public:
    // Returns exactly the asked number of lines, each ended by a newline. The record number n runs
    // on from call to call, so times and ids continue across chunks, and two sources asked for the
    // same chunks give the same text.
    QString chunk(int lines)
    {
        QString out;
        // Slightly more than the average line length, so the string seldom has to grow while it is
        // filled. It is a hint and does not limit the result.
        out.reserve(lines * 112);
        static const char* const severities[] = {"local0.info   ", "local0.debug  ", "local0.notice ",
                                                 "local0.warning", "local0.err    ", "local1.info   "};
        int written = 0;
        while (written < lines) {
            // The record number is read as milliseconds since midnight: n = 61001 gives
            // 00:01:01.001. The hour wraps after 24, so a long run starts again at 00.
            const int ms = n % 1000, s = (n / 1000) % 60, m = (n / 60000) % 60, h = (n / 3600000) % 24;
            const QString stamp = QStringLiteral("%1:%2:%3.%4  10.20.30.40  ")
                                      .arg(h, 2, 10, QLatin1Char('0'))
                                      .arg(m, 2, 10, QLatin1Char('0'))
                                      .arg(s, 2, 10, QLatin1Char('0'))
                                      .arg(ms, 3, 10, QLatin1Char('0'));
            // Every 50th record becomes a five-line message, provided five lines still fit. With
            // three lines left, record 50 takes the other branch as one plain line, which keeps
            // the chunk at its exact size.
            if (n % 50 == 0 && lines - written >= 5) {
                out +=
                    stamp + QLatin1String(severities[0])
                    + QStringLiteral(" [SID=a1b2c3:%1] INVITE sip:1000@10.20.30.41:5060 SIP/2.0  via trunk group 7\n")
                          .arg(n);
                out += QStringLiteral("                                                Via: SIP/2.0/UDP "
                                      "10.20.30.40:5060;branch=z9hG4bK%1\n")
                           .arg(n);
                out += QStringLiteral("                                                From: "
                                      "<sip:2000@10.20.30.40>;tag=%1 To: <sip:1000@host>\n")
                           .arg(n);
                out += QStringLiteral("                                                v=0 o=- 12345 12345 IN IP4 "
                                      "10.20.30.40 s=session c=IN IP4 x\n");
                out += QStringLiteral("                                                m=audio 4000 RTP/AVP 0 8 18 101 "
                                      "a=rtpmap:101 telephone-event/8000\n");
                written += 5;
            } else {
                // The severity cycles through the six table entries, so n = 7 takes index 1. The
                // second id, n / 7, is shared by seven neighbouring record numbers, as lines of
                // one session would share it.
                out += stamp + QLatin1String(severities[n % 6])
                       + QStringLiteral(
                             " [S=%1] [SID=a1b2c3:%2] (N %3) Resource allocation done for channel, state idle\n")
                             .arg(n)
                             .arg(n / 7)
                             .arg(n % 997);
                ++written;
            }
            // Counts records, not lines: a five-line message also advances n by one, so 50
            // consecutive numbers can yield 54 lines.
            ++n;
        }
        return out;
    }

private:
    int n = 0;
};

// The least a highlighter can do: one fixed format over the whole block, with no look at the text.
// The difference to the bare run is therefore the cost of QSyntaxHighlighter itself and of the
// formats it stores.
class TrivialHighlighter final : public QSyntaxHighlighter
{
public:
    explicit TrivialHighlighter(QTextDocument* doc)
        : QSyntaxHighlighter(doc)
    {
        // Built once here, so highlightBlock() does not pay for making a format per line.
        format.setForeground(QColor(Qt::blue));
    }

protected:
    void highlightBlock(const QString& text) override { setFormat(0, int(text.size()), format); }

private:
    QTextCharFormat format;
};

// What childLoad() reads from the output of one child. Both values stay 0 when that output does
// not have its two fields.
struct LoadResult
{
    double seconds = 0;
    double peakMiB = 0;
};

// One load in this process: "bare", "trivial" or "viewer". Prints "seconds peakMiB".
int runLoad(const QString& mode, int total)
{
    Settings::instance();
    LineSource source;
    // Lives on the stack and is the parent of the tab widget or the plain editor, which go with it
    // when the function returns.
    QWidget window;
    window.resize(1000, 700);
    QPlainTextEdit* edit = nullptr;
    TabWidget* tabs = nullptr;
    LogViewerManager* manager = nullptr;
    if (mode == QLatin1String("viewer")) {
        tabs = new TabWidget(&window);
        tabs->resize(1000, 700);
        manager = new LogViewerManager(tabs, &window);
    } else {
        edit = new QPlainTextEdit(&window);
        edit->resize(1000, 700);
        edit->setReadOnly(true);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        // An undo history would keep a record of the inserted text and add its memory and time to
        // the floor.
        edit->document()->setUndoRedoEnabled(false);
        // The document is the highlighter's parent and deletes it, so no pointer is kept here.
        if (mode == QLatin1String("trivial"))
            new TrivialHighlighter(edit->document());
    }
    // The window is shown and its first events handled before the baseline is read. What the empty
    // window needs in memory is thus left out of the load's peak.
    window.show();
    QCoreApplication::processEvents();
    const double baseline = procStatusMiB("VmRSS:");

    qint64 ns = 0;
    QElapsedTimer timer;
    for (int done = 0; done < total; done += ChunkLines) {
        // Generated before the timer starts, so making the text is not part of the figure. The
        // last chunk is cut to fit: 12,000 lines go over as 5,000, 5,000 and 2,000.
        auto* text = new QString(source.chunk(std::min(ChunkLines, total - done)));
        timer.start();
        // The pointer given to loadData() is not touched again here. The floor branch deletes its
        // string itself, and that falls inside the timed span.
        if (manager) {
            manager->loadData(text, QStringLiteral("10.20.30.40"), QStringLiteral("/var/log/big.log"));
        } else {
            // A cursor of its own on the document, so the editor's visible cursor plays no part.
            // insertText() turns each newline into a new block.
            QTextCursor end(edit->document());
            end.movePosition(QTextCursor::End);
            end.insertText(*text);
            delete text;
        }
        QCoreApplication::processEvents(); // the reader hands chunks over through the event loop
        // Sums the timed spans of the steps; the event processing belongs to them, the generation
        // of the next chunk does not.
        ns += timer.nsecsElapsed();
    }
    // VmHWM is the highest resident size the process has reached and does not fall when memory is
    // freed. Each compared mode therefore needs a process of its own, or a later one would inherit
    // the peak of an earlier one.
    const double peak = procStatusMiB("VmHWM:") - baseline;
    // childLoad() splits the whole standard output at spaces and expects exactly two parts, so a
    // load run must print nothing else there.
    std::printf("%.3f %.1f\n", double(ns) / 1e9, peak);
    std::fflush(stdout);
    if (manager) {
        LogViewer* v = manager->currentViewer();
        // Checks that the viewer holds at least as many blocks as lines were loaded. Exit code 2
        // makes childLoad() report the run as failed, although its figures have been printed.
        if (v->blockCount() < total)
            return 2;
    }
    return 0;
}

// Starts this same program with the --load arguments that main() expects: mode, line count and
// settings file. It blocks until the child ends, so successive calls never run side by side and do
// not compete for the machine.
LoadResult childLoad(const QString& program, const QString& mode, int total, const QString& ini)
{
    QProcess p;
    // The child's errors go straight to this program's error output, while its standard output
    // stays captured for parsing.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, {QStringLiteral("--load"), mode, QString::number(total), ini});
    // -1 switches off the usual time limit, since a load of many lines may take long.
    p.waitForFinished(-1);
    const QList<QByteArray> parts = p.readAllStandardOutput().trimmed().split(' ');
    LoadResult r;
    if (parts.size() == 2) {
        r.seconds = parts[0].toDouble();
        r.peakMiB = parts[1].toDouble();
    }
    // A failed child is named in the report, but the figures it printed are still returned.
    if (p.exitCode() != 0)
        std::printf("  (%s run failed, exit %d)\n", qPrintable(mode), p.exitCode());
    return r;
}

// CPU time of this thread in ms: what a batch costs, apart from waiting for a busy machine.
double threadCpuMs()
{
    timespec ts{};
    // Counts the calling thread alone; work done on other threads is not in it. The value has
    // meaning only as the difference of two calls.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Takes a copy, so sorting leaves the caller's list in time order, which liveFigures() needs for
// its early and late batches. With an even count the upper middle value is taken: 1, 2, 3, 4 gives
// 3. An empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// Closes message boxes that open while a figure is taken. A modal box runs an event loop inside
// the call that opened it, so this timer keeps firing there and ends it; otherwise the call would
// wait for a click. The wait for the next tick is part of the measured time.
void answerBoxes(QObject* context)
{
    auto* closer = new QTimer(context);
    closer->setInterval(1);
    QObject::connect(closer, &QTimer::timeout, context, [] {
        // With no modal widget, or one that is not a message box, the cast gives null and the tick
        // does nothing.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Ok);
    });
    closer->start();
}

// Measures live batches on a viewer that is already full, then trimming on its own. The
// scroll-back limit set first stays in Settings for whatever runs later in the same process.
void liveFigures()
{
    Settings::instance()->setScrollbackLines(10000);
    QWidget window;
    window.resize(1000, 700);
    auto* tabs = new TabWidget(&window);
    tabs->resize(1000, 700);
    auto* manager = new LogViewerManager(tabs, &window);
    window.show();
    QCoreApplication::processEvents();
    LineSource source;
    // 50 batches of 200 lines make 10,000, the limit set above, so the timed batches that follow
    // each have old lines to push out.
    for (int i = 0; i < 50; ++i) {
        QString t = source.chunk(200);
        manager->addData(&t, QStringLiteral("10.20.30.40"), QStringLiteral("syslog"));
    }
    QCoreApplication::processEvents();
    QList<double> perBatch, withPaint, cpu;
    QElapsedTimer timer;
    for (int i = 0; i < 500; ++i) {
        QString t = source.chunk(200);
        // The CPU clock is read before the timer starts, and the elapsed time is taken before the
        // CPU clock is read again, so neither reading of it is in the batch figure.
        const double cpuStart = threadCpuMs();
        timer.start();
        manager->addData(&t, QStringLiteral("10.20.30.40"), QStringLiteral("syslog"));
        perBatch.append(double(timer.nsecsElapsed()) / 1e6);
        cpu.append(threadCpuMs() - cpuStart);
        // Repainting happens here. The timer keeps running from the start of the batch, so the
        // second value holds the batch and its repaint together.
        QCoreApplication::processEvents();
        withPaint.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("live: 200-line batch at 10,000 scroll-back, median %.3f ms (limit 2 ms, ratio %.2f), "
                "thread CPU %.3f ms (ratio %.2f), with repaint %.3f ms, blocks %d\n",
                median(perBatch), median(perBatch) / 2.0, median(cpu), median(cpu) / 2.0, median(withPaint),
                manager->currentViewer()->blockCount());
    // Needs the samples in the order they were taken. By batch 401, 400 batches of 200 lines have
    // pushed out 80,000 lines; a ratio near 1 means the cost of a batch does not grow with what
    // was trimmed before.
    const double early = median(perBatch.mid(0, 100));
    const double late = median(perBatch.mid(400, 100));
    std::printf("live: median of batches 1-100 %.3f ms, of batches 401-500 %.3f ms after 80,000 lines trimmed "
                "(ratio %.2f)\n",
                early, late, late / early);

    // Trimming alone: one appended line after k surplus lines, for growing k.
    LogViewer* v = manager->currentViewer();
    double base = 0;
    for (int surplus : {200, 2000, 20000}) {
        v->clear();
        // Fills the viewer beyond the limit and lets pending events finish outside the timed span.
        // With a surplus of 200 there are 10,200 lines; the live line makes 10,201, so 201 have to
        // go, hence surplus + 1 below.
        v->appendFileText(source.chunk(10000 + surplus));
        QCoreApplication::processEvents();
        QString one = QStringLiteral("10:00:00.000  10.20.30.40  local0.info    one more line\n");
        timer.start();
        v->appendLiveText(one);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // The first pass, with 200 surplus lines, sets the base, so its own ratio is 1.
        if (base == 0)
            base = ms;
        std::printf(
            "live: one append that trims %d lines %.3f ms, %.2f us per trimmed line (ratio to 200 lines %.2f)\n",
            surplus + 1, ms, ms * 1000.0 / (surplus + 1), ms / base);
    }
    // Deleted while the tab widget it was given still exists; the window and its children go at
    // the end of the scope.
    delete manager;
}

void searchAndFilterFigures(int total)
{
    QWidget window;
    window.resize(1000, 700);
    auto* tabs = new TabWidget(&window);
    tabs->resize(1000, 700);
    auto* manager = new LogViewerManager(tabs, &window);
    window.show();
    QCoreApplication::processEvents();
    LineSource source;
    // Passes full chunks throughout, so a total that is no multiple of 5,000 is rounded up: 12,000
    // loads 15,000 lines. The report prints the real block count.
    for (int done = 0; done < total; done += ChunkLines)
        manager->loadData(new QString(source.chunk(ChunkLines)), QStringLiteral("10.20.30.40"),
                          QStringLiteral("/var/log/big.log"));
    QCoreApplication::processEvents();
    LogViewer* v = manager->currentViewer();
    // Must run before the first search, because a search that finds nothing may put up a message
    // box.
    answerBoxes(&window);
    QElapsedTimer timer;

    // floor: one pass of QTextDocument::find over the whole document
    timer.start();
    // The source never writes this text, so find() has to go through the whole document.
    const QTextCursor none = v->document()->find(
        QRegularExpression(QStringLiteral("no such text here"), QRegularExpression::CaseInsensitiveOption), 0);
    const double floorMs = double(timer.nsecsElapsed()) / 1e6;
    Q_UNUSED(none);
    std::printf("search: QTextDocument::find floor over %d lines %.0f ms\n", v->blockCount(), floorMs);

    // First, middle and last block as starting points show whether the cost of a failed search
    // depends on where the cursor stands. The cursor is placed before the timer starts.
    for (int startBlock : {0, v->blockCount() / 2, v->blockCount() - 1}) {
        v->setTextCursor(QTextCursor(v->document()->findBlockByNumber(startBlock)));
        timer.start();
        v->findNext(QStringLiteral("no such text here"));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        std::printf("search: find next that finds nothing, from block %d: %.0f ms (limit 1000 ms, ratio %.2f; "
                    "ratio to floor %.2f)\n",
                    startBlock, ms, ms / 1000.0, ms / floorMs);
    }
    timer.start();
    v->findPrevious(QStringLiteral("no such text here"));
    double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("search: find previous that finds nothing: %.0f ms (limit 1000 ms, ratio %.2f)\n", ms, ms / 1000.0);

    timer.start();
    // The plain lines contain "channel, state idle", so they match the pattern up to its last word
    // and then fail. The filter has to work on them, yet no line qualifies.
    const QString out = v->filterByRegex(QStringLiteral("channel, state (busy|down)"));
    ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("filter: pattern line filter over %d lines: %.0f ms (limit 1000 ms, ratio %.2f), %lld chars out\n",
                v->blockCount(), ms, ms / 1000.0, qint64(out.size()));
    timer.start();
    const QString errors = v->filterErrors();
    ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("filter: error filter over %d lines: %.0f ms (ratio %.2f), %lld lines out\n", v->blockCount(), ms,
                ms / 1000.0, qint64(errors.count(u'\n')));
    delete manager;
}

// Highlights the same viewer and text twice, first with an empty keyword list and then with five,
// so the difference between the two times comes from the keywords.
void keywordFigures()
{
    Settings* s = Settings::instance();
    // None of these occurs in the generated lines, so the second run shows the cost of looking for
    // keywords, without the cost of colouring hits.
    const QStringList keywords = {QStringLiteral("ALARM"), QStringLiteral("state (busy|down)"),
                                  QStringLiteral("REGISTER sip:"), QStringLiteral("\\bfail\\w*"),
                                  QStringLiteral("timeout")};
    QWidget window;
    window.resize(1000, 700);
    auto* tabs = new TabWidget(&window);
    tabs->resize(1000, 700);
    auto* manager = new LogViewerManager(tabs, &window);
    window.show();
    QCoreApplication::processEvents();
    LineSource source;
    // 40 chunks of 5,000 lines, 200,000 in all, independent of the line count given on the command
    // line.
    for (int i = 0; i < 40; ++i)
        manager->loadData(new QString(source.chunk(ChunkLines)), QStringLiteral("h"), QStringLiteral("/f"));
    LogViewer* v = manager->currentViewer();
    QElapsedTimer timer;
    s->setKeywordList({});
    timer.start();
    v->reloadHighlightRules();
    const double none = double(timer.nsecsElapsed()) / 1e6;
    s->setKeywordList(keywords);
    for (const QString& k : keywords)
        s->setHighlightColor(k, QColor(Qt::red));
    timer.start();
    v->reloadHighlightRules();
    const double five = double(timer.nsecsElapsed()) / 1e6;
    std::printf("keywords: re-highlight %d lines without keywords %.0f ms, with 5 keywords %.0f ms (ratio %.2f)\n",
                v->blockCount(), none, five, five / none);
    s->clearHighlights();
    delete manager;
}

} // namespace

// Runs in one of three ways: as a child for a single load, as one part alone, or as the whole
// series. In each of them Settings gets its file before any figure is taken.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args.at(1) == QLatin1String("--load")) {
        Settings::initWithFile(args.at(4));
        return runLoad(args.at(2), args.at(3).toInt());
    }
    // A name other than live, search or keywords goes to runLoad() as its mode, so "--part viewer
    // 200000" loads in this process. There, anything but viewer and trivial gives the bare editor.
    if (args.size() >= 3 && args.at(1) == QLatin1String("--part")) { // one part alone, for profiling
        QTemporaryDir dir;
        Settings::initWithFile(dir.filePath(QStringLiteral("bench.ini")));
        if (args.at(2) == QLatin1String("live"))
            liveFigures();
        else if (args.at(2) == QLatin1String("search"))
            searchAndFilterFigures(args.size() >= 4 ? args.at(3).toInt() : 1000000);
        else if (args.at(2) == QLatin1String("keywords"))
            keywordFigures();
        else
            return runLoad(args.at(2), args.size() >= 4 ? args.at(3).toInt() : 1000000);
        return 0;
    }
    const int total = args.size() >= 2 ? args.at(1).toInt() : 1000000;
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("bench.ini"));
    Settings::initWithFile(ini);

    std::printf("load: %d display lines in %d-line chunks through the event loop\n", total, ChunkLines);
    // Flushed so that the heading is out before the children start, as they may write to the error
    // output meanwhile.
    std::fflush(stdout);
    const QString self = QCoreApplication::applicationFilePath();
    // The three loads run one after another and share one settings file.
    const LoadResult bare = childLoad(self, QStringLiteral("bare"), total, ini);
    const LoadResult trivial = childLoad(self, QStringLiteral("trivial"), total, ini);
    const LoadResult viewer = childLoad(self, QStringLiteral("viewer"), total, ini);
    std::printf("load: bare QPlainTextEdit          %.2f s, peak +%.0f MiB\n", bare.seconds, bare.peakMiB);
    std::printf("load: trivial highlighter floor    %.2f s, peak +%.0f MiB (ratio to bare %.2fx time, %.2fx memory)\n",
                trivial.seconds, trivial.peakMiB, trivial.seconds / bare.seconds, trivial.peakMiB / bare.peakMiB);
    std::printf("load: LogViewerManager::loadData   %.2f s, peak +%.0f MiB (ratio to trivial %.2fx time, %.2fx "
                "memory; to bare %.2fx time, %.2fx memory)\n",
                viewer.seconds, viewer.peakMiB, viewer.seconds / trivial.seconds, viewer.peakMiB / trivial.peakMiB,
                viewer.seconds / bare.seconds, viewer.peakMiB / bare.peakMiB);
    std::fflush(stdout);

    // The load children have ended by now, so the scroll-back limit set in this part cannot reach
    // them through the shared file.
    liveFigures();
    std::fflush(stdout);
    searchAndFilterFigures(total);
    std::fflush(stdout);
    keywordFigures();
    return 0;
}
