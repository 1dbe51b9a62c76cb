/*
 * Runs Settings against an INI file in a temporary directory and checks both what its getters
 * return and what really reaches the disk. initTestCase() moves HOME and opens the store once; the
 * tests then share that store, and cleanup() empties it after each run, so the next one starts
 * from defaults. A test usually writes through a setter, or through setValue() in place of a
 * hand-edited file, and compares the getter with onDisk(), which syncs and parses the file without
 * QSettings. The keyCases() table serves both the key-by-key test and the test of numbers out of
 * range.
 */
#include "settings/Settings.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QPoint>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

// One row of the key table. The getter and setter are wrapped to pass QVariant, so one test body
// can handle colours, sizes, lists and numbers alike. A row needs at least one of the two
// functions to test anything of the class itself.
struct KeyCase
{
    // Group and key as QSettings addresses them, in plain Latin-1. It doubles as the row name in
    // the test output and as the search key in numbersOutOfRangeReadAsDefault().
    const char* path;
    QVariant defaultValue;
    // Must differ from defaultValue, otherwise reading it back would prove nothing; everyKey()
    // checks this before it starts.
    QVariant value;
    // Called only after a test for emptiness in everyKey(), because calling an empty std::function
    // throws.
    std::function<QVariant(Settings*)> get; // empty for keys without a getter
    std::function<void(Settings*, const QVariant&)> set; // empty for keys nothing writes
};

