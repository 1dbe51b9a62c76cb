#include "app/CommandLine.h"
#include "app/FontInstaller.h"
#include "app/MainWindow.h"
#include "reception/AllocatorTuning.h"
#include "settings/Settings.h"
#include "views/Theme.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[0], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP close the windows and leave the event loop as File > Exit would, so the
// writer and the listeners stop in order and the settings reach the disk.
void quitOnTerminationSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(s_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(s_signalPipe[1], &byte, 1);
        notifier->setEnabled(false);
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

void report(const QString& text)
{
    std::fprintf(stderr, "quillon: %s\n", qPrintable(text));
}

// The default platform plugin needs a display; without one QApplication ends the process.
bool windowSystemAvailable(const QStringList& arguments)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || arguments.contains(QLatin1StringView("-platform"));
#else
    Q_UNUSED(arguments);
    return true;
#endif
}

QStringList argumentList(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Applies the settings options and writes the store at once, since no event loop may run to
// write it back. Returns false when an option failed; a store that cannot keep its settings is
// reported and, when asked, counted as a failure too.
bool applyStoreActions(const CommandLine& commandLine, bool storeMustKeep)
{
    QString error;
    const bool applied = commandLine.applyStoreActions(&error);
    if (!applied)
        report(error);
    // Opens the store when no option did, so a file that cannot keep settings is told before the window.
    const QString problem = Settings::instance()->storeProblem();
    if (!problem.isEmpty())
        report(problem);
    return applied && (problem.isEmpty() || !storeMustKeep);
}

} // namespace

int main(int argc, char* argv[])
{
    // A run that only acts on the settings store needs no window system: it works without a display.
    const QStringList rawArguments = argumentList(argc, argv);
    const CommandLine preview = CommandLine::scan(rawArguments);
    if (preview.exitAfterStoreActions || (preview.onlyStoreActions() && !windowSystemAvailable(rawArguments))) {
        QCoreApplication app(argc, argv);
        const CommandLine commandLine = CommandLine::scan(QCoreApplication::arguments());
        if (!applyStoreActions(commandLine, true))
            return 1;
        if (!commandLine.exitAfterStoreActions)
            report(QStringLiteral("No display: the settings are stored, no window is shown."));
        return 0;
    }

    QApplication app(argc, argv);
    quitOnTerminationSignals(app);

    const CommandLine commandLine = CommandLine::scan(QCoreApplication::arguments());
    if (!applyStoreActions(commandLine, false))
        return 1;

    FontInstaller().install();
    applyApplicationTheme();
    tuneAllocatorForBatches();
    int result = 0;
    {
        MainWindow window(commandLine.fileName, commandLine.writeLog, commandLine.monitor, commandLine.start);
        window.show();
        result = app.exec();
    }
    // Values stored while the window closed and shut down must reach the disk.
    if (const QString problem = Settings::instance()->storeProblem(); !problem.isEmpty())
        report(problem);
    return result;
}
