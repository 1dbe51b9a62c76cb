/*
 * Runs the UDP and TCP syslog listeners and moves what they receive to the tabs and the log. Text
 * is fetched, not pushed: a timer calls poll(), which takes one batch and passes it to
 * routeBatch(), where the batch's device key, the logging mode and the tab mode decide where it
 * goes. Stopping drains the remaining batches the same way. When the backlog passes a threshold,
 * display pauses while logging goes on. m_udp and m_tcp name the current listeners, and incoming
 * signals are checked against them.
 */
#include "app/LiveSources.h"

#include "app/FileOpening.h"
#include "app/LogWriting.h"
#include "app/Prompter.h"
#include "app/StatusBar.h"
#include "app/WindowContext.h"
#include "reception/DeviceKeys.h"
#include "reception/DisplayLine.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogListener.h"
#include "reception/SyslogListenerTcp.h"
#include "settings/Settings.h"
#include "views/LogViewerManager.h"

#include <QDateTime>
#include <QTimer>

LiveSources::LiveSources(WindowContext& context, LogWriting& writing, FileOpening& files)
    : m_context(context)
    , m_writing(writing)
    , m_files(files)
{
    Settings* s = Settings::instance();
    // Read once here; a later change of these settings does not reach poll().
    m_updateInterval = s->syslogUpdateInterval();
    m_overloadThreshold = s->overloadThreshold();
    m_overloadDebug = s->overloadDebug();
    // Runs for the object's whole life; without listeners poll() finds no batch and returns.
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &LiveSources::poll);
    m_pollTimer->start(m_updateInterval);
}

LiveSources::~LiveSources()
{
    m_pollTimer->stop();
    // What the listeners still hold reaches the log file; nothing is shown any more.
    m_context.setFrozen(true);
    stopListening();
}

void LiveSources::startListening()
{
    if (m_udp || m_tcp)
        return;

    // A refusal while a file loads must leave a running capture alone.
    LogViewerManager* viewers = m_context.viewers();
    const bool fileTabs = viewers->hasFileViewers();
    if (fileTabs && !m_files.makeWayForLiveSource())
        return;

    Q_EMIT listeningAboutToStart();

    if (fileTabs && Settings::instance()->openClearsTabs())
        m_context.clean();

    m_context.endEditing();

    m_overloaded = false;
    Settings* s = Settings::instance();
    if (s->syslogPort() > 0) {
        m_udp = new SyslogListener(this);
        SyslogListener* l = m_udp;
        // A signal from a listener already stopped or replaced no longer matches the member and is
        // ignored.
        connect(l, &SyslogListener::error, this, [this, l] {
            if (l == m_udp)
                onUdpError();
        });
        connect(l, &SyslogListener::running, this, [this, l] {
            if (l == m_udp)
                m_writing.onListenerRunning();
        });
        // The UDP listener frees itself when its thread ends; the TCP one is freed by
        // stopListening() or onTcpError().
        connect(l, &QThread::finished, l, &QObject::deleteLater);
        l->start(QThread::InheritPriority);
    }
    if (s->syslogTcpPort() > 0) {
        m_tcp = new SyslogListenerTcp(this, s->syslogTcpSecure());
        SyslogListenerTcp* l = m_tcp;
        // Queued: the handler stops the listener, which must not happen inside its own emit.
        connect(
            l, &SyslogListenerTcp::error, this,
            [this, l](const QString& reason) {
                if (l == m_tcp)
                    onTcpError(reason);
            },
            Qt::QueuedConnection);
        // A connection refused for want of resources: listening goes on.
        connect(l, &SyslogListenerTcp::warning, this, [this, l](const QString& reason) {
            if (l == m_tcp)
                m_context.prompter().warning(m_context.window(), QStringLiteral("Error"), reason);
        });
        // onListenerRunning() is called from the UDP listener's signal, so with TCP alone a
        // pending resume is carried out here.
        if (s->syslogPort() <= 0 && m_writing.resumePending())
            m_writing.resume();
    }
    m_context.renewListenerState();
}

void LiveSources::stopListening()
{
    SyslogListener* udp = m_udp;
    SyslogListenerTcp* tcp = m_tcp;
    // Cleared first, so that the handlers connected in startListening() ignore signals arriving
    // from now on.
    m_udp = nullptr;
    m_tcp = nullptr;
    if (udp)
        udp->stop();
    if (tcp)
        tcp->stop();
    // The UDP listener's deferred deletion needs the event loop, so the object is still there to
    // be drained.
    drain(udp, tcp);
    if (tcp)
        tcp->deleteLater();
    m_context.renewListenerState();
}

void LiveSources::togglePause()
{
    if (m_udp || m_tcp)
        stopListening();
    else
        startListening();
}

// What a stopped listener still holds is written (and shown) before it is dropped.
void LiveSources::drain(SyslogListener* udp, SyslogListenerTcp* tcp)
{
    SyslogBatch batch;
    // A negative result means no batch; 0 still delivers one, with nothing waiting behind it. The
    // fresh SyslogBatch after each round carries over no old key or counts.
    while (udp && udp->takeBatch(batch) >= 0) {
        routeBatch(batch);
        batch = SyslogBatch();
    }
    while (tcp && tcp->takeBatch(batch) >= 0) {
        routeBatch(batch);
        batch = SyslogBatch();
    }
    m_context.showTotals();
}