// Every fixed key: its default on an empty store and a value other than the default.
const QList<KeyCase>& keyCases()
{
    // Built on the first call rather than at program start. Two defaults use applicationDirPath(),
    // which needs the application object, and another uses homePath(), which must see the HOME set
    // by initTestCase(). A call before that point would freeze the wrong folders into the table
    // for the whole run.
    static const QList<KeyCase> cases{
        {"Window/ForegroundColor", QVariant(QColor(QRgb(0x000000))), QVariant(QColor(0x12, 0x34, 0x56)),
         [](Settings* s) { return QVariant(s->foregroundColor()); },
         [](Settings* s, const QVariant& v) { s->setForegroundColor(v.value<QColor>()); }},
        {"Window/BackgroundColor", QVariant(QColor(QRgb(0xFAFAFA))), QVariant(QColor(0x12, 0x34, 0x56)),
         [](Settings* s) { return QVariant(s->backgroundColor()); },
         [](Settings* s, const QVariant& v) { s->setBackgroundColor(v.value<QColor>()); }},
        {"Window/CurrentLineFgColor", QVariant(QColor(QRgb(0x000000))), QVariant(QColor(0x12, 0x34, 0x56)),
         [](Settings* s) { return QVariant(s->currentLineFgColor()); },
         [](Settings* s, const QVariant& v) { s->setCurrentLineFgColor(v.value<QColor>()); }},
        {"Window/CurrentLineBgColor", QVariant(QColor(QRgb(0xC0E7FF))), QVariant(QColor(0x12, 0x34, 0x56)),
         [](Settings* s) { return QVariant(s->currentLineBgColor()); },
         [](Settings* s, const QVariant& v) { s->setCurrentLineBgColor(v.value<QColor>()); }},
        {"Window/MarkedLineFgColor", QVariant(QColor(QRgb(0x000000))), QVariant(QColor(0x12, 0x34, 0x56)),
         [](Settings* s) { return QVariant(s->markedLineFgColor()); },
         [](Settings* s, const QVariant& v) { s->setMarkedLineFgColor(v.value<QColor>()); }},
        {"Window/MarkedLineBgColor", QVariant(QColor(QRgb(0xE7C0FF))), QVariant(QColor(0x12, 0x34, 0x56)),
         [](Settings* s) { return QVariant(s->markedLineBgColor()); },
         [](Settings* s, const QVariant& v) { s->setMarkedLineBgColor(v.value<QColor>()); }},
        {"Window/CurrentMarkedLineBgColor", QVariant(QColor(QRgb(0xF7D0FF))), QVariant(QColor(0x12, 0x34, 0x56)),
         [](Settings* s) { return QVariant(s->currentMarkedLineBgColor()); },
         [](Settings* s, const QVariant& v) { s->setCurrentMarkedLineBgColor(v.value<QColor>()); }},
        {"Window/FontFamily", QVariant(QStringLiteral("Bitstream Vera Sans Mono")),
         QVariant(QStringLiteral("DejaVu Sans Mono")), [](Settings* s) { return QVariant(s->fontFamily()); },
         [](Settings* s, const QVariant& v) { s->setFontFamily(v.toString()); }},
        {"Window/FontSize", QVariant(9), QVariant(14), [](Settings* s) { return QVariant(s->fontSize()); },
         [](Settings* s, const QVariant& v) { s->setFontSize(v.toInt()); }},
        {"Window/DarkTheme", QVariant(false), QVariant(true), [](Settings* s) { return QVariant(s->darkTheme()); },
         [](Settings* s, const QVariant& v) { s->setDarkTheme(v.toBool()); }},
        {"Window/SavePosition", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->savePosition()); },
         [](Settings* s, const QVariant& v) { s->setSavePosition(v.toBool()); }},
        {"Window/WindowPosition", QVariant(QPoint(0, 0)), QVariant(QPoint(12, 34)),
         [](Settings* s) { return QVariant(s->windowPosition()); },
         [](Settings* s, const QVariant& v) { s->setWindowPosition(v.toPoint()); }},
        {"Window/WindowSize", QVariant(QSize()), QVariant(QSize(640, 480)),
         [](Settings* s) { return QVariant(s->windowSize()); },
         [](Settings* s, const QVariant& v) { s->setWindowSize(v.toSize()); }},
        {"Window/WindowMaximized", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->windowMaximized()); },
         [](Settings* s, const QVariant& v) { s->setWindowMaximized(v.toBool()); }},
        {"Window/SipFlowWindowPosition", QVariant(QPoint(0, 0)), QVariant(QPoint(56, 78)),
         [](Settings* s) { return QVariant(s->sipFlowWindowPosition()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowPosition(v.toPoint()); }},
        {"Window/SipFlowWindowSizeH1", QVariant(0), QVariant(321),
         [](Settings* s) { return QVariant(s->sipFlowWindowSizeH1()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowSizeH1(v.toInt()); }},
        {"Window/SipFlowWindowSizeH2", QVariant(0), QVariant(321),
         [](Settings* s) { return QVariant(s->sipFlowWindowSizeH2()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowSizeH2(v.toInt()); }},
        {"Window/SipFlowWindowSizeV1", QVariant(0), QVariant(321),
         [](Settings* s) { return QVariant(s->sipFlowWindowSizeV1()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowSizeV1(v.toInt()); }},
        {"Window/SipFlowWindowSizeV2", QVariant(0), QVariant(321),
         [](Settings* s) { return QVariant(s->sipFlowWindowSizeV2()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowSizeV2(v.toInt()); }},
        {"Window/SipFlowWindowColumn1", QVariant(0), QVariant(41),
         [](Settings* s) { return QVariant(s->sipFlowWindowColumn1()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowColumn1(v.toInt()); }},
        {"Window/SipFlowWindowColumn2", QVariant(0), QVariant(42),
         [](Settings* s) { return QVariant(s->sipFlowWindowColumn2()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowColumn2(v.toInt()); }},
        {"Window/SipFlowWindowColumn3", QVariant(0), QVariant(43),
         [](Settings* s) { return QVariant(s->sipFlowWindowColumn3()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowColumn3(v.toInt()); }},
        {"Window/SipFlowWindowColumn4", QVariant(0), QVariant(44),
         [](Settings* s) { return QVariant(s->sipFlowWindowColumn4()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowColumn4(v.toInt()); }},
        {"Window/SipFlowWindowColumn5", QVariant(0), QVariant(45),
         [](Settings* s) { return QVariant(s->sipFlowWindowColumn5()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowColumn5(v.toInt()); }},
        {"Window/SipFlowWindowColumn6", QVariant(0), QVariant(46),
         [](Settings* s) { return QVariant(s->sipFlowWindowColumn6()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowColumn6(v.toInt()); }},
        {"Window/SipFlowWindowColumn7", QVariant(0), QVariant(47),
         [](Settings* s) { return QVariant(s->sipFlowWindowColumn7()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowColumn7(v.toInt()); }},
        {"Window/SipFlowWindowMaximized", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->sipFlowWindowMaximized()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowWindowMaximized(v.toBool()); }},
        {"Window/AutoScroll", QVariant(true), QVariant(false), [](Settings* s) { return QVariant(s->autoScroll()); },
         [](Settings* s, const QVariant& v) { s->setAutoScroll(v.toBool()); }},
        {"Window/MultiTab", QVariant(true), QVariant(false), [](Settings* s) { return QVariant(s->multiTab()); },
         [](Settings* s, const QVariant& v) { s->setMultiTab(v.toBool()); }},
        {"Window/AlwaysShowTab", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->alwaysShowTab()); },
         [](Settings* s, const QVariant& v) { s->setAlwaysShowTab(v.toBool()); }},
        {"Search/CaseSensitive", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->caseSensitive()); },
         [](Settings* s, const QVariant& v) { s->setCaseSensitive(v.toBool()); }},
        {"Search/WholeWords", QVariant(false), QVariant(true), [](Settings* s) { return QVariant(s->wholeWords()); },
         [](Settings* s, const QVariant& v) { s->setWholeWords(v.toBool()); }},
        {"Search/RegularExpressions", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->regularExpressions()); },
         [](Settings* s, const QVariant& v) { s->setRegularExpressions(v.toBool()); }},
        {"Search/UnfilteredCompletion", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->unfilteredCompletion()); },
         [](Settings* s, const QVariant& v) { s->setUnfilteredCompletion(v.toBool()); }},
        {"File/SortOnOpen", QVariant(true), QVariant(false), [](Settings* s) { return QVariant(s->sortOnOpen()); },
         [](Settings* s, const QVariant& v) { s->setSortOnOpen(v.toBool()); }},
        {"File/OpenClearsTabs", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->openClearsTabs()); },
         [](Settings* s, const QVariant& v) { s->setOpenClearsTabs(v.toBool()); }},
        {"File/RecentDirectory", QVariant(QCoreApplication::applicationDirPath()),
         QVariant(QStringLiteral("/tmp/recent")), [](Settings* s) { return QVariant(s->recentDirectory()); },
         [](Settings* s, const QVariant& v) { s->setRecentDirectory(v.toString()); }},
        // The test's home has no documents folder (see initTestCase).
        {"File/RecentWriteFile", QVariant(QDir::homePath() + QStringLiteral("/syslog.txt")),
         QVariant(QStringLiteral("/tmp/out.log")), [](Settings* s) { return QVariant(s->recentWriteFile()); },
         [](Settings* s, const QVariant& v) { s->setRecentWriteFile(v.toString()); }},
        {"File/ExportDirectory", QVariant(QCoreApplication::applicationDirPath()),
         QVariant(QStringLiteral("/tmp/export")), [](Settings* s) { return QVariant(s->exportDirectory()); },
         [](Settings* s, const QVariant& v) { s->setExportDirectory(v.toString()); }},
        {"File/RecentFiles", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("/a.log"), QStringLiteral("/b.log")}),
         [](Settings* s) { return QVariant(s->recentFiles()); },
         [](Settings* s, const QVariant& v) { s->setRecentFiles(v.toStringList()); }},
        {"File/LogFileSize", QVariant(10), QVariant(0), [](Settings* s) { return QVariant(s->logFileSize()); },
         [](Settings* s, const QVariant& v) { s->setLogFileSize(v.toInt()); }},
        {"File/LogFileCount", QVariant(100), QVariant(0), [](Settings* s) { return QVariant(s->logFileCount()); },
         [](Settings* s, const QVariant& v) { s->setLogFileCount(v.toInt()); }},
        {"File/LogFileRotateOnStart", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->logFileRotateOnStart()); },
         [](Settings* s, const QVariant& v) { s->setLogFileRotateOnStart(v.toBool()); }},
        {"File/ExternalViewer", QVariant(QStringLiteral("xdg-open")), QVariant(QStringLiteral("/usr/bin/less")),
         [](Settings* s) { return QVariant(s->externalViewer()); },
         [](Settings* s, const QVariant& v) { s->setExternalViewer(v.toString()); }},
        {"File/SplitMultiLines", QVariant(1), QVariant(2), [](Settings* s) { return QVariant(s->splitMultiLines()); },
         [](Settings* s, const QVariant& v) { s->setSplitMultiLines(v.toInt()); }},
        {"Syslog/SyslogPort", QVariant(1514), QVariant(0), [](Settings* s) { return QVariant(s->syslogPort()); },
         [](Settings* s, const QVariant& v) { s->setSyslogPort(v.toInt()); }},
        {"Syslog/SyslogTcpPort", QVariant(0), QVariant(6514), [](Settings* s) { return QVariant(s->syslogTcpPort()); },
         [](Settings* s, const QVariant& v) { s->setSyslogTcpPort(v.toInt()); }},
        {"Syslog/SyslogTcpSecure", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->syslogTcpSecure()); },
         [](Settings* s, const QVariant& v) { s->setSyslogTcpSecure(v.toBool()); }},
        {"Syslog/SyslogInterface", QVariant(QStringLiteral("Any")), QVariant(QStringLiteral("127.0.0.1")),
         [](Settings* s) { return QVariant(s->syslogInterface()); },
         [](Settings* s, const QVariant& v) { s->setSyslogInterface(v.toString()); }},
        {"Syslog/SocketBufSize", QVariant(65535), QVariant(1048576),
         [](Settings* s) { return QVariant(s->socketBufSize()); },
         [](Settings* s, const QVariant& v) { s->setSocketBufSize(v.toInt()); }},
        {"Syslog/ScrollbackLines", QVariant(10000), QVariant(5000),
         [](Settings* s) { return QVariant(s->scrollbackLines()); },
         [](Settings* s, const QVariant& v) { s->setScrollbackLines(v.toInt()); }},
        {"Syslog/ReorderPackets", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->reorderPackets()); },
         [](Settings* s, const QVariant& v) { s->setReorderPackets(v.toBool()); }},
        {"Syslog/UseDate", QVariant(false), QVariant(true), [](Settings* s) { return QVariant(s->useDate()); },
         [](Settings* s, const QVariant& v) { s->setUseDate(v.toBool()); }},
        {"Syslog/AutoStartSyslog", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->autoStartSyslog()); },
         [](Settings* s, const QVariant& v) { s->setAutoStartSyslog(v.toBool()); }},
        {"Syslog/WriteLog", QVariant(false), QVariant(true), [](Settings* s) { return QVariant(s->writeLog()); },
         [](Settings* s, const QVariant& v) { s->setWriteLog(v.toBool()); }},
        {"Syslog/LogPerDevice", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->logPerDevice()); },
         [](Settings* s, const QVariant& v) { s->setLogPerDevice(v.toBool()); }},
        {"Syslog/DirPerDevice", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->dirPerDevice()); },
         [](Settings* s, const QVariant& v) { s->setDirPerDevice(v.toBool()); }},
        {"Syslog/FilesUseDeviceLabels", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->filesUseDeviceLabels()); },
         [](Settings* s, const QVariant& v) { s->setFilesUseDeviceLabels(v.toBool()); }},
        {"Syslog/TlsKey", QVariant(QString()), QVariant(QStringLiteral("/k.pem")),
         [](Settings* s) { return QVariant(s->tlsKey()); },
         [](Settings* s, const QVariant& v) { s->setTlsKey(v.toString()); }},
        {"Syslog/TlsCertificate", QVariant(QString()), QVariant(QStringLiteral("/c.pem")),
         [](Settings* s) { return QVariant(s->tlsCertificate()); },
         [](Settings* s, const QVariant& v) { s->setTlsCertificate(v.toString()); }},
        {"Syslog/TlsCACertificate", QVariant(QString()), QVariant(QStringLiteral("/ca.pem")),
         [](Settings* s) { return QVariant(s->tlsCACertificate()); },
         [](Settings* s, const QVariant& v) { s->setTlsCACertificate(v.toString()); }},
        {"Syslog/IpFilter", QVariant(false), QVariant(true), [](Settings* s) { return QVariant(s->ipFilter()); },
         [](Settings* s, const QVariant& v) { s->setIpFilter(v.toBool()); }},
        {"Syslog/AllowedIPs", QVariant(QString()), QVariant(QStringLiteral("10.0.0.1, 10.0.0.2")),
         [](Settings* s) { return QVariant(s->allowedIPs()); },
         [](Settings* s, const QVariant& v) { s->setAllowedIPs(v.toString()); }},
        {"Syslog/BlockedIPs", QVariant(QString()), QVariant(QStringLiteral("10.0.0.3")),
         [](Settings* s) { return QVariant(s->blockedIPs()); },
         [](Settings* s, const QVariant& v) { s->setBlockedIPs(v.toString()); }},
        {"Syslog/ReceiveFilter", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->receiveFilter()); },
         [](Settings* s, const QVariant& v) { s->setReceiveFilter(v.toBool()); }},
        {"Syslog/BlockedReceivePattern", QVariant(QString()), QVariant(QStringLiteral("keep-alive")),
         [](Settings* s) { return QVariant(s->blockedReceivePattern()); },
         [](Settings* s, const QVariant& v) { s->setBlockedReceivePattern(v.toString()); }},
        {"Syslog/ReceiveFilterMode", QVariant(0), QVariant(1),
         [](Settings* s) { return QVariant(s->receiveFilterMode()); },
         [](Settings* s, const QVariant& v) { s->setReceiveFilterMode(v.toInt()); }},
        {"Syslog/ReceiveSeverities", QVariant(255), QVariant(0),
         [](Settings* s) { return QVariant(s->receiveSeverities()); },
         [](Settings* s, const QVariant& v) { s->setReceiveSeverities(v.toInt()); }},
        {"Syslog/ContentFilter", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->contentFilter()); },
         [](Settings* s, const QVariant& v) { s->setContentFilter(v.toBool()); }},
        {"Syslog/BlockedContentPattern", QVariant(QString()), QVariant(QStringLiteral("DEBUG")),
         [](Settings* s) { return QVariant(s->blockedContentPattern()); },
         [](Settings* s, const QVariant& v) { s->setBlockedContentPattern(v.toString()); }},
        {"Syslog/ContentFilterMode", QVariant(0), QVariant(1),
         [](Settings* s) { return QVariant(s->contentFilterMode()); },
         [](Settings* s, const QVariant& v) { s->setContentFilterMode(v.toInt()); }},
        {"Internal/ListenerNoPacketsTimeout", QVariant(200), QVariant(20),
         [](Settings* s) { return QVariant(s->listenerNoPacketsTimeout()); }, nullptr},
        {"Internal/ListenerReorderFlushTimeout", QVariant(1000), QVariant(30),
         [](Settings* s) { return QVariant(s->listenerReorderFlushTimeout()); }, nullptr},
        {"Internal/ListenerFlushTimeout", QVariant(500), QVariant(40),
         [](Settings* s) { return QVariant(s->listenerFlushTimeout()); }, nullptr},
        {"Internal/SyslogUpdateInterval", QVariant(200), QVariant(50),
         [](Settings* s) { return QVariant(s->syslogUpdateInterval()); }, nullptr},
        {"Internal/OverloadThreshold", QVariant(200), QVariant(60),
         [](Settings* s) { return QVariant(s->overloadThreshold()); }, nullptr},
        {"Internal/OverloadDebug", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->overloadDebug()); }, nullptr},
        {"Internal/CaptureInterface", QVariant(QString()), QVariant(QStringLiteral("2. lo")),
         [](Settings* s) { return QVariant(s->captureInterface()); },
         [](Settings* s, const QVariant& v) { s->setCaptureInterface(v.toString()); }},
        {"Internal/WiresharkFolder", QVariant(QString()), QVariant(QStringLiteral("/opt/ws")),
         [](Settings* s) { return QVariant(s->wiresharkFolder()); }, nullptr},
        {"SIPFlow/GroupBy", QVariant(2), QVariant(4), [](Settings* s) { return QVariant(s->groupBy()); },
         [](Settings* s, const QVariant& v) { s->setGroupBy(v.toInt()); }},
        {"SIPFlow/MergeSessions", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->mergeSessions()); },
         [](Settings* s, const QVariant& v) { s->setMergeSessions(v.toBool()); }},
        {"SIPFlow/ParseSessionsNoSid", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->parseSessionsNoSid()); },
         [](Settings* s, const QVariant& v) { s->setParseSessionsNoSid(v.toBool()); }},
        {"SIPFlow/ShowCDRs", QVariant(true), QVariant(false), [](Settings* s) { return QVariant(s->showCDRs()); },
         [](Settings* s, const QVariant& v) { s->setShowCDRs(v.toBool()); }},
        {"SIPFlow/ShowResponseNames", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->showResponseNames()); },
         [](Settings* s, const QVariant& v) { s->setShowResponseNames(v.toBool()); }},
        {"SIPFlow/ShowCallsOnly", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->showCallsOnly()); },
         [](Settings* s, const QVariant& v) { s->setShowCallsOnly(v.toBool()); }},
        {"SIPFlow/ShowCalls", QVariant(QString()), QVariant(QStringLiteral("Calls")),
         [](Settings* s) { return QVariant(s->showCalls()); },
         [](Settings* s, const QVariant& v) { s->setShowCalls(v.toString()); }},
        {"SIPFlow/SipFlowTabs", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("SYSLOG"), QStringLiteral("10.0.0.1")}),
         [](Settings* s) { return QVariant(s->sipFlowTabs()); },
         [](Settings* s, const QVariant& v) { s->setSipFlowTabs(v.toStringList()); }},
        {"SIPFlow/DeviceLabels", QVariant(QByteArray()), QVariant(QByteArray(R"([{"ip":"10.0.0.1","label":"edge"}])")),
         [](Settings* s) { return QVariant(s->deviceLabels()); },
         [](Settings* s, const QVariant& v) { s->setDeviceLabels(v.toByteArray()); }},
        {"Upgrade/CheckNewVersion", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->checkNewVersion()); },
         [](Settings* s, const QVariant& v) { s->setCheckNewVersion(v.toBool()); }},
        {"Upgrade/UpgradeEnabled", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->upgradeEnabled()); }, nullptr},
        {"Upgrade/LastCheckDate", QVariant(QString()), QVariant(QStringLiteral("Mon Dec 21 2026")),
         [](Settings* s) { return QVariant(s->lastCheckDate()); },
         [](Settings* s, const QVariant& v) { s->setLastCheckDate(v.toString()); }},
        {"Upgrade/LastCheckTime", QVariant(0), QVariant(17), [](Settings* s) { return QVariant(s->lastCheckTime()); },
         [](Settings* s, const QVariant& v) { s->setLastCheckTime(v.toInt()); }},
        {"Status/SyslogListener", QVariant(false), QVariant(true), nullptr,
         [](Settings* s, const QVariant& v) { s->setSyslogListenerStatus(v.toBool()); }},
        {"Status/FileWriter", QVariant(false), QVariant(true), nullptr,
         [](Settings* s, const QVariant& v) { s->setFileWriterStatus(v.toBool()); }},
        {"WebConnect/DeviceConnectorIP", QVariant(QString()), QVariant(QStringLiteral("10.1.1.1")),
         [](Settings* s) { return QVariant(s->deviceConnectorIP()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorIP(v.toString()); }},
        {"WebConnect/DeviceConnectorUsername", QVariant(QStringLiteral("Rubex")), QVariant(QStringLiteral("operator")),
         [](Settings* s) { return QVariant(s->deviceConnectorUsername()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorUsername(v.toString()); }},
        {"WebConnect/DeviceConnectorPasswordEncrypted", QVariant(QString()), QVariant(QStringLiteral("AwIxMjM=")),
         [](Settings* s) { return QVariant(s->deviceConnectorPasswordEncrypted()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorPasswordEncrypted(v.toString()); }},
        {"WebConnect/DeviceConnectorRememberPassword", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->deviceConnectorRememberPassword()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorRememberPassword(v.toBool()); }},
        {"WebConnect/DeviceConnectorUseHttp", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->deviceConnectorUseHttp()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorUseHttp(v.toBool()); }},
        {"WebConnect/DeviceConnectorUseProxy", QVariant(true), QVariant(false),
         [](Settings* s) { return QVariant(s->deviceConnectorUseProxy()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorUseProxy(v.toBool()); }},
        {"WebConnect/DeviceConnectorLocalTime", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->deviceConnectorLocalTime()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorLocalTime(v.toBool()); }},
        {"WebConnect/AutoConnect", QVariant(false), QVariant(true),
         [](Settings* s) { return QVariant(s->autoConnect()); },
         [](Settings* s, const QVariant& v) { s->setAutoConnect(v.toBool()); }},
        {"WebConnect/DeviceConnectorPassword", QVariant(QStringLiteral("Rubex")), QVariant(QStringLiteral("plain")),
         [](Settings* s) { return QVariant(s->deviceConnectorPassword()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorPassword(v.toString()); }},
        {"WebConnect/DeviceConnectorNames", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("lab"), QStringLiteral("edge")}),
         [](Settings* s) { return QVariant(s->deviceConnectorNames()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorNames(v.toStringList()); }},
        {"WebConnect/DeviceConnectorIPs", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("sbc.example")}),
         [](Settings* s) { return QVariant(s->deviceConnectorIPs()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorIPs(v.toStringList()); }},
        {"WebConnect/DeviceConnectorUsernames", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("u1"), QStringLiteral("u2")}),
         [](Settings* s) { return QVariant(s->deviceConnectorUsernames()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorUsernames(v.toStringList()); }},
        {"WebConnect/DeviceConnectorPasswordsEncrypted", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("AwI="), QStringLiteral("AwM=")}),
         [](Settings* s) { return QVariant(s->deviceConnectorPasswordsEncrypted()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorPasswordsEncrypted(v.toStringList()); }},
        {"WebConnect/DeviceConnectorTransports", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("http"), QStringLiteral("https")}),
         [](Settings* s) { return QVariant(s->deviceConnectorTransports()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorTransports(v.toStringList()); }},
        {"WebConnect/DeviceConnectorProxies", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("yes"), QStringLiteral("no")}),
         [](Settings* s) { return QVariant(s->deviceConnectorProxies()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorProxies(v.toStringList()); }},
        {"WebConnect/DeviceConnectorLocalTimes", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("no"), QStringLiteral("yes")}),
         [](Settings* s) { return QVariant(s->deviceConnectorLocalTimes()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorLocalTimes(v.toStringList()); }},
        {"WebConnect/DeviceConnectorPasswords", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("p1"), QStringLiteral("p2")}),
         [](Settings* s) { return QVariant(s->deviceConnectorPasswords()); },
         [](Settings* s, const QVariant& v) { s->setDeviceConnectorPasswords(v.toStringList()); }},
        {"Highlight/KeywordList", QVariant(QStringList()),
         QVariant(QStringList{QStringLiteral("abc"), QStringLiteral("ERROR")}),
         [](Settings* s) { return QVariant(s->keywordList()); },
         [](Settings* s, const QVariant& v) { s->setKeywordList(v.toStringList()); }},
    };
    return cases;
}

