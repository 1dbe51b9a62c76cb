#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <sched.h>
#include <unistd.h>

// Live captures run as root in a network namespace of their own whose loopback also carries
// 127.0.0.2: tshark captures there without touching the machine's traffic, and the capture
// dialog's address rule offers lo. Called first in main, before any thread exists.
inline bool enterOwnNetwork()
{
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0)
        return false;
    const auto ip = [](const QStringList& args) { return QProcess::execute(QStringLiteral("ip"), args) == 0; };
    return ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")})
           && ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("127.0.0.2/8"), QStringLiteral("dev"),
                  QStringLiteral("lo")});
}

// Sends each line as one syslog message with util-linux logger, to 127.0.0.1 over UDP.
inline bool sendWithLogger(quint16 port, const QString& priority, const QByteArray& lines)
{
    QProcess logger;
    logger.start(QStringLiteral("logger"),
                 {QStringLiteral("--udp"), QStringLiteral("--rfc3164"), QStringLiteral("-n"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("-P"), QString::number(port), QStringLiteral("-p"),
                  priority, QStringLiteral("-t"), QStringLiteral("probe")});
    logger.write(lines);
    logger.closeWriteChannel();
    return logger.waitForFinished(10000) && logger.exitCode() == 0;
}

// tshark takes a moment before it captures: a "knock" message is sent until `shown` sees it.
inline bool knockUntilCaptured(quint16 port, const QString& priority, const std::function<QString()>& shown)
{
    for (int attempt = 0; attempt < 60; ++attempt) {
        if (!sendWithLogger(port, priority, "knock\n"))
            return false;
        for (QDeadlineTimer wait(500); !wait.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (shown().contains(QLatin1StringView("knock")))
                return true;
        }
    }
    return false;
}

// "<prefix> 000." to "<prefix> NNN.", one a line, and whether a text holds every one of them.
inline QByteArray numberedLines(const QByteArray& prefix, int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += prefix + ' ' + QByteArray::number(i).rightJustified(3, '0') + ".\n";
    return lines;
}

inline bool holdsNumberedLines(const QString& text, const QString& prefix, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!text.contains(QStringLiteral("%1 %2.").arg(prefix).arg(i, 3, 10, QLatin1Char('0'))))
            return false;
    }
    return true;
}
