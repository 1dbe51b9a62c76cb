#include "dialogs/HelpDialog.h"
#include "settings/Settings.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QResource>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

class TestHelpDialogs final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static QString page(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    static QStringList images(const QString& html)
    {
        static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
        QStringList names;
        for (const QRegularExpressionMatch& m : img.globalMatch(html))
            names.append(m.captured(1));
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        Settings::initWithFile(m_dir.filePath(QStringLiteral("help.ini")));
    }

    void windows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("overview") << 0 << QStringLiteral("Overview") << QSize(800, 600)
                                  << QStringLiteral("Recording and displaying syslog");
        QTest::newRow("formats") << 1 << QStringLiteral("Supported Formats") << QSize(800, 600)
                                 << QStringLiteral("Legacy Hadrix format");
        QTest::newRow("history") << 2 << QStringLiteral("Version History") << QSize(520, 440) << QStringLiteral("v2.33");
    }

    void windows()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QSize, minimum);
        QFETCH(QString, phrase);
        std::unique_ptr<QDialog> dialog;
        if (kind == 0)
            dialog = std::make_unique<HelpDialog>();
        else if (kind == 1)
            dialog = std::make_unique<FormatsDialog>();
        else
            dialog = std::make_unique<HistoryDialog>();
        QCOMPARE(dialog->windowTitle(), title);
        QCOMPARE(dialog->minimumSize(), minimum);
        QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(!(dialog->windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
        auto* browser = dialog->findChild<QTextBrowser*>();
        QVERIFY(browser);
        QVERIFY2(browser->toPlainText().contains(phrase), qPrintable(browser->toPlainText().left(200)));
    }

    void overviewIconsFollowTheTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void overviewIconsFollowTheTheme()
    {
        QFETCH(bool, dark);
        Settings::instance()->setValue(QStringLiteral("Window/DarkTheme"), dark);
        HelpDialog dialog;
        const QStringList shown = images(dialog.findChild<QTextBrowser*>()->toHtml());
        for (const char* icon : {"NoAutoScroll", "Snow", "Magnifying"}) {
            const QString light = QStringLiteral(":/images/%1.png").arg(QLatin1String(icon));
            const QString darkName = QStringLiteral(":/images/%1-dark.png").arg(QLatin1String(icon));
            QCOMPARE(shown.contains(dark ? darkName : light), true);
            QCOMPARE(shown.contains(dark ? light : darkName), false);
        }
        for (const QString& name : shown)
            QVERIFY2(QFile::exists(name), qPrintable(name));
        // Only the three icons change with the theme.
        QCOMPARE(shown.filter(QStringLiteral("-dark")).size(), dark ? 3 : 0);
        Settings::instance()->remove(QStringLiteral("Window/DarkTheme"));
    }

    void formatsLinksStayInTheWindow()
    {
        FormatsDialog dialog;
        dialog.resize(800, 600);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* browser = dialog.findChild<QTextBrowser*>();
        const QString html = page(QStringLiteral(":/help/formats.html"));
        for (const char* anchor : {"LOG", "CSV", "TSV", "XLSX", "HADRIX", "WEB", "SL4NT", "JSON", "PCAP"}) {
            QVERIFY2(html.contains(QStringLiteral("<a href=\"#%1\">").arg(QLatin1String(anchor))), anchor);
            QVERIFY2(html.contains(QStringLiteral("<a name=\"%1\"></a>").arg(QLatin1String(anchor))), anchor);
        }
        QScrollBar* bar = browser->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("#PCAP")));
        QVERIFY(bar->value() > 0);
        const int atPcap = bar->value();
        Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("#CSV")));
        QVERIFY(bar->value() > 0 && bar->value() < atPcap);
        QVERIFY(browser->source().isEmpty());
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Supported log file formats")));
    }

    void historyHoldsThisVersionOnly()
    {
        const QString html = page(QStringLiteral(":/help/history.html"));
        static const QRegularExpression heading(QStringLiteral("<h3>(v\\d+\\.\\d+ \\([^)]+\\))</h3>"));
        QStringList versions;
        for (const QRegularExpressionMatch& m : heading.globalMatch(html))
            versions.append(m.captured(1));
        QCOMPARE(versions.size(), 1);
        QVERIFY(versions.first().startsWith(QLatin1String("v2.33 (")));
        QCOMPARE(QResource(QStringLiteral(":/help/history.html")).compressionAlgorithm(), QResource::ZstdCompression);
    }

    void toolBarIconsExist()
    {
        for (const char* name : {"New", "Folder", "Save", "SaveRed", "media-playback-pause", "media-playback-start",
                                 "connect", "disconnect", "monitor-start", "monitor-stop", "wireshark-start",
                                 "wireshark-stop", "wireshark", "upload", "Find", "FindNext", "ZoomIn", "ZoomOut",
                                 "SwitchTab", "SwitchTab-dark", "Brush", "NoAutoScroll", "NoAutoScroll-dark", "Snow",
                                 "Snow-dark", "Info", "InfoAll", "Info-small", "Tool", "Magnifying",
                                 "Magnifying-dark"}) {
            const QImage image(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)));
            QVERIFY2(!image.isNull(), name);
            QVERIFY(image.hasAlphaChannel());
        }
    }

    void everyPageImageExists()
    {
        for (const char* name : {":/help/overview.html", ":/help/formats.html", ":/help/history.html"}) {
            const QString html = page(QLatin1String(name));
            QVERIFY2(!html.isEmpty(), name);
            for (const QString& image : images(html))
                QVERIFY2(QFile::exists(image), qPrintable(image));
        }
    }
};

QTEST_MAIN(TestHelpDialogs)
#include "tst_helpdialogs.moc"