// Undoes QSettings' INI escaping of a key or section name ("%XX" escapes; "\" separates levels).
QString unescapeIni(const QString& text)
{
    // Collected as UTF-8 bytes and converted once at the end, so that characters of several bytes
    // pass through the byte-wise loop intact.
    QByteArray out;
    const QByteArray in = text.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() + 0 && in[i + 1] == 'U') {
            // QSettings writes a character above 0xFF as %U and four hex digits, so %U0439 stands
            // for one Cyrillic letter. It is turned into UTF-8 here to match the rest of the
            // buffer.
            out += QString(QChar(in.mid(i + 2, 4).toUShort(nullptr, 16))).toUtf8();
            // Together with the loop's own step this passes all six characters of the escape.
            i += 5;
        } else if (in[i] == '%' && i + 2 < in.size()) {
            // Example: the key of the keyword ">>>" holds a plus sign, which is stored as %2B and
            // becomes '+' again here. An equals sign comes back the same way from %3D.
            out += char(in.mid(i + 1, 2).toUShort(nullptr, 16));
            i += 2;
        } else if (in[i] == '\\') {
            // QSettings uses the slash to separate levels and writes the deeper ones with a
            // backslash. Pz8\_Color in the section Highlight therefore becomes Pz8/_Color, the
            // form that the tests compare with.
            out += '/';
        } else {
            // A percent sign with fewer than two characters after it also ends up here and is
            // copied as it stands.
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

// Paths and raw values exactly as they stand in the INI file on disk.
QMap<QString, QString> iniEntries(const QString& fileName)
{
    // A map keeps the paths sorted, so keys() can be compared directly with a list, and a path
    // that occurs twice keeps its last value.
    QMap<QString, QString> entries;
    QFile file(fileName);
    // A file that cannot be opened yields no entries, the same as an empty one. Tests that expect
    // an empty store therefore accept a store file that was never created.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    QString section;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // The section stays in force for the lines that follow, until the next header replaces
            // it.
            section = unescapeIni(line.mid(1, line.size() - 2));
            continue;
        }
        // The first equals sign is the separator: one inside a key is escaped in the file, and any
        // further ones belong to the value.
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines without a separator and lines with nothing before it.
        if (eq <= 0)
            continue;
        const QString key = unescapeIni(line.left(eq).trimmed());
        // QSettings files keys that have no group under [General], so that section name is not
        // part of the path.
        const QString path = section == QLatin1StringView("General") ? key : section + u'/' + key;
        // The value is not decoded. Quotes and escapes that QSettings put around a string remain,
        // which is why the tests compare raw values only for numbers, booleans and simple words.
        entries.insert(path, line.mid(eq + 1).trimmed());
    }
    return entries;
}

