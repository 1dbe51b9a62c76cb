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

int s_signalPipe[2] = { -1, -1 };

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
    for (int sig : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(sig, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    quitOnTerminationSignals(app);

    const CommandLine commandLine = CommandLine::scan(QCoreApplication::arguments());
    QString error;
    const bool stored = commandLine.applyStoreActions(&error);
    if (!stored || commandLine.exitAfterStoreActions) {
        // No event loop runs to write the store back: what the options changed is written now.
        if (!commandLine.storeActions.isEmpty())
            Settings::instance()->sync();
        if (!stored)
            std::fprintf(stderr, "quillon: %s\n", qPrintable(error));
        return stored ? 0 : 1;
    }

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
    Settings::instance()->sync();
    return result;
}
