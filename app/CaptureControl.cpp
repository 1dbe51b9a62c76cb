#include "app/CaptureControl.h"

#include "app/MenuBar.h"
#include "reception/DeviceKeys.h"
#include "reception/FileWriter.h"
#include "reception/capture/WiresharkListener.h"
#include "reception/capture/ui/CaptureDialog.h"
#include "settings/Settings.h"
#include "views/LogViewerManager.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWidget>

namespace {

const QString ErrorTitle = QStringLiteral("Error");

// Blocking runs of tshark ("-D", "--version") take about half a second each.
struct WaitCursor
{
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CaptureControl::CaptureControl(QWidget* window, LogViewerManager* viewers, MenuBar* menu, Hooks hooks)
    : QObject(window)
    , m_window(window)
    , m_viewers(viewers)
    , m_menu(menu)
    , m_hooks(std::move(hooks))
{ }

CaptureControl::~CaptureControl()
{
    if (WiresharkListener* l = m_capture) {
        m_capture = nullptr;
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
        showMessage(QStringLiteral("Information"), QStringLiteral("Wait until the file is fully loaded."));
        return;
    }
    const QString program = Tshark::findProgram();
    if (program.isEmpty()) {
        showMessage(ErrorTitle, QStringLiteral("Can't find Wireshark executable."));
        return;
    }
    QList<TsharkInterface> interfaces;
    Tshark::ListResult listed;
    {
        const WaitCursor wait;
        listed = Tshark::listInterfaces(program, interfaces, m_timeout);
    }
    if (listed == Tshark::ListResult::NotFinished) {
        showMessage(ErrorTitle, QStringLiteral("Can't get list of network devices."));
        return;
    }
    if (listed == Tshark::ListResult::NoneUsable) {
        showMessage(ErrorTitle, QStringLiteral("Can't parse list of network devices."));
        return;
    }
    int index = -1;
    if (m_hooks.chooseInterface) {
        index = m_hooks.chooseInterface(interfaces);
    } else {
        CaptureDialog dialog(interfaces, m_window);
        if (dialog.exec() == QDialog::Accepted)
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
    stop();

    const Settings* s = Settings::instance();
    TsharkVersion version;
    {
        const WaitCursor wait;
        version = Tshark::version(program, m_timeout);
    }
    const QStringList arguments
        = Tshark::captureArguments(index, s->useDate(), s->syslogPort(), s->syslogTcpPort(), version);
    // tshark keeps what it captures in a file there.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::TempLocation));

    auto* l = new WiresharkListener;
    m_capture = l;
    connect(l, &WiresharkListener::error, this, [this, l](const QString& reason) { onError(l, reason); });
    connect(l, &WiresharkListener::started, this, [this, l] { onStarted(l); });
    connect(l, &WiresharkListener::readData, this,
        [this, l](QString* text, const QString& deviceKey) { onData(l, text, deviceKey); });
    connect(l, &WiresharkListener::readLines, this, &CaptureControl::linesCounted);
    connect(l, &QThread::finished, l, &QObject::deleteLater);
    l->start(program, arguments);
    if (m_menu)
        m_menu->setCapturing(true);
}

void CaptureControl::stop()
{
    if (WiresharkListener* l = m_capture) {
        m_capture = nullptr;
        l->stop();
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

void CaptureControl::onStarted(WiresharkListener* listener)
{
    if (listener == m_capture && m_hooks.updateListenerState)
        m_hooks.updateListenerState();
}

void CaptureControl::onError(WiresharkListener* listener, const QString& reason)
{
    if (listener != m_capture)
        return;
    m_capture = nullptr;
    updateState();
    QString text = QStringLiteral("Wireshark capture stopped.");
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    showMessage(ErrorTitle, text);
}

void CaptureControl::onData(WiresharkListener* listener, QString* text, const QString& deviceKey)
{
    if (listener == m_capture) {
        const Routing r = m_hooks.routing ? m_hooks.routing() : Routing();
        if (!r.frozen && m_viewers)
            m_viewers->addData(
                text, r.multiTab ? deviceKey : DeviceKeys::SharedKey, DeviceKeys::WiresharkSource);
        if (r.writer)
            r.writer->write(r.logPerDevice ? deviceKey : QString(), *text);
    }
    delete text;
}

void CaptureControl::showMessage(const QString& title, const QString& text)
{
    if (m_hooks.message) {
        m_hooks.message(title, text);
        return;
    }
    if (title == ErrorTitle)
        QMessageBox::warning(m_window, title, text);
    else
        QMessageBox::information(m_window, title, text);
}