// Prepares a file for import or export tests and hands its name back, so the call can stand where
// the name is needed. QSettings merges into an existing file: keys already there and not named in
// values survive, so a test that counts keys needs a new file name.
QString writeIni(const QString& fileName, const QMap<QString, QVariant>& values)
{
    QSettings ini(fileName, QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ini.setValue(it.key(), it.value());
    // Forces the content out before the file is read by other means.
    ini.sync();
    return fileName;
}

// Stricter than a check for group and others alone: the owner must be able to read and write too.
// A file that does not exist has no permission bits and so fails, which means callers need no
// separate check for existence.
bool userOnly(const QString& fileName)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions perms = QFile::permissions(fileName);
    return (perms & others) == 0 && (perms & QFileDevice::ReadOwner) && (perms & QFileDevice::WriteOwner);
}

} // namespace

// QtTest calls initTestCase() first, then the tests in declaration order, with cleanup() after
// each data row. All of them work on one process-wide Settings object, so a test that changes
// anything outside the store, such as a folder in the test's home, has to undo that itself.
class TestSettings final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void everyKey_data();
    void everyKey();
    void storeCreatedForUserOnly();
    void colourReadsOpaque();
    void intFromGarbageIsZero();
    void numbersOutOfRangeReadAsDefault_data();
    void numbersOutOfRangeReadAsDefault();
    void highlightModeOutOfRangeColoursTheLine();
    void writeFileDefaultsToDocuments();
    void fontCombinesFamilyAndSize();
    void highlightKeys_data();
    void highlightKeys();
    void clearHighlightsRemovesGroup();
    void tabsArray();
    void plainPasswords();
    void exportKeepsForeignKeys();
    void exportFailureIsReported();
    void import_data();
    void import();
    void importOfOwnFileKeepsStore();
    void readersAndWriterShareTheStore();

