/*
 * Tests the three help windows together with the pages and icons they take from the resources.
 * Some tests build a dialog and inspect its text browser, while others read the HTML straight from
 * the resource and search it with patterns, so page content can be checked without a window. The
 * settings are bound to a file in a temporary directory before the tests start, and the theme test
 * is the one that changes them. The table of unbuilt features drives two tests that hold the notes
 * on the pages and the table in step with each other.
 */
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

#include <algorithm>

class TestHelpDialogs final : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file and is deleted with this object, so it outlives the tests that use
    // the settings.
    QTemporaryDir m_dir;

    // The features this version lacks: the page, the section that describes each, and the title of its note.
    struct Unbuilt
    {
        const char* page;
        const char* heading;
        const char* feature;
    };
    static const QList<Unbuilt>& unbuilt()
    {
        static const QList<Unbuilt> list{
            {"overview", "Further options", "update-server"},
        };
        return list;
    }
    static QString pagePath(const char* name) { return QStringLiteral(":/help/%1.html").arg(QLatin1String(name)); }

    // Returns an empty string when the resource can't be opened, which a caller can't tell from an
    // empty page.
    static QString page(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // Lists image paths in page order with repeats kept. The pattern needs src to be the first
    // attribute, which holds for the HTML that QTextBrowser writes as well.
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

    // The kind column selects the class in windows(): 0 is HelpDialog, 1 is FormatsDialog and any
    // other value is HistoryDialog.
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
        QTest::newRow("history") << 2 << QStringLiteral("Version History") << QSize(520, 440)
                                 << QStringLiteral("v2.33");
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
        // The window must stay resizable; this hint would give it a fixed frame on Windows.
        QVERIFY(!(dialog->windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
        auto* browser = dialog->findChild<QTextBrowser*>();
        QVERIFY(browser);
        // On failure the first 200 characters shown are printed, which tells a wrong page from an
        // empty one.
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
        // The theme has to be stored before the dialog is built, because its page is read right
        // after construction.
        Settings::instance()->setValue(QStringLiteral("Window/DarkTheme"), dark);
        HelpDialog dialog;
        const QStringList shown = images(dialog.findChild<QTextBrowser*>()->toHtml());
        for (const char* icon : {"NoAutoScroll", "Snow", "Magnifying"}) {
            const QString light = QStringLiteral(":/images/%1.png").arg(QLatin1String(icon));
            const QString darkName = QStringLiteral(":/images/%1-dark.png").arg(QLatin1String(icon));
            // Both directions are checked: with the dark theme Snow-dark.png must be present and
            // Snow.png absent, and the reverse with the light one.
            QCOMPARE(shown.contains(dark ? darkName : light), true);
            QCOMPARE(shown.contains(dark ? light : darkName), false);
        }
        for (const QString& name : shown)
            QVERIFY2(QFile::exists(name), qPrintable(name));
        // Only the three icons change with the theme.
        QCOMPARE(shown.filter(QStringLiteral("-dark")).size(), dark ? 3 : 0);
        // Drops the key again so that later tests don't inherit the theme.
        Settings::instance()->remove(QStringLiteral("Window/DarkTheme"));
    }

    void formatsLinksStayInTheWindow()
    {
        FormatsDialog dialog;
        dialog.resize(800, 600);
        // The scroll positions below need a laid-out page in a window of known size, so the dialog
        // is really shown.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* browser = dialog.findChild<QTextBrowser*>();
        const QString html = page(QStringLiteral(":/help/formats.html"));
        for (const char* anchor : {"LOG", "CSV", "TSV", "XLSX", "HADRIX", "WEB", "SL4NT", "JSON", "PCAP"}) {
            // A link needs both halves: the reference in the text and the named anchor it jumps
            // to.
            QVERIFY2(html.contains(QStringLiteral("<a href=\"#%1\">").arg(QLatin1String(anchor))), anchor);
            QVERIFY2(html.contains(QStringLiteral("<a name=\"%1\"></a>").arg(QLatin1String(anchor))), anchor);
        }
        QScrollBar* bar = browser->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        // Emitting the signal stands in for a click, so the test needn't find where the link is
        // drawn.
        Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("#PCAP")));
        QVERIFY(bar->value() > 0);
        const int atPcap = bar->value();
        Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("#CSV")));
        // CSV lies above PCAP on the page, so this jump has to scroll back up without reaching the
        // top.
        QVERIFY(bar->value() > 0 && bar->value() < atPcap);
        // An empty source shows that the browser did not load the link as a document of its own;
        // the text check then confirms that the page is still there.
        QVERIFY(browser->source().isEmpty());
        QVERIFY(browser->toPlainText().contains(QStringLiteral("Supported log file formats")));
    }

    void historyHoldsThisVersionOnly()
    {
        const QString html = page(QStringLiteral(":/help/history.html"));
        // Matches headings such as "v2.33 (...)" with some text in the brackets; a second version
        // heading of that form would make the count 2.
        static const QRegularExpression heading(QStringLiteral("<h3>(v\\d+\\.\\d+ \\([^)]+\\))</h3>"));
        QStringList versions;
        for (const QRegularExpressionMatch& m : heading.globalMatch(html))
            versions.append(m.captured(1));
        QCOMPARE(versions.size(), 1);
        QVERIFY(versions.first().startsWith(QLatin1String("v2.33 (")));
        // Fails if the page was packed into the resource uncompressed or with another algorithm.
        QCOMPARE(QResource(QStringLiteral(":/help/history.html")).compressionAlgorithm(), QResource::ZstdCompression);
    }

    // Each feature not built yet carries its own marked note inside its own section, so that the
    // change that builds it only has that note to update.
    void unbuiltFeaturesAreMarked_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("feature");
        for (const Unbuilt& u : unbuilt())
            QTest::addRow("%s %s", u.page, u.feature)
                << pagePath(u.page) << QString::fromUtf8(u.heading) << QString::fromUtf8(u.feature);
    }

    void unbuiltFeaturesAreMarked()
    {
        QFETCH(QString, page);
        QFETCH(QString, heading);
        QFETCH(QString, feature);
        // The class name is needed because the fetched local variable "page" hides the function.
        const QString html = TestHelpDialogs::page(page);
        // Including the start of the closing tag finds the heading itself rather than the same
        // words in running text.
        const qsizetype start = html.indexOf(heading + QStringLiteral("</h"));
        QVERIFY2(start >= 0, qPrintable(heading));
        // The search resumes behind the matched "</h". For "Further options", 15 characters long,
        // that is start + 18. The next "<h" ends the section, and without one the section runs to
        // the end of the page.
        const qsizetype end = html.indexOf(QStringLiteral("<h"), start + heading.size() + 3);
        const QString section = html.mid(start, end < 0 ? -1 : end - start);
        const QString marker =
            QStringLiteral("class=\"notyet\"\ntitle=\"%1\"><b>Not in this version:</b>").arg(feature);
        // Both sides are simplified, so the newline between the attributes equals a single space
        // and line wrapping in the page doesn't matter.
        QVERIFY2(section.simplified().contains(marker.simplified()), qPrintable(feature));
    }

    // A note left behind once its feature is built would tell the user it is still missing.
    void everyNoteIsListed()
    {
        for (const char* name : {"overview", "formats"}) {
            const QString html = page(pagePath(name));
            // The names are C strings, so they are compared by content; == would compare
            // addresses. With the present table this expects one note on the overview page and
            // none on the formats page.
            const auto listed = std::count_if(unbuilt().cbegin(), unbuilt().cend(),
                                              [&](const Unbuilt& u) { return qstrcmp(u.page, name) == 0; });
            QCOMPARE(html.count(QStringLiteral("class=\"notyet\"")), listed);
        }
    }

    void historyNamesNoUnbuiltFeature_data()
    {
        QTest::addColumn<QString>("phrase");
        for (const char* phrase : {"newer version", "update server"})
            QTest::newRow(phrase) << QString::fromUtf8(phrase);
    }

    void historyNamesNoUnbuiltFeature()
    {
        QFETCH(QString, phrase);
        QVERIFY(!page(pagePath("history")).contains(phrase, Qt::CaseInsensitive));
    }

    void toolBarIconsExist()
    {
        for (const char* name : {"New",
                                 "Folder",
                                 "Save",
                                 "SaveRed",
                                 "media-playback-pause",
                                 "media-playback-start",
                                 "connect",
                                 "disconnect",
                                 "monitor-start",
                                 "monitor-stop",
                                 "wireshark-start",
                                 "wireshark-stop",
                                 "wireshark",
                                 "upload",
                                 "Find",
                                 "FindNext",
                                 "ZoomIn",
                                 "ZoomOut",
                                 "SwitchTab",
                                 "SwitchTab-dark",
                                 "Brush",
                                 "NoAutoScroll",
                                 "NoAutoScroll-dark",
                                 "Snow",
                                 "Snow-dark",
                                 "Info",
                                 "InfoAll",
                                 "Info-small",
                                 "Tool",
                                 "Magnifying",
                                 "Magnifying-dark"}) {
            const QImage image(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)));
            QVERIFY2(!image.isNull(), name);
            // Without an alpha channel an icon would bring its own opaque background onto the tool
            // bar.
            QVERIFY(image.hasAlphaChannel());
        }
    }

    void everyPageImageExists()
    {
        for (const char* name : {":/help/overview.html", ":/help/formats.html", ":/help/history.html"}) {
            const QString html = page(QLatin1String(name));
            // An unreadable page would have no images and pass the loop below unnoticed.
            QVERIFY2(!html.isEmpty(), name);
            for (const QString& image : images(html))
                QVERIFY2(QFile::exists(image), qPrintable(image));
        }
    }
};

QTEST_MAIN(TestHelpDialogs)
#include "tst_helpdialogs.moc"
