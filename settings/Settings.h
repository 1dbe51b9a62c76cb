#pragma once

#include <QSettings>

class QColor;
class QFont;
class QPoint;
class QSize;

// The process-wide preference store: the native store of "Orvana"/"quillon", or an INI file chosen
// with initWithFile() before first use. Each key has a typed getter that holds its default (nothing
// writes defaults) and a setter named "set" + key. Every operation holds one store-wide lock, since
// worker threads read the store while the GUI thread writes it. The instance is never deleted.
class Settings final : public QSettings
{
    Q_OBJECT
public:
    // The values a numeric key may hold. A stored value outside its key's range, from an edited or
    // imported file, reads as the key's default: numbers such as a negative wait or a count of
    // billions would hang or starve the program rather than tune it.
    struct Range
    {
        int min;
        int max;
        constexpr bool contains(qint64 value) const { return value >= min && value <= max; }
    };
    // The ranges of the fields the options dialog edits, and those of the tuning keys.
    static constexpr Range FontSizeRange{6, 72};
    static constexpr Range ScrollbackLinesRange{1000, 100000};
    static constexpr Range PortRange{0, 65535};
    static constexpr Range LogFileSizeRange{0, 300}; // MiB
    static constexpr Range LogFileCountRange{0, 10000};
    static constexpr Range SocketBufSizeRange{0, 256 * 1024 * 1024}; // bytes
    // Splitter sizes and column widths of the SIP flow window, in pixels.
    static constexpr Range GeometryRange{0, 32767};
    // Waits and intervals in ms, never 0 (a busy loop when idle). The listener's wait bounds how
    // long a stop takes; the flush clocks only hold lines back while others keep arriving.
    static constexpr Range ListenerWaitRange{10, 10000};
    static constexpr Range ListenerFlushRange{10, 3600000};
    static constexpr Range UpdateIntervalRange{10, 10000};
    static constexpr Range OverloadThresholdRange{1, 100000}; // batches

    static Settings* instance();
    // Uses an INI file as the store; ignored once the instance exists.
    static void initWithFile(const QString& fileName);

    // Copies every stored key into fileName, keeping keys of that file this store lacks.
    // Returns false when the file cannot be written.
    bool saveConfig(const QString& fileName);
    // Replaces the store by the keys of fileName when it is readable and holds at least six keys;
    // otherwise leaves the store as it is and returns false.
    bool loadConfig(const QString& fileName);

    // Writes pending changes now; returns why the store's file cannot keep them (it is a directory
    // or cannot be written), or an empty text.
    QString storeProblem();

    // Family Window/FontFamily at Window/FontSize points.
    QFont font() const;

    // Highlight keywords: keys are the Base64 of the keyword's UTF-8 bytes + "_Color" / "_Mode".
    QColor highlightColor(const QString& keyword) const;
    void setHighlightColor(const QString& keyword, const QColor& color);
    int highlightMode(const QString& keyword) const;
    void setHighlightMode(const QString& keyword, int mode);
    void clearHighlights();

    // The protected tabs, kept in the top-level array "Tabs". loadTabs appends to the lists.
    void saveTabs(const QStringList& names, const QStringList& toolTips);
    void loadTabs(QStringList& names, QStringList& toolTips);

    // Older stores kept web passwords in clear text.
    bool hasPlainPassword() const;
    void removePlainPasswords();

