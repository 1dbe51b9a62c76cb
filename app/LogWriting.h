#pragma once

#include <QObject>
#include <QString>

class FileWriter;
class WindowContext;

// Starting, stopping and restarting the log writer, and writing resumed by itself at start-up.
// Every source feeds the writer through write(); while nothing is written it drops the text.
class LogWriting final : public QObject
{
    Q_OBJECT
public:
    explicit LogWriting(WindowContext& context);
    ~LogWriting() override;

    // Start-up: "--writeLog" (naming the file when one is given) or Syslog/WriteLog asks for
    // writing, which then starts with the first live source (resume).
    void askAtStartup(bool writeLog, const QString& fileName);
    bool resumePending() const { return m_resumePending; }

    // Copies of Syslog/LogPerDevice, Syslog/DirPerDevice and Syslog/FilesUseDeviceLabels.
    bool logPerDevice() const { return m_logPerDevice; }
    bool dirPerDevice() const { return m_dirPerDevice; }
    bool filesUseDeviceLabels() const { return m_filesUseDeviceLabels; }
    // Takes new copies; true when one of them changed (the writer is not restarted here).
    bool setFileOptions(bool logPerDevice, bool dirPerDevice, bool filesUseDeviceLabels);

    bool isWriting() const { return m_writer != nullptr; }
    FileWriter* writer() const { return m_writer; }
    // The log file as chosen; with per-device files the pattern of every device's file name.
    const QString& path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

    void write(const QString& deviceKey, const QString& text);

    void start();
    void stop();
    // Stop, then start with the same path, when writing.
    void restart();
    // Stops writing for a request that empties the tabs; the status bar follows.
    void stopShown();

    // File > Write Log, File > Write Log As...
    void toggle();
    void writeAs();
    // Writing asked for at start-up, once.
    void resume();
    void onListenerRunning();

    // Adds what a live source counted to the window's totals. While writing one file per device,
    // the title names the device's own file once lines were counted, so it is renewed shortly
    // after the first ones.
    void countLines(int lines, int errors, int warnings);

    // The file the lines of a device key really go to (the single file for the empty key).
    QString fileOf(const QString& deviceKey) const;
    // The title's " - writing log to [...]" part for the current tab's device key; the device
    // shows as "<ip>" until lines were counted. Empty while not writing.
    QString titlePart(const QString& currentDeviceKey, bool counted) const;

private:
    void onWriterError(const QString& reason);

    WindowContext& m_context;
    FileWriter* m_writer = nullptr;
    QString m_path;
    bool m_resumePending = false;
    bool m_logPerDevice = false;
    bool m_dirPerDevice = false;
    bool m_filesUseDeviceLabels = false;
};
