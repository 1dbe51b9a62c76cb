#pragma once

// Opens a page in headless Chromium (Debian's package) and returns the document as the browser
// built it, after the page's own start-up script and, when given, a script of the test's that
// runs after it (on the same DOMContentLoaded event, so after the page's handlers).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

namespace Chromium {

inline QString program()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

// The serialised DOM, or empty with `error` set.
inline QString dumpDom(const QString& pagePath, const QString& afterStart, QString* error)
{
    QTemporaryDir dir;
    QString path = pagePath;
    if (!afterStart.isEmpty()) {
        QFile page(pagePath);
        if (!page.open(QIODevice::ReadOnly)) {
            *error = page.errorString();
            return QString();
        }
        QString html = QString::fromUtf8(page.readAll());
        const QString injected = QStringLiteral("<script>document.addEventListener('DOMContentLoaded', function () {")
                                 + afterStart + QStringLiteral("});</script>\n");
        html.insert(html.lastIndexOf(QLatin1String("</body>")), injected);
        path = dir.filePath(QStringLiteral("page.html"));
        QFile copy(path);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(html.toUtf8()) < 0) {
            *error = copy.errorString();
            return QString();
        }
    }
    QStringList args{QStringLiteral("--headless"),
                     QStringLiteral("--disable-gpu"),
                     QStringLiteral("--disable-quic"),
                     QStringLiteral("--no-first-run"),
                     QStringLiteral("--disable-background-networking"),
                     QStringLiteral("--disable-component-update"),
                     QStringLiteral("--disable-sync"),
                     QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile"))};
    if (geteuid() == 0)
        args.append(QStringLiteral("--no-sandbox"));
    args << QStringLiteral("--dump-dom") << QUrl::fromLocalFile(path).toString();
    QProcess chromium;
    chromium.start(program(), args);
    if (!chromium.waitForFinished(120000) || chromium.exitStatus() != QProcess::NormalExit
        || chromium.exitCode() != 0) {
        chromium.kill();
        chromium.waitForFinished();
        *error =
            QStringLiteral("chromium failed: ") + QString::fromLocal8Bit(chromium.readAllStandardError().right(2000));
        return QString();
    }
    return QString::fromUtf8(chromium.readAllStandardOutput());
}

// The rows of an exported flow page marked active and the details blocks shown, as "F2" and "F2_DATA".
inline QStringList activeAndShown(const QString& dom)
{
    QStringList out;
    static const QRegularExpression msg(QStringLiteral(R"re(<span class="msg active" id="(F\d+)">)re"));
    static const QRegularExpression data(QStringLiteral(R"re(<div class="data" id="(F\d+_DATA)">)re"));
    for (const QRegularExpression* re : {&msg, &data})
        for (const QRegularExpressionMatch& m : re->globalMatch(dom))
            out.append(m.captured(1));
    return out;
}

} // namespace Chromium

// Skips where the browser is missing, except under CI, where its absence is a fault of the set-up.
#define QUILLON_REQUIRE_CHROMIUM() \
    do { \
        if (Chromium::program().isEmpty()) { \
            if (qEnvironmentVariableIsSet("CI")) \
                QFAIL("chromium is not installed"); \
            QSKIP("chromium is not installed"); \
        } \
    } while (false)
