#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class FileReader;
class QProgressDialog;
class WindowContext;

// The file road: every way of opening log files (Open, a recent file, File Monitor, Paste
// Clipboard, a drop, the command line) ends in one list of files read one after another, each by
// its own FileReader, into the tabs. A followed file keeps delivering what is appended to it.
class FileOpening final : public QObject
{
    Q_OBJECT
public:
    explicit FileOpening(WindowContext& context);
    ~FileOpening() override;

    // The requests of the File menu and of drops.
    void open();
    void openRecent(const QString& path);
    void toggleMonitor();
    void paste();
    void openDropped(const QStringList& paths);
    // A file named on the command line: opened when it is a readable file; otherwise false, and
    // the window reports it as soon as its event loop runs.
    bool openStartupFile(const QString& path, bool monitor);
    void openFiles(const QStringList& files, bool monitor);

    bool isReading() const { return m_reader != nullptr; }
    bool isFollowing() const;
    bool isLoading() const;

    // A live source (listening, a web connection, a capture) is about to start: a followed file
    // stops; a file still loading refuses it with a box, and false is returned.
    bool makeWayForLiveSource();
    void stopFollowing();
    // Shutdown: the reader stops and nothing more is read.
    void stop();

Q_SIGNALS:
    // A request that empties the tabs, or follows a file, stops every live source first.
    void liveSourcesMustStop();

private:
    void loadNextFile(bool monitor);
    void onFileTooBig(int megabytes);
    void onReadError(const QString& text);
    void onReadStarted();
    void onData(QString* text, const QString& host);
    void onReadLines(int lines, int errors, int warnings);
    void onProgress(int percent);
    void onReadFinished();
    void onReaderFinished();
    void dropProgress();
    void showError(const QString& text);

    // Conversion of packet captures and JSON query results into text the reader reads; the
    // converted file is read while the tabs keep the path the user gave.
    static bool isPcapFile(const QString& path);
    bool convertPcapFile(const QString& path, QString& converted);
    bool convertJsonFile(const QString& path, QString& converted);

    WindowContext& m_context;
    FileReader* m_reader = nullptr;
    // The request's files still to read; while a reader exists, the first is the one it reads.
    QStringList m_pendingFiles;
    bool m_appendToTabs = false;
    bool m_titleDirty = false;
    QProgressDialog* m_progress = nullptr;
};