private:
    // Valid only once initTestCase() has chosen the file. Asked for anew each time, so no test
    // holds a pointer of its own.
    Settings* store() const { return Settings::instance(); }
    // What a later run of the program would find. The sync comes first because QSettings keeps
    // changes in memory for a while, and the file would otherwise lag behind the setters.
    QMap<QString, QString> onDisk()
    {
        store()->sync();
        return iniEntries(m_storeFile);
    }
    QString tempPath(const QString& name) const { return m_dir.filePath(name); }

    // Removes the directory and all files in it when the test object goes, so stores, exports and
    // imports leave nothing behind.
    QTemporaryDir m_dir;
    QString m_storeFile;
    // Stands in for the user's home folder; writeFileDefaultsToDocuments() builds its expected
    // paths from it.
    QString m_home;
};

// Runs once, before any _data slot, so the environment is settled when keyCases() is first built.
// The order inside matters too: HOME is changed before the store is opened, so no default can be
// taken from the real home folder.
void TestSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Defaults that name the user's folders must not depend on the machine running the test.
    m_home = tempPath(QStringLiteral("home"));
    // Created empty. With no Documents folder inside, recentWriteFile() has to fall back to the
    // home folder itself, which is the default listed in the key table.
    QVERIFY(QDir().mkpath(m_home));
    // The environment holds bytes, so the path is converted with the encoding that Qt uses for
    // file names.
    qputenv("HOME", QFile::encodeName(m_home));
    m_storeFile = tempPath(QStringLiteral("store.ini"));
    Settings::initWithFile(m_storeFile);
    QCOMPARE(store()->fileName(), m_storeFile);
    // A later call must not replace the store in use.
    Settings::initWithFile(tempPath(QStringLiteral("other.ini")));
    QCOMPARE(store()->fileName(), m_storeFile);
}

// Runs after each row, also when the row failed, so leftovers of a broken test do not spill into
// the next one. The sync empties the file as well, not just the copy in memory.
void TestSettings::cleanup()
{
    store()->clear();
    store()->sync();
}

// Passes only an index through the QtTest table; the accessor functions stay in keyCases(). Naming
// the rows by path lets a single key be run from the command line.
void TestSettings::everyKey_data()
{
    QTest::addColumn<int>("index");
    const QList<KeyCase>& cases = keyCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases.at(i).path) << i;
}

// Takes one key through its life: default on an empty store, write, raw file, read back. Checking
// the file between writing and reading catches a setter and getter that agree with each other on a
// misspelt path, which a plain round trip would miss.
void TestSettings::everyKey()
{
    QFETCH(int, index);
    // The reference stays good for the whole run because keyCases() returns a static list.
    const KeyCase& c = keyCases().at(index);
    const QString path = QString::fromLatin1(c.path);
    QVERIFY(c.value != c.defaultValue);

    if (c.get)
        QCOMPARE(c.get(store()), c.defaultValue);
    // If defaults were written on reading, a later change of a default would not reach users who
    // had merely started the program.
    QVERIFY2(onDisk().isEmpty(), "reading a default must not write it");

    // Keys without a setter are written by path instead, so their getter is still tested against a
    // stored value.
    if (c.set)
        c.set(store(), c.value);
    else
        store()->setValue(path, c.value); // an edited store or an imported configuration

    const QMap<QString, QString> entries = onDisk();
    // Exactly one path may appear. After setFontSize(14), for example, the file holds
    // Window/FontSize and nothing else, so a setter that also touches another key fails here.
    QCOMPARE(entries.keys(), QStringList{path});
    // The rows without a getter all carry the boolean true, so their raw text can be compared with
    // one fixed word.
    if (c.get)
        QCOMPARE(c.get(store()), c.value);
    else
        QCOMPARE(entries.value(path), QStringLiteral("true"));
}

// The setting itself does not matter; something has to be stored so that there is a file whose
// permissions can be read.
void TestSettings::storeCreatedForUserOnly()
{
    store()->setSyslogPort(2000);
    // The write may still be pending, and the permissions have to be those of the finished file.
    store()->sync();
    QVERIFY(userOnly(m_storeFile));
}