    // Window
    QColor foregroundColor() const;
    void setForegroundColor(const QColor& color);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    QColor currentLineFgColor() const;
    void setCurrentLineFgColor(const QColor& color);
    QColor currentLineBgColor() const;
    void setCurrentLineBgColor(const QColor& color);
    QColor markedLineFgColor() const;
    void setMarkedLineFgColor(const QColor& color);
    QColor markedLineBgColor() const;
    void setMarkedLineBgColor(const QColor& color);
    QColor currentMarkedLineBgColor() const;
    void setCurrentMarkedLineBgColor(const QColor& color);
    QString fontFamily() const;
    void setFontFamily(const QString& family);
    int fontSize() const;
    void setFontSize(int value);
    bool darkTheme() const;
    void setDarkTheme(bool on);
    bool savePosition() const;
    void setSavePosition(bool on);
    QPoint windowPosition() const;
    void setWindowPosition(const QPoint& position);
    QSize windowSize() const;
    void setWindowSize(const QSize& size);
    bool windowMaximized() const;
    void setWindowMaximized(bool on);
    QPoint sipFlowWindowPosition() const;
    void setSipFlowWindowPosition(const QPoint& position);
    int sipFlowWindowSizeH1() const;
    void setSipFlowWindowSizeH1(int value);
    int sipFlowWindowSizeH2() const;
    void setSipFlowWindowSizeH2(int value);
    int sipFlowWindowSizeV1() const;
    void setSipFlowWindowSizeV1(int value);
    int sipFlowWindowSizeV2() const;
    void setSipFlowWindowSizeV2(int value);
    int sipFlowWindowColumn1() const;
    void setSipFlowWindowColumn1(int value);
    int sipFlowWindowColumn2() const;
    void setSipFlowWindowColumn2(int value);
    int sipFlowWindowColumn3() const;
    void setSipFlowWindowColumn3(int value);
    int sipFlowWindowColumn4() const;
    void setSipFlowWindowColumn4(int value);
    int sipFlowWindowColumn5() const;
    void setSipFlowWindowColumn5(int value);
    int sipFlowWindowColumn6() const;
    void setSipFlowWindowColumn6(int value);
    int sipFlowWindowColumn7() const;
    void setSipFlowWindowColumn7(int value);
    bool sipFlowWindowMaximized() const;
    void setSipFlowWindowMaximized(bool on);
    bool autoScroll() const;
    void setAutoScroll(bool on);
    bool multiTab() const;
    void setMultiTab(bool on);
    bool alwaysShowTab() const;
    void setAlwaysShowTab(bool on);

    // Search
    bool caseSensitive() const;
    void setCaseSensitive(bool on);
    bool wholeWords() const;
    void setWholeWords(bool on);
    bool regularExpressions() const;
    void setRegularExpressions(bool on);
    bool unfilteredCompletion() const;
    void setUnfilteredCompletion(bool on);

    // File
    bool sortOnOpen() const;
    void setSortOnOpen(bool on);
    bool openClearsTabs() const;
    void setOpenClearsTabs(bool on);
    QString recentDirectory() const;
    void setRecentDirectory(const QString& value);
    QString recentWriteFile() const;
    void setRecentWriteFile(const QString& value);
    QString exportDirectory() const;
    void setExportDirectory(const QString& value);
    QStringList recentFiles() const;
    void setRecentFiles(const QStringList& values);
    int logFileSize() const;
    void setLogFileSize(int value);
    int logFileCount() const;
    void setLogFileCount(int value);
    bool logFileRotateOnStart() const;
    void setLogFileRotateOnStart(bool on);
    QString externalViewer() const;
    void setExternalViewer(const QString& value);
    int splitMultiLines() const;
    void setSplitMultiLines(int value);

    // Syslog
    int syslogPort() const;
    void setSyslogPort(int value);
    int syslogTcpPort() const;
    void setSyslogTcpPort(int value);
    bool syslogTcpSecure() const;
    void setSyslogTcpSecure(bool on);
    QString syslogInterface() const;
    void setSyslogInterface(const QString& value);
    int socketBufSize() const;
    void setSocketBufSize(int value);
    int scrollbackLines() const;
    void setScrollbackLines(int value);
    bool reorderPackets() const;
    void setReorderPackets(bool on);
    bool useDate() const;
    void setUseDate(bool on);
    bool autoStartSyslog() const;
    void setAutoStartSyslog(bool on);
    bool writeLog() const;
    void setWriteLog(bool on);
    bool logPerDevice() const;
    void setLogPerDevice(bool on);
    bool dirPerDevice() const;
    void setDirPerDevice(bool on);
    bool filesUseDeviceLabels() const;
    void setFilesUseDeviceLabels(bool on);
    QString tlsKey() const;
    void setTlsKey(const QString& value);
    QString tlsCertificate() const;
    void setTlsCertificate(const QString& value);
    QString tlsCACertificate() const;
    void setTlsCACertificate(const QString& value);
    bool ipFilter() const;
    void setIpFilter(bool on);
    QString allowedIPs() const;
    void setAllowedIPs(const QString& value);
    QString blockedIPs() const;
    void setBlockedIPs(const QString& value);
    bool receiveFilter() const;
    void setReceiveFilter(bool on);
    QString blockedReceivePattern() const;
    void setBlockedReceivePattern(const QString& value);
    int receiveFilterMode() const;
    void setReceiveFilterMode(int value);
    int receiveSeverities() const;
    void setReceiveSeverities(int value);
    bool contentFilter() const;
    void setContentFilter(bool on);
    QString blockedContentPattern() const;
    void setBlockedContentPattern(const QString& value);
    int contentFilterMode() const;
    void setContentFilterMode(int value);