void LiveSources::onUdpError()
{
    // Only forgotten here, not deleted: its deletion is tied to the end of its thread.
    m_udp = nullptr;
    m_context.renewListenerState();
    m_context.prompter().warning(m_context.window(), QStringLiteral("Error"),
                                 QStringLiteral("Can't start listening on UDP port %1.\nClose other syslog servers.")
                                     .arg(Settings::instance()->syslogPort()));
}

void LiveSources::onTcpError(const QString& reason)
{
    SyslogListenerTcp* tcp = m_tcp;
    m_tcp = nullptr;
    if (tcp) {
        tcp->stop();
        // Null in place of the UDP listener leaves a running one and its batches alone.
        drain(nullptr, tcp);
        tcp->deleteLater();
    }
    m_context.renewListenerState();
    m_context.prompter().warning(m_context.window(), QStringLiteral("Error"), reason);
}

void LiveSources::poll()
{
    SyslogBatch batch;
    int backlog = -1;
    if (m_udp)
        backlog = m_udp->takeBatch(batch);
    // TCP is asked only when UDP had nothing, so at most one batch is handled per call.
    if (backlog < 0 && m_tcp)
        backlog = m_tcp->takeBatch(batch);
    if (backlog < 0) {
        // The timer has two speeds. A batch sets it to 0, so poll() runs again as soon as the
        // event loop is free; the first call without a batch returns to the configured interval.
        if (m_pollTimer->interval() == 0)
            m_pollTimer->start(m_updateInterval);
        return;
    }

    routeBatch(batch);
    const LineTotals& t = m_context.totals();
    // With overload debugging on, the error field shows the backlog instead.
    m_context.status()->setTotals(t.lines, m_overloadDebug ? backlog : t.errors, t.warnings);

    // On and off use different limits so that the state does not flicker: with a threshold of 100,
    // a backlog of 101 turns overload on, 40 leaves it on and 0 ends it. The check follows
    // routing, so the batch that trips it is still shown.
    if (m_overloaded) {
        if (backlog == 0)
            setOverload(false);
    } else if (backlog > m_overloadThreshold) {
        setOverload(true);
    }
    if (m_pollTimer->interval() != 0)
        m_pollTimer->start(0);
}

void LiveSources::routeBatch(SyslogBatch& batch)
{
    // The string now belongs to this method, which frees it at the end; the batch must not point
    // to it any longer.
    QString* text = batch.text;
    batch.text = nullptr;
    if (!text)
        return;
    const bool shown = !m_overloaded && !m_context.frozen();
    LogViewerManager* viewers = m_context.viewers();
    // A batch with a device key feeds the per-device log and that device's tab; one without feeds
    // the common log and the shared tab. Writing does not look at `shown`, so a frozen or
    // overloaded display does not hold up the log.
    if (!batch.deviceKey.isEmpty()) {
        if (m_writing.logPerDevice())
            m_writing.write(batch.deviceKey, *text);
        if (shown) {
            if (m_context.multiTab())
                viewers->addData(text, batch.deviceKey, DeviceKeys::SyslogSource);
            m_lastSource = batch.deviceKey;
        }
    } else {
        if (!m_writing.logPerDevice())
            m_writing.write(QString(), *text);
        if (!m_context.multiTab() && shown)
            viewers->addData(text, DeviceKeys::SharedKey, DeviceKeys::SyslogSource);
        // Lines are counted from batches without a key, whether or not they are shown.
        m_writing.countLines(batch.lines, batch.errors, batch.warnings);
    }
    delete text;
    m_context.renewTitleIfSourceChanged();
}

void LiveSources::setOverload(bool on)
{
    if (!on) {
        m_overloaded = false;
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    QString line;
    DisplayLine::appendTime(line, Settings::instance()->useDate() ? d.month() : 0, d.day(), t.hour(), t.minute(),
                            t.second(), t.msec());
    QString address = m_lastSource;
    // chop(4) relies on both suffixes being four characters long. The tab key below keeps the
    // suffix.
    if (address.endsWith(DeviceKeys::TcpSuffix) || address.endsWith(DeviceKeys::TlsSuffix))
        address.chop(4);
    const bool multiTab = m_context.multiTab();
    DisplayLine::appendSource(line, address, !multiTab, DisplayLine::SourceWidth::SixteenOnDot);
    DisplayLine::appendFacilitySeverity(line, QLatin1StringView("syslog.warning"));
    line += QLatin1String("Too much traffic - some messages are not displayed\n");
    // The string is a local, so addData() must not take ownership of it; routeBatch() relies on
    // the same when it deletes its text.
    m_context.viewers()->addData(&line, multiTab ? m_lastSource : DeviceKeys::SharedKey, DeviceKeys::SyslogSource);
    m_overloaded = true;
}