void TestSettings::colourReadsOpaque()
{
    // Alpha 128 makes the two forms distinguishable. As one number the colour is 0x800A141E: 80
    // for alpha, then 0A, 14 and 1E for 10, 20 and 30. The file holds that in decimal as
    // 2148144158, which is too large for a signed int, hence the unsigned literal further down.
    store()->setBackgroundColor(QColor(10, 20, 30, 128));
    QCOMPARE(store()->backgroundColor(), QColor(10, 20, 30, 255));
    // The stored form keeps the alpha; only reading drops it.
    QCOMPARE(onDisk().value(QStringLiteral("Window/BackgroundColor")), QString::number(0x800A141Eu));
}

// Text that is no number converts to 0, and 0 lies within the port's range, so it is returned
// rather than the default 1514. Compare Syslog/SyslogPort=65536 in the range test, which does
// convert, falls outside and reads as 1514.
void TestSettings::intFromGarbageIsZero()
{
    store()->setValue(QStringLiteral("Syslog/SyslogPort"), QStringLiteral("abc"));
    QCOMPARE(store()->syslogPort(), 0);
}

// Each row gives a path, the text as a file would hold it and the number the getter must return. A
// number outside the range is not moved to the nearest limit but replaced by the key's default:
// 10001 log files read as 100, not as 10000.
void TestSettings::numbersOutOfRangeReadAsDefault_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    // Puts path and stored text into the row name, since several rows share a path and would
    // otherwise be hard to tell apart.
    auto row = [](const char* path, const char* stored, int expected) {
        QTest::addRow("%s=%s", path, stored) << QString::fromLatin1(path) << QString::fromLatin1(stored) << expected;
    };
    // Values that hung or starved the program when read as they stood.
    row("File/LogFileCount", "99999999999", 100);
    // Thirty digits exceed even a 64-bit integer, so this covers failed conversion, while the row
    // above covers a number that is merely too large for an int.
    row("File/LogFileCount", "123456789012345678901234567890", 100);
    row("Internal/ListenerNoPacketsTimeout", "-1", 200);
    row("Internal/ListenerNoPacketsTimeout", "0", 200);
    row("Internal/SyslogUpdateInterval", "-1", 200);
    row("Internal/SyslogUpdateInterval", "0", 200);
    row("Internal/ListenerFlushTimeout", "0", 500);
    row("Internal/ListenerReorderFlushTimeout", "-1000", 1000);
    row("Internal/OverloadThreshold", "0", 200);
    // Exponent notation has to end at the default as well, whether it is read as a huge number or
    // as no number.
    row("Internal/OverloadThreshold", "1e9", 200);
    // The negative of a valid size: the sign must not be dropped on the way.
    row("Syslog/SocketBufSize", "-65535", 65535);
    // The options dialog's limits, both edges.
    row("File/LogFileCount", "10000", 10000);
    row("File/LogFileCount", "10001", 100);
    // With the next two rows this fixes both ends: 300 is kept, 301 and -1 become 10. That 0 is
    // legal follows from the key table, where it is the value written and read back.
    row("File/LogFileSize", "300", 300);
    row("File/LogFileSize", "301", 10);
    row("File/LogFileSize", "-1", 10);
    // The lower limit itself counts, while 999 just below and 100001 far above both read as 10000.
    row("Syslog/ScrollbackLines", "1000", 1000);
    row("Syslog/ScrollbackLines", "999", 10000);
    row("Syslog/ScrollbackLines", "100001", 10000);
    row("Syslog/SyslogPort", "65535", 65535);
    // One above the largest port number that fits into 16 bits.
    row("Syslog/SyslogPort", "65536", 1514);
    // Here the default happens to be 0, so the result looks like a clamped value although the rule
    // is the same as for the other keys.
    row("Syslog/SyslogTcpPort", "-1", 0);
    row("Window/FontSize", "72", 72);
    row("Window/FontSize", "0", 9);
    // Choices and masks.
    row("Syslog/ReceiveSeverities", "256", 255);
    // A mask with no bit set is a legitimate choice and must not be mistaken for a missing value.
    // 256, by contrast, needs a ninth bit and reads as 255.
    row("Syslog/ReceiveSeverities", "0", 0);
    row("Syslog/ContentFilterMode", "2", 0);
    // The key table stores 4 and gets it back, so 5 is the first number past the end.
    row("SIPFlow/GroupBy", "5", 2);
    row("File/SplitMultiLines", "3", 1);
    row("Upgrade/LastCheckTime", "24", 0);
    // A negative column number reads as 0, which is also what an empty store gives.
    row("Window/SipFlowWindowColumn3", "-20", 0);
    // The smallest tuning values still count.
    row("Internal/ListenerNoPacketsTimeout", "10", 10);
    // Pairs with the row for 0 above: 0 is refused and replaced by 200, 1 is accepted, so the
    // lower limit is exactly 1.
    row("Internal/OverloadThreshold", "1", 1);
}

// Writes the text past the setters, so the range check has to happen in the getter. The getter is
// looked up in the key table by path, which saves naming it in each row; a new row therefore needs
// a path whose table entry has a getter.
void TestSettings::numbersOutOfRangeReadAsDefault()
{
    QFETCH(QString, path);
    QFETCH(QString, stored);
    QFETCH(int, expected);
    const auto it = std::find_if(keyCases().cbegin(), keyCases().cend(),
                                 [&](const KeyCase& c) { return path == QLatin1StringView(c.path); });
    // A mistyped path in a row ends here as a plain failure instead of dereferencing the end of
    // the list below.
    QVERIFY(it != keyCases().cend());
    // An INI file hands every value over as text.
    store()->setValue(path, stored);
    QCOMPARE(it->get(store()).toInt(), expected);
}

// Highlight keys are made from the keyword and so are missing from the fixed table; their range
// check needs a test of its own.
void TestSettings::highlightModeOutOfRangeColoursTheLine()
{
    // YWJj is the Base64 form of "abc", the name under which that keyword's settings are stored.
    store()->setValue(QStringLiteral("Highlight/YWJj_Mode"), 7);
    QCOMPARE(store()->highlightMode(QStringLiteral("abc")), 0);
}

// The default is worked out on each read, not once: the same store gives the home folder first
// and, as soon as the Documents folder exists, a path inside it. Nothing is stored in between.
void TestSettings::writeFileDefaultsToDocuments()
{
    QCOMPARE(store()->recentWriteFile(), m_home + QStringLiteral("/syslog.txt"));
    const QString documents = m_home + QStringLiteral("/Documents");
    QVERIFY(QDir().mkpath(documents));
    QCOMPARE(store()->recentWriteFile(), documents + QStringLiteral("/syslog.txt"));
    // The key table expects a home without this folder, so it must not outlive the test.
    QVERIFY(QDir(documents).removeRecursively());
}

// The font is put together from Window/FontFamily and Window/FontSize when asked for. Both setters
// therefore show in the next font() call, with no third value to keep in step.
void TestSettings::fontCombinesFamilyAndSize()
{
    QCOMPARE(store()->font().family(), QStringLiteral("Bitstream Vera Sans Mono"));
    QCOMPARE(store()->font().pointSize(), 9);
    store()->setFontFamily(QStringLiteral("Monospace"));
    store()->setFontSize(13);
    QCOMPARE(store()->font().family(), QStringLiteral("Monospace"));
    QCOMPARE(store()->font().pointSize(), 13);
}

