/*
 * Opens web connections, moves their received text on and takes them down again. A connection
 * enters through add(), is drained by poll() on a timer, and each batch goes through route() to
 * the log writer and then to the views and totals. The list m_connections decides what is live:
 * code that may set off signals or boxes works on a copy of it and takes a connector out before
 * stopping it. Leaving by user choice or by itself ends in remove(), while closeAll() has its own
 * path that drops the queues.
 */
#include "app/WebConnections.h"

#include "app/FileOpening.h"
#include "app/LogWriting.h"
#include "app/MenuBar.h"
#include "app/Prompter.h"
#include "app/StatusBar.h"
#include "app/WindowContext.h"
#include "reception/DeviceKeys.h"
#include "reception/web/DeviceConnector.h"
#include "reception/web/ui/ConnectDialog.h"
#include "settings/Settings.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"

#include <QEventLoop>

#include <algorithm>

WebConnections::WebConnections(WindowContext& context, LogWriting& writing, FileOpening& files)
    : m_context(context)
    , m_writing(writing)
    , m_files(files)
    , m_idleInterval(Settings::instance()->syslogUpdateInterval())
{
    // The dialog and its boxes go through the window's prompter like every other question.
    m_opener = [this](const QString& defaultAddress, const QStringList& existing) {
        // Looked up at each call, not when the opener is built; the inner lambdas borrow the
        // reference only while the dialog runs.
        Prompter& prompter = m_context.prompter();
        return openWebConnection(
            defaultAddress, existing, m_context.window(), [&prompter](QDialog& dialog) { return prompter.run(dialog); },
            [&prompter](QWidget* parent, const QString& text) {
                prompter.information(parent, QStringLiteral("Information"), text);
            });
    };
    connect(&m_timer, &QTimer::timeout, this, &WebConnections::poll);
    m_timer.start(m_idleInterval);
}

WebConnections::~WebConnections() = default;

void WebConnections::inform(const QString& text)
{
    m_context.prompter().information(m_context.window(), QStringLiteral("Information"), text);
}

bool WebConnections::connectToDevice()
{
    LogViewerManager* viewers = m_context.viewers();
    if (viewers->hasFileViewers() && m_files.isLoading()) {
        inform(QStringLiteral("Wait until the file is fully loaded."));
        return false;
    }
    // Checked before the dialog, so the user does not fill it in for a connection that would be
    // refused.
    if (m_connections.size() >= MaxConnections) {
        inform(QStringLiteral("Too many Web Connections."));
        return false;
    }
    LogViewer* current = viewers->currentViewer();
    const QString proposal = current ? defaultAddress(viewers->deviceName(current, false)) : QString();
    // Nothing has been changed up to here, so a cancelled dialog leaves the followed file, the
    // tabs and the editing as they were.
    DeviceConnector* connector = m_opener(proposal, names());
    if (!connector)
        return false;

    if (viewers->hasFileViewers()) {
        if (m_files.isFollowing())
            m_files.stopFollowing();
        if (Settings::instance()->openClearsTabs())
            m_context.clean();
    }
    m_context.endEditing();
    add(connector);
    m_context.renewTitleLater(1000);
    // The tab that takes the connection's first lines comes to the front.
    viewers->selectNextDataTab();
    return true;
}

void WebConnections::add(DeviceConnector* connector)
{
    connector->setParent(this);
    m_connections.append(connector);
    // A connection that ends by itself takes only itself away, not a namesake opened beside it.
    connect(connector, &DeviceConnector::disconnected, this, [this, connector] {
        if (m_connections.contains(connector)) {
            remove(connector);
            m_context.status()->setWebConnection(statusText());
        }
    });
    m_context.menu()->addDisconnect(connector->addressLabel());
    m_context.status()->setWebConnection(statusText());
}

void WebConnections::disconnectFrom(const QString& name)
{
    const bool all = name == QLatin1String("All");
    // remove() changes m_connections, so the loop runs over a copy. Without "All", every
    // connection with a matching label goes, namesakes included.
    const QList<DeviceConnector*> open = m_connections;
    for (DeviceConnector* connector : open) {
        if (all || connector->addressLabel() == name)
            remove(connector);
    }
    m_context.status()->setWebConnection(statusText());
}

