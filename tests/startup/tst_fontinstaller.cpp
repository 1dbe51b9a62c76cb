/*
 * Checks that FontInstaller makes a font family available with its four styles, and that the fonts
 * directory exists afterwards. The custom main prepares an environment without system fonts before
 * the application object is created, because the test is only meaningful if the family is absent
 * at first.
 */
#include "app/FontInstaller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestFontInstaller final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void registersTheFourFaces();
};

void TestFontInstaller::registersTheFourFaces()
{
    const QString family = QStringLiteral("Bitstream Vera Sans Mono");
    // Without this check an installed copy of the family would let the test pass even if install()
    // did nothing.
    QVERIFY2(!QFontDatabase::families().contains(family), "system fonts must be hidden from this test");

    FontInstaller().install();

    QVERIFY(QFontDatabase::families().contains(family));
    QStringList styles = QFontDatabase::styles(family);
    styles.sort();
    // The list was sorted first, so the expected styles must stay in alphabetical order.
    QCOMPARE(styles, (QStringList{QStringLiteral("Bold"), QStringLiteral("Bold Oblique"), QStringLiteral("Oblique"),
                                  QStringLiteral("Roman")}));
    QVERIFY(QFontDatabase::isFixedPitch(family));
    const QString fonts = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/fonts");
    QVERIFY2(QDir(fonts).exists(), qPrintable(fonts));
}

int main(int argc, char* argv[])
{
    // Hide the machine's fonts so that only the embedded faces can provide the family.
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("fonts.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // The configuration names no font directory, only a cache inside the temporary directory, so
    // fontconfig finds no fonts.
    file.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><cachedir>"
               + dir.filePath(QStringLiteral("cache")).toUtf8() + "</cachedir></fontconfig>\n");
    file.close();
    // Must be set before QApplication exists, since fontconfig reads the variable when it loads
    // its configuration.
    qputenv("FONTCONFIG_FILE", conf.toLocal8Bit());
    // Test mode moves the standard locations to separate test directories, away from the user's
    // own data.
    QStandardPaths::setTestModeEnabled(true);

    QApplication app(argc, argv);
    TestFontInstaller test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fontinstaller.moc"