// The key of a keyword is the Base64 form of its UTF-8 bytes, which makes any text usable as a key
// name. The rows pick keywords whose Base64 contains the awkward characters: slash, plus and the
// padding sign.
void TestSettings::highlightKeys_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("base");
    QTest::newRow("letters") << QStringLiteral("abc") << QStringLiteral("YWJj");
    // Three question marks are the bytes 3F 3F 3F and encode to Pz8/. QSettings takes the slash as
    // a separator, so the colour is stored as _Color one level further down.
    QTest::newRow("slash makes a sub-level") << QStringLiteral("???") << QStringLiteral("Pz8/");
    QTest::newRow("plus") << QStringLiteral(">>>") << QStringLiteral("Pj4+");
    QTest::newRow("padding") << QStringLiteral("a") << QStringLiteral("YQ==");
    // One letter but two bytes, C3 A9, which encode to w6k=. An encoding through Latin-1 would
    // give another key and lose the link to settings already stored.
    QTest::newRow("non-ASCII") << QStringLiteral("é") << QStringLiteral("w6k=");
}

// Without stored settings a keyword has the colour black and mode 0. After that the colour, the
// mode and the exact paths on disk are checked, because a changed path would still round-trip here
// but no longer find what users have saved.
void TestSettings::highlightKeys()
{
    QFETCH(QString, keyword);
    QFETCH(QString, base);
    QCOMPARE(store()->highlightColor(keyword), QColor(Qt::black));
    QCOMPARE(store()->highlightMode(keyword), 0);

    // The alpha of 0x44 goes in but does not come back; as with the window colours, reading gives
    // an opaque colour.
    store()->setHighlightColor(keyword, QColor(0x11, 0x22, 0x33, 0x44));
    store()->setHighlightMode(keyword, 1);
    QCOMPARE(store()->highlightColor(keyword), QColor(0x11, 0x22, 0x33));
    QCOMPARE(store()->highlightMode(keyword), 1);
    const QMap<QString, QString> entries = onDisk();
    // On failure the message lists the paths that are there, which shows at once how the key was
    // written instead.
    QVERIFY2(entries.contains(QStringLiteral("Highlight/") + base + QStringLiteral("_Color")),
             qPrintable(entries.keys().join(u' ')));
    QVERIFY(entries.contains(QStringLiteral("Highlight/") + base + QStringLiteral("_Mode")));
}

// One keyword has its keys directly in the group and the other, by the slash in its Base64 form,
// one level deeper. Clearing has to remove both depths as well as the keyword list itself.
void TestSettings::clearHighlightsRemovesGroup()
{
    const QStringList keywords{QStringLiteral("abc"), QStringLiteral("???")};
    store()->setKeywordList(keywords);
    for (const QString& k : keywords) {
        store()->setHighlightColor(k, Qt::red);
        store()->setHighlightMode(k, 1);
    }
    // A key outside the group, which must be the only one left at the end.
    store()->setSyslogPort(1600);
    store()->clearHighlights();
    for (const QString& k : keywords) {
        QCOMPARE(store()->highlightColor(k), QColor(Qt::black));
        QCOMPARE(store()->highlightMode(k), 0);
    }
    QVERIFY(store()->keywordList().isEmpty());
    // The getters would return defaults even for keys that were merely ignored; the file shows
    // that they are gone.
    QCOMPARE(onDisk().keys(), QStringList{QStringLiteral("Syslog/SyslogPort")});
}

// Follows a QSettings array through its cases: missing, shortened, loaded into filled lists, and
// empty. The names and tips are two lists that belong together by position, so a load must extend
// both by the same number.
void TestSettings::tabsArray()
{
    QStringList names;
    QStringList tips;
    store()->loadTabs(names, tips);
    QVERIFY(names.isEmpty() && tips.isEmpty());

    store()->saveTabs({QStringLiteral("one"), QStringLiteral("two")},
                      {QStringLiteral("tip one"), QStringLiteral("tip two")});
    // Shorter than the save before it. Loading must give one entry and no trace of "two", so the
    // stored size has to drop from 2 to 1.
    store()->saveTabs({QStringLiteral("three")}, {QStringLiteral("tip three")});
    store()->loadTabs(names, tips);
    QCOMPARE(names, QStringList{QStringLiteral("three")});
    QCOMPARE(tips, QStringList{QStringLiteral("tip three")});
    QCOMPARE(onDisk().value(QStringLiteral("Tabs/size")), QStringLiteral("1"));

    // Appends behind what the caller already holds.
    store()->loadTabs(names, tips);
    QCOMPARE(names, (QStringList{QStringLiteral("three"), QStringLiteral("three")}));

    // Saving no tabs is different from never saving: the size is written as 0. It replaces the 1
    // of the earlier save, so the old tab does not come back.
    store()->saveTabs({}, {});
    QCOMPARE(onDisk().value(QStringLiteral("Tabs/size")), QStringLiteral("0"));
    names = {QStringLiteral("kept")};
    tips = {QStringLiteral("kept tip")};
    // With a size of 0 nothing is appended, and nothing that the caller had is cleared either.
    store()->loadTabs(names, tips);
    QCOMPARE(names, QStringList{QStringLiteral("kept")});
    QCOMPARE(tips, QStringList{QStringLiteral("kept tip")});

    // No array is left open: a plain key still lands at the top level.
    store()->setSyslogPort(1700);
    QVERIFY(onDisk().contains(QStringLiteral("Syslog/SyslogPort")));
}

// Tells apart three places for a password: the single plain key, the plain list and the encrypted
// key. Only a stored single plain key makes hasPlainPassword() true, yet removal takes the list
// away too.
void TestSettings::plainPasswords()
{
    // deviceConnectorPassword() returns a default text on an empty store, but the question here is
    // whether something is stored, so the answer is no.
    QVERIFY(!store()->hasPlainPassword());
    store()->setDeviceConnectorPasswords({QStringLiteral("p1")});
    QVERIFY(!store()->hasPlainPassword());
    store()->setDeviceConnectorPassword(QStringLiteral("secret"));
    QVERIFY(store()->hasPlainPassword());
    store()->setDeviceConnectorPasswordEncrypted(QStringLiteral("AwI="));

    // Called with all three keys present, so the comparison of the file shows both plain keys
    // leaving and the encrypted one staying.
    store()->removePlainPasswords();
    QVERIFY(!store()->hasPlainPassword());
    QCOMPARE(onDisk().keys(), QStringList{QStringLiteral("WebConnect/DeviceConnectorPasswordEncrypted")});
}

