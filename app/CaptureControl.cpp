/*
 * Drives one tshark capture at a time. A toggle either stops the running capture or goes through
 * the checks, the interface dialog and the stopping of other sources before a listener thread is
 * created. The started, error and text signals of that thread come back tagged with a capture
 * number, and a mismatch with m_captureId marks them as coming from a capture already given up.
 * The window is reached through the hooks, the menu and the viewers, each tested before use
 * because it may be empty or gone.
 */
#include "app/CaptureControl.h"

#include "app/MenuBar.h"
#include "app/Prompter.h"
#include "reception/DeviceKeys.h"
#include "reception/FileWriter.h"
#include "reception/capture/WiresharkListener.h"
#include "reception/capture/ui/CaptureDialog.h"
#include "settings/Settings.h"
#include "views/LogViewerManager.h"

#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QWidget>

namespace {

const QString ErrorTitle = QStringLiteral("Error");

// Blocking runs of tshark ("-D", "--version") take about half a second each.
struct WaitCursor
{
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Override cursors form a stack, so a copy would pop one entry more than was pushed.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CaptureControl::CaptureControl(QWidget* window, Prompter& prompter, LogViewerManager* viewers, MenuBar* menu,
                               Hooks hooks)
    : QObject(window)
    , m_window(window)
    , m_prompter(prompter)
    , m_viewers(viewers)
    , m_menu(menu)
    , m_hooks(std::move(hooks))
{ }

CaptureControl::~CaptureControl()
{
    // Members are cleared and signals cut before the thread is stopped. updateState() is left out
    // because its hook would call into the window.
    if (WiresharkListener* l = m_capture) {
        m_capture = nullptr;
        m_captureId = 0;
        disconnect(l, nullptr, this, nullptr);
        l->stop();
        delete l;
    }
}

void CaptureControl::toggle()
{
    if (m_capture) {
        stop();
        return;
    }
    start();
}

void CaptureControl::start()
{
    const FileState file = m_hooks.fileState ? m_hooks.fileState() : FileState::None;
    if (file == FileState::Loading) {
        m_prompter.information(m_window, QStringLiteral("Information"),
                               QStringLiteral("Wait until the file is fully loaded."));
        return;
    }
    const QString program = Tshark::findProgram();
    if (program.isEmpty()) {
        showError(QStringLiteral("Can't find Wireshark executable."));
        return;
    }
    QList<TsharkInterface> interfaces;
    Tshark::ListResult listed;
    {
        // The scope ends before any box or dialog opens, so those appear with the normal cursor.
        const WaitCursor wait;
        listed = Tshark::listInterfaces(program, interfaces, m_timeout);
    }
    if (listed == Tshark::ListResult::NotFinished) {
        showError(QStringLiteral("Can't get list of network devices."));
        return;
    }
    if (listed == Tshark::ListResult::NoneUsable) {
        showError(QStringLiteral("Can't parse list of network devices."));
        return;
    }
    // Stays -1 when the dialog is dismissed, which ends the request with every other source
    // untouched.
    int index = -1;
    {
        CaptureDialog dialog(interfaces, m_window);
        if (m_prompter.run(dialog) == QDialog::Accepted)
            index = dialog.interfaceIndex();
    }
    if (index < 0)
        return;

    // Accepted: the capture takes the place of every other live source.
    if (file == FileState::Following && m_hooks.stopFileMonitor)
        m_hooks.stopFileMonitor();
    if (m_viewers && m_viewers->hasFileViewers() && Settings::instance()->openClearsTabs() && m_hooks.clear)
        m_hooks.clear();
    if (m_hooks.stopListening)
        m_hooks.stopListening();
    // No earlier listener may remain when m_capture is overwritten below, or its thread would run
    // on with nothing left to stop it.
    stop();

    const Settings* s = Settings::instance();
    TsharkVersion version;
    {
        const WaitCursor wait;
        version = Tshark::version(program, m_timeout);
    }
    const QStringList arguments =
        Tshark::captureArguments(index, s->useDate(), s->syslogPort(), s->syslogTcpPort(), version);
    // tshark keeps what it captures in a file there.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::TempLocation));

    auto* l = new WiresharkListener;
    // Numbers start at 1, and 0 stands for no capture. If capture 1 is stopped and capture 2
    // started, a text of capture 1 still in the queue carries 1, differs from 2 and is dropped.
    const quint64 id = ++m_lastId;
    m_capture = l;
    m_captureId = id;
    connect(l, &WiresharkListener::error, this, [this, id](const QString& reason) { onError(id, reason); });
    connect(l, &WiresharkListener::started, this, [this, id] { onStarted(id); });
    connect(l, &WiresharkListener::readData, this,
            [this, id](QString* text, const QString& deviceKey) { onData(id, text, deviceKey); });
    connect(l, &WiresharkListener::readLines, this, &CaptureControl::linesCounted);
    // Covers a thread that ends by itself; stop() deletes the listener directly, which also
    // discards a pending deleteLater().
    connect(l, &QThread::finished, l, &QObject::deleteLater);
    l->start(program, arguments);
    if (m_menu)
        m_menu->setCapturing(true);
}

void CaptureControl::stop()
{
    if (WiresharkListener* l = m_capture) {
        m_capture = nullptr;
        m_captureId = 0;
        // Its thread has ended when stop() returns; what it queued for this control still
        // arrives, and names it by its number only.
        l->stop();
        delete l;
    }
    updateState();
}

void CaptureControl::updateState()
{
    if (m_hooks.updateListenerState)
        m_hooks.updateListenerState();
    if (m_menu)
        m_menu->setCapturing(m_capture != nullptr);
}

void CaptureControl::onStarted(quint64 id)
{
    if (id == m_captureId && m_hooks.updateListenerState)
        m_hooks.updateListenerState();
}

void CaptureControl::onError(quint64 id, const QString& reason)
{
    if (id != m_captureId)
        return;
    // The listener's thread has ended, or is about to: it deletes itself.
    m_capture = nullptr;
    // Cleared before updateState(), whose hook and menu call depend on the capture state.
    m_captureId = 0;
    updateState();
    QString text = QStringLiteral("Wireshark capture stopped.");
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    showError(text);
}

void CaptureControl::onData(quint64 id, QString* text, const QString& deviceKey)
{
    if (id == m_captureId) {
        // Without a routing hook the defaults apply: shown, one tab per device, not logged.
        const Routing r = m_hooks.routing ? m_hooks.routing() : Routing();
        if (!r.frozen && m_viewers) {
            m_viewers->addData(text, r.multiTab ? deviceKey : DeviceKeys::SharedKey, DeviceKeys::WiresharkSource);
            if (m_hooks.textShown)
                m_hooks.textShown();
        }
        // Logging does not depend on the frozen display. The text is read here after addData(), so
        // its ownership must stay with this method.
        if (r.writer)
            r.writer->write(r.logPerDevice ? deviceKey : QString(), *text);
    }
    // Reached for stale texts as well, since each signal hands over a heap string that this slot
    // must free.
    delete text;
}

void CaptureControl::showError(const QString& text)
{
    m_prompter.warning(m_window, ErrorTitle, text);
}