    // Internal
    int listenerNoPacketsTimeout() const;
    int listenerReorderFlushTimeout() const;
    int listenerFlushTimeout() const;
    int syslogUpdateInterval() const;
    int overloadThreshold() const;
    bool overloadDebug() const;
    QString captureInterface() const;
    void setCaptureInterface(const QString& value);
    QString wiresharkFolder() const;

    // SIPFlow
    int groupBy() const;
    void setGroupBy(int value);
    bool mergeSessions() const;
    void setMergeSessions(bool on);
    bool parseSessionsNoSid() const;
    void setParseSessionsNoSid(bool on);
    bool showCDRs() const;
    void setShowCDRs(bool on);
    bool showResponseNames() const;
    void setShowResponseNames(bool on);
    bool showCallsOnly() const;
    void setShowCallsOnly(bool on);
    QString showCalls() const;
    void setShowCalls(const QString& value);
    QStringList sipFlowTabs() const;
    void setSipFlowTabs(const QStringList& values);
    QByteArray deviceLabels() const;
    void setDeviceLabels(const QByteArray& json);

    // Upgrade
    bool checkNewVersion() const;
    void setCheckNewVersion(bool on);
    bool upgradeEnabled() const;
    QString lastCheckDate() const;
    void setLastCheckDate(const QString& value);
    int lastCheckTime() const;
    void setLastCheckTime(int value);

    // Status
    void setSyslogListenerStatus(bool on);
    void setFileWriterStatus(bool on);

    // WebConnect
    QString deviceConnectorIP() const;
    void setDeviceConnectorIP(const QString& value);
    QString deviceConnectorUsername() const;
    void setDeviceConnectorUsername(const QString& value);
    QString deviceConnectorPasswordEncrypted() const;
    void setDeviceConnectorPasswordEncrypted(const QString& value);
    bool deviceConnectorRememberPassword() const;
    void setDeviceConnectorRememberPassword(bool on);
    bool deviceConnectorUseHttp() const;
    void setDeviceConnectorUseHttp(bool on);
    bool deviceConnectorUseProxy() const;
    void setDeviceConnectorUseProxy(bool on);
    bool deviceConnectorLocalTime() const;
    void setDeviceConnectorLocalTime(bool on);
    bool autoConnect() const;
    void setAutoConnect(bool on);
    QString deviceConnectorPassword() const;
    void setDeviceConnectorPassword(const QString& value);
    QStringList deviceConnectorNames() const;
    void setDeviceConnectorNames(const QStringList& values);
    QStringList deviceConnectorIPs() const;
    void setDeviceConnectorIPs(const QStringList& values);
    QStringList deviceConnectorUsernames() const;
    void setDeviceConnectorUsernames(const QStringList& values);
    QStringList deviceConnectorPasswordsEncrypted() const;
    void setDeviceConnectorPasswordsEncrypted(const QStringList& values);
    QStringList deviceConnectorTransports() const;
    void setDeviceConnectorTransports(const QStringList& values);
    QStringList deviceConnectorProxies() const;
    void setDeviceConnectorProxies(const QStringList& values);
    QStringList deviceConnectorLocalTimes() const;
    void setDeviceConnectorLocalTimes(const QStringList& values);
    QStringList deviceConnectorPasswords() const;
    void setDeviceConnectorPasswords(const QStringList& values);

    // Highlight
    QStringList keywordList() const;
    void setKeywordList(const QStringList& values);

private:
    Settings();
    explicit Settings(const QString& fileName);

    QVariant readValue(const QString& group, const QString& key, const QVariant& defaultValue) const;
    int readInt(const QString& group, const QString& key, int defaultValue, Range range) const;
    void writeValue(const QString& group, const QString& key, const QVariant& value);
};