// Exports into a file that already holds one unknown key and one key of the same name. The unknown
// one must survive and the other take the store's value, so an export merges rather than replaces.
void TestSettings::exportKeepsForeignKeys()
{
    const QString target =
        writeIni(tempPath(QStringLiteral("export.ini")),
                 {{QStringLiteral("Foreign/Key"), QStringLiteral("kept")}, {QStringLiteral("Syslog/SyslogPort"), 999}});
    store()->setSyslogPort(2514);
    store()->setKeywordList({QStringLiteral("???")});
    store()->setHighlightColor(QStringLiteral("???"), Qt::blue);
    store()->saveTabs({QStringLiteral("t")}, {QStringLiteral("tip")});
    // The return value matters: it is the caller's only sign of success used here, and
    // exportFailureIsReported() covers the opposite case.
    QVERIFY(store()->saveConfig(target));

    const QMap<QString, QString> entries = iniEntries(target);
    QCOMPARE(entries.value(QStringLiteral("Foreign/Key")), QStringLiteral("kept"));
    // The 999 that stood in the target has been overwritten.
    QCOMPARE(entries.value(QStringLiteral("Syslog/SyslogPort")), QStringLiteral("2514"));
    QVERIFY(entries.contains(QStringLiteral("Highlight/Pz8/_Color")));
    QCOMPARE(entries.value(QStringLiteral("Tabs/1/name")), QStringLiteral("t"));
    QVERIFY2(!entries.contains(QStringLiteral("Syslog/SyslogTcpPort")), "defaults are not exported");
    // Foreign/Key, the port, the keyword list, one highlight colour, and three entries for the
    // tabs: their size, the name and the tip.
    QCOMPARE(entries.size(), 7);

    // A new export file is for the user only.
    const QString fresh = tempPath(QStringLiteral("fresh-export.ini"));
    QVERIFY(store()->saveConfig(fresh));
    QVERIFY(userOnly(fresh));
    // The same keys without Foreign/Key, which belonged to the older target file.
    QCOMPARE(iniEntries(fresh).size(), 6);
}

void TestSettings::exportFailureIsReported()
{
    // Something has to be stored, so that the export really has a value to write.
    store()->setSyslogPort(2514);
    // A regular file as a directory component fails even for root.
    const QString blocker = tempPath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Only the file's existence counts. It takes the place of a folder, so no path below it can be
    // created; mere permission bits would not stop root.
    file.close();
    QVERIFY(!store()->saveConfig(blocker + QStringLiteral("/out.ini")));
}

// A keyCount of -1 means that no file is written at all, and a filled raw takes precedence over
// keyCount. The rows with 5 and 6 keys sit on either side of the smallest number that is accepted.
void TestSettings::import_data()
{
    QTest::addColumn<int>("keyCount");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("imported");
    QTest::newRow("5 keys are too few") << 5 << QByteArray() << false;
    QTest::newRow("6 keys") << 6 << QByteArray() << true;
    QTest::newRow("missing file") << -1 << QByteArray() << false;
    // Six of these lines are proper entries, which would be enough by count. The refusal therefore
    // comes from the line "b", which has no equals sign.
    QTest::newRow("malformed file") << 0 << QByteArray("a=1\nb\n[X]\nc=3\nd=4\ne=5\nf=6\ng=7\n") << false;
}

// An import is all or nothing. When accepted, the file replaces the whole store, so the old TLS
// key disappears even though the file does not mention it; when refused, both old values stay as
// they were.
void TestSettings::import()
{
    QFETCH(int, keyCount);
    QFETCH(QByteArray, raw);
    QFETCH(bool, imported);
    store()->setSyslogPort(3000);
    store()->setTlsKey(QStringLiteral("/old.pem"));

    // A name for each row, because writeIni() would merge into a file left by an earlier row and
    // change the number of keys.
    const QString file = tempPath(QStringLiteral("import-%1.ini").arg(QString::fromLatin1(QTest::currentDataTag())));
    QMap<QString, QVariant> values;
    for (int i = 0; i < keyCount; ++i)
        values.insert(QStringLiteral("Group%1/Key").arg(i), i);
    if (!raw.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(raw);
    } else if (keyCount >= 0) {
        values.insert(QStringLiteral("Syslog/SyslogPort"), 4000);
        // Makes room for the port just added, so the file ends up with exactly keyCount keys. For
        // 5 these are Group1 to Group4 and the port.
        values.remove(QStringLiteral("Group0/Key"));
        writeIni(file, values);
    }

    QCOMPARE(store()->loadConfig(file), imported);
    // What must be in the store afterwards: the file's keys alone, or the two keys set at the
    // start.
    QStringList expected =
        imported ? values.keys() : QStringList{QStringLiteral("Syslog/SyslogPort"), QStringLiteral("Syslog/TlsKey")};
    QStringList actual = onDisk().keys();
    // The comparison is about which keys exist, so both lists are put into the same order first.
    expected.sort();
    actual.sort();
    QCOMPARE(actual, expected);
    QCOMPARE(store()->syslogPort(), imported ? 4000 : 3000);
    QCOMPARE(store()->tlsKey(), imported ? QString() : QStringLiteral("/old.pem"));
}

// Source and target are the same file here. An import that emptied the store before it had read
// the source would find nothing left to load.
void TestSettings::importOfOwnFileKeepsStore()
{
    // Six keys meet the minimum for an import, so a refusal for too few keys cannot hide the
    // result.
    for (int i = 0; i < 6; ++i)
        store()->setValue(QStringLiteral("Group%1/Key").arg(i), i);
    // Not synced by the test, so a value that may still be in memory only has to come through as
    // well.
    store()->setSyslogPort(5000);
    QVERIFY(store()->loadConfig(m_storeFile));
    QCOMPARE(onDisk().size(), 7);
    QCOMPARE(store()->syslogPort(), 5000);
}

// Two threads read while the main thread writes. An open QSettings array puts its prefix in front
// of other keys used through the same object, so loadTabs() and saveTabs() must not overlap with
// other access: otherwise a window size could land below Tabs, or names and tips come from
// different saves.
void TestSettings::readersAndWriterShareTheStore()
{
    // Both counters are shared between threads and captured by reference. The threads must
    // therefore have ended before this function returns, and nothing between start and wait may
    // leave it early, which a failing QCOMPARE would do.
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    auto reader = [&] {
        while (!stop) {
            const bool sort = store()->sortOnOpen();
            const bool rotate = store()->logFileRotateOnStart();
            QStringList names;
            QStringList tips;
            store()->loadTabs(names, tips);
            // Each save stores as many tips as names, so lists of unequal length mean that a load
            // saw a half-finished write.
            if (names.size() != tips.size())
                ++badReads;
            // The values are of no interest; the calls are there to read plain keys in between the
            // array loads.
            Q_UNUSED(sort);
            Q_UNUSED(rotate);
        }
    };
    // create() returns a thread that is not yet running and belongs to the caller, hence the
    // explicit start and the delete at the end.
    QThread* a = QThread::create(reader);
    QThread* b = QThread::create(reader);
    a->start();
    b->start();
    // Each round mixes a plain key, the array and another plain key, so a reader may cut in at
    // each of these points. The last round has i = 1999, the size expected after the loop.
    for (int i = 0; i < 2000; ++i) {
        store()->setSortOnOpen(i % 2);
        store()->saveTabs({QStringLiteral("n%1").arg(i)}, {QStringLiteral("t%1").arg(i)});
        store()->setWindowSize(QSize(i, i));
    }
    // Has to come before the waits, because the readers loop until they see it.
    stop = true;
    a->wait();
    b->wait();
    // Deleted only after wait(), since destroying a QThread that is still running ends the
    // program.
    delete a;
    delete b;
    QCOMPARE(badReads.load(), 0);
    QCOMPARE(store()->windowSize(), QSize(1999, 1999));
    QVERIFY(onDisk().contains(QStringLiteral("Window/WindowSize")));
    // The path that the size would have been given if it was stored while an array was open.
    QVERIFY(!onDisk().contains(QStringLiteral("Tabs/Window/WindowSize")));
}

// Starts with a QCoreApplication, so no display is needed; the tests use colours and fonts merely
// as values. The moc output is included below because a class with Q_OBJECT is defined in this
// source file rather than in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