void WebConnections::remove(DeviceConnector* connector)
{
    m_context.menu()->removeDisconnect(connector->addressLabel());
    // Out of the list before the stop, so nothing the stop sets off finds it there.
    m_connections.removeOne(connector);
    // Cuts the handler attached in add(), so the stop below cannot start a second removal.
    disconnect(connector, nullptr, this, nullptr);
    connector->stop(false);
    // Its last lines ("disconnected by user" among them) still reach the views and the log file.
    const QString key = connector->deviceKey();
    // The queue is emptied here because poll() no longer sees this connector; a negative result
    // from takeBatch ends the loop.
    WebBatch batch;
    while (connector->takeBatch(batch) >= 0)
        route(batch, key, false);
}

void WebConnections::closeAll()
{
    m_timer.stop();
    // Emptying the member first means that nothing running in the nested loop below finds a
    // connection to poll or remove.
    const QList<DeviceConnector*> open = std::exchange(m_connections, {});
    if (open.isEmpty())
        return;
    // All log-offs run at once, so ten silent devices cost one time-out, not ten.
    QEventLoop loop;
    int pending = 0;
    int timeout = 0;
    // All handlers are attached and counted before the first stop. Were each connector stopped in
    // this loop, one that logged off at once could bring pending to 0 while others were still to
    // come.
    for (DeviceConnector* connector : open) {
        disconnect(connector, nullptr, this, nullptr);
        connect(connector, &DeviceConnector::loggedOff, &loop, [&pending, &loop] {
            if (--pending == 0)
                loop.quit();
        });
        ++pending;
        timeout = std::max(timeout, connector->logoffTimeout());
    }
    for (DeviceConnector* connector : open)
        connector->stop(false);
    // Ends the wait even if a log-off never reports. With time-outs of 3000 and 5000 the longest
    // counts, and the loop quits after 5500 ms at the latest.
    QTimer::singleShot(timeout + 500, &loop, &QEventLoop::quit);
    // If every log-off was reported during the stops, quit() has already been called to no effect,
    // and exec() would wait for the timer for nothing.
    if (pending > 0)
        loop.exec();
}

void WebConnections::poll()
{
    bool any = false;
    const QList<DeviceConnector*> open = m_connections;
    for (DeviceConnector* connector : open) {
        // A box shown while routing may let another connection end and go.
        if (!m_connections.contains(connector))
            continue;
        WebBatch batch;
        if (connector->takeBatch(batch) < 0)
            continue;
        any = true;
        route(batch, connector->deviceKey(), true);
    }
    // While connections have data the next tick comes as soon as the event loop is free.
    if (any) {
        // The totals are drawn once per tick, after all batches, not once per connection.
        m_context.showTotals();
        if (m_timer.interval() != 0)
            m_timer.start(0);
    } else if (m_timer.interval() == 0) {
        m_timer.start(m_idleInterval);
    }
}

void WebConnections::route(WebBatch& batch, const QString& deviceKey, bool counted)
{
    // Writing comes before the frozen check, so freezing the display loses nothing from the log.
    // An empty key stands for the log that all devices share.
    m_writing.write(m_writing.logPerDevice() ? deviceKey : QString(), batch.text);
    // Frozen: written, but neither shown nor counted.
    if (m_context.frozen())
        return;
    m_context.viewers()->addData(&batch.text, m_context.multiTab() ? deviceKey : DeviceKeys::SharedKey,
                                 DeviceKeys::WebSource);
    // Set by poll() and left out by remove(), whose last lines are shown without changing the
    // totals.
    if (counted)
        m_writing.countLines(batch.lines, batch.errors, batch.warnings);
    m_context.renewTitleIfSourceChanged();
}

void WebConnections::reloadFilters()
{
    for (DeviceConnector* connector : std::as_const(m_connections))
        connector->loadFilterSettings();
}

QStringList WebConnections::names() const
{
    QStringList out;
    out.reserve(m_connections.size());
    for (const DeviceConnector* connector : m_connections)
        out.append(connector->addressLabel());
    return out;
}

QString WebConnections::statusText() const
{
    if (m_connections.isEmpty())
        return QString();
    // The oldest connection gives the name: three open ones read as its label followed by " (+2)".
    QString text = m_connections.front()->addressLabel();
    if (m_connections.size() > 1)
        text += QStringLiteral(" (+%1)").arg(m_connections.size() - 1);
    return text;
}

QString WebConnections::defaultAddress(const QString& deviceName)
{
    // QString::remove changes the string in place, hence the copy.
    return QString(deviceName).remove(DeviceKeys::WebSuffix);
}
