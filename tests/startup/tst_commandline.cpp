/*
 * Checks how program arguments become startup settings, using two data-driven tests. One hands
 * single words to isOptionArgument; the other splits a row's text at spaces, passes the words to
 * CommandLine::scan and compares the fields of the result. Qt Test pairs a test with the function
 * of the same name ending in _data, which supplies its rows. The ordered store actions are
 * flattened to text by describe, so one string in a row fixes their kinds, files and order
 * together.
 */
#include "app/CommandLine.h"

#include <QTest>

namespace {

// Joins the actions in list order, so a changed order fails the comparison as surely as a changed
// file. A config followed by a save reads "ini:a.ini save:b.ini"; a Connect action without
// arguments still leaves "connect:".
QString describe(const QList<StoreAction>& actions)
{
    QStringList parts;
    for (const StoreAction& a : actions) {
        switch (a.kind) {
        case StoreAction::UseIniFile:
            parts << QStringLiteral("ini:") + a.file;
            break;
        case StoreAction::SaveConfig:
            parts << QStringLiteral("save:") + a.file;
            break;
        case StoreAction::LoadConfig:
            parts << QStringLiteral("load:") + a.file;
            break;
        case StoreAction::Connect:
            parts << QStringLiteral("connect:") + a.connect.join(u',');
            break;
        }
    }
    return parts.join(u' ');
}

} // namespace

class TestCommandLine final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void optionArgument_data();
    void optionArgument();
    void scan_data();
    void scan();
};

void TestCommandLine::optionArgument_data()
{
    QTest::addColumn<QByteArray>("arg");
    QTest::addColumn<bool>("option");
    QTest::newRow("dash") << QByteArray("-") << false;
    QTest::newRow("two dashes") << QByteArray("--") << false;
    // Two dashes alone are not an option; at least one more character must follow them, and that
    // character may itself be a dash.
    QTest::newRow("three dashes") << QByteArray("---") << true;
    QTest::newRow("short option") << QByteArray("--a") << true;
    QTest::newRow("single dash word") << QByteArray("-start") << false;
    QTest::newRow("dashes behind") << QByteArray("a--") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestCommandLine::optionArgument()
{
    QFETCH(QByteArray, arg);
    QFETCH(bool, option);
    // The same word goes through the raw character overload and the QString overload, so the two
    // cannot drift apart.
    QCOMPARE(isOptionArgument(arg.constData()), option);
    QCOMPARE(isOptionArgument(QString::fromLatin1(arg)), option);
}

void TestCommandLine::scan_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("writeLog");
    QTest::addColumn<bool>("monitor");
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<bool>("exits");

    // Values must be streamed in the order and with the types of the addColumn calls above. Only
    // rows that end in a save pass true for exits.
    auto row = [](const char* name, const char* args, const char* file, bool w, bool m, bool s, const char* actions,
                  bool exits = false) {
        QTest::newRow(name) << QString::fromUtf8(args) << QString::fromUtf8(file) << w << m << s
                            << QString::fromUtf8(actions) << exits;
    };
    row("nothing", "", "", false, false, false, "");
    row("file", "a.log", "a.log", false, false, false, "");
    row("second bare file ignored", "a.log b.log", "a.log", false, false, false, "");
    // A bare word fills the file name only while it is empty, whereas the word behind --monitor
    // replaces a name already taken. Both orders therefore end with a.log.
    row("monitor keeps the first file", "--monitor a.log b.log", "a.log", false, true, false, "");
    row("monitor replaces the file", "b.log --monitor a.log", "a.log", false, true, false, "");
    row("monitor without file", "--monitor --start", "", false, true, true, "");
    row("write log to a file", "--writeLog out.txt", "out.txt", true, false, false, "");
    row("write log then start", "--writeLog --start", "", true, false, true, "");
    row("last file taken wins", "--writeLog out.txt --monitor in.log", "in.log", true, true, false, "");
    row("connect then start", "--connect --start", "", false, false, true, "connect:");
    row("connect address and user", "--connect addr user", "", false, false, false, "connect:addr,user");
    row("connect takes three at most", "--connect addr user pw x.log", "x.log", false, false, false,
        "connect:addr,user,pw");
    row("config then save", "--config a.ini --saveConfig b.ini", "", false, false, false, "ini:a.ini save:b.ini", true);
    // The scan stops at a save, so --config is neither taken as the file to save to nor carried
    // out, and the name falls back to config.ini.
    row("save ends the scan", "--saveConfig --config a.ini", "", false, false, false, "save:config.ini", true);
    row("nothing after save", "--start --saveConfig out.ini --monitor x.log", "", false, false, true, "save:out.ini",
        true);
    row("config after connect", "--connect addr --config a.ini", "", false, false, false, "connect:addr ini:a.ini");
    row("load then config", "--loadConfig x.ini --config y.ini", "", false, false, false, "load:x.ini ini:y.ini");
    row("load default file", "--loadConfig --start", "", false, false, true, "load:config.ini");
    // Unlike --loadConfig and --saveConfig, --config has no default file: without a name it adds
    // no action.
    row("config last", "--config", "", false, false, false, "");
    row("config before an option", "--config --start", "", false, false, true, "");
    row("unknown option is a file name", "--foo", "--foo", false, false, false, "");
    row("names are case-sensitive", "--Start", "--Start", false, false, false, "");
    row("dashes are plain arguments", "-- -", "--", false, false, false, "");
}

void TestCommandLine::scan()
{
    QFETCH(QString, args);
    QFETCH(QString, fileName);
    QFETCH(bool, writeLog);
    QFETCH(bool, monitor);
    QFETCH(bool, start);
    QFETCH(QString, actions);
    QFETCH(bool, exits);

    QStringList argv{QStringLiteral("quillon")};
    // Skipping empty parts matters for the "nothing" row: splitting "" would otherwise add one
    // empty argument behind the program name.
    argv += args.split(u' ', Qt::SkipEmptyParts);
    const CommandLine c = CommandLine::scan(argv);
    QCOMPARE(c.fileName, fileName);
    QCOMPARE(c.writeLog, writeLog);
    QCOMPARE(c.monitor, monitor);
    QCOMPARE(c.start, start);
    QCOMPARE(describe(c.storeActions), actions);
    QCOMPARE(c.exitAfterStoreActions, exits);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
