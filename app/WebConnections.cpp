#include "app/WebConnections.h"

#include "reception/DeviceKeys.h"
#include "reception/web/DeviceConnector.h"
#include "reception/web/ui/ConnectDialog.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

WebConnections::WebConnections(int idleInterval, QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_idleInterval(idleInterval)
    , m_opener(&openWebConnection)
    , m_informer([](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, QStringLiteral("Information"), text);
    })
{
    connect(&m_timer, &QTimer::timeout, this, &WebConnections::poll);
    m_timer.start(m_idleInterval);
}

WebConnections::~WebConnections() = default;

WebConnections::ConnectResult WebConnections::connectToDevice(const QString& defaultAddress)
{
    if (m_connections.size() >= MaxConnections) {
        m_informer(m_window, QStringLiteral("Too many Web Connections."));
        return ConnectResult::TooMany;
    }
    DeviceConnector* connector = m_opener(defaultAddress, names(), m_window);
    if (!connector)
        return ConnectResult::Cancelled;
    add(connector);
    return ConnectResult::Connected;
}

void WebConnections::add(DeviceConnector* connector)
{
    connector->setParent(this);
    m_connections.append(connector);
    connect(connector, &DeviceConnector::disconnected, this, &WebConnections::disconnectFrom);
    Q_EMIT connectionAdded(connector->addressLabel());
    Q_EMIT statusChanged(statusText());
}

void WebConnections::disconnectFrom(const QString& name)
{
    const bool all = name == QLatin1String("All");
    const QList<DeviceConnector*> open = m_connections;
    for (DeviceConnector* connector : open) {
        if (all || connector->addressLabel() == name)
            remove(connector);
    }
    Q_EMIT statusChanged(statusText());
}

void WebConnections::remove(DeviceConnector* connector)
{
    Q_EMIT connectionRemoved(connector->addressLabel());
    m_connections.removeOne(connector);
    disconnect(connector, nullptr, this, nullptr);
    // Its last lines ("disconnected by user" among them) still reach the views and the log file.
    connector->stop(false);
    const QString key = connector->deviceKey();
    WebBatch batch;
    while (connector->takeBatch(batch) >= 0)
        Q_EMIT batchReady(batch.text, key, 0, 0, 0);
}

void WebConnections::closeAll()
{
    m_timer.stop();
    const QList<DeviceConnector*> open = std::exchange(m_connections, {});
    if (open.isEmpty())
        return;
    // All log-offs run at once, so ten silent devices cost one time-out, not ten.
    QEventLoop loop;
    int pending = 0;
    int timeout = 0;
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
    QTimer::singleShot(timeout + 500, &loop, &QEventLoop::quit);
    if (pending > 0)
        loop.exec();
}

void WebConnections::poll()
{
    bool any = false;
    const QList<DeviceConnector*> open = m_connections;
    for (DeviceConnector* connector : open) {
        WebBatch batch;
        if (connector->takeBatch(batch) < 0)
            continue;
        any = true;
        Q_EMIT batchReady(batch.text, connector->deviceKey(), batch.lines, batch.errors, batch.warnings);
    }
    // While connections have data the next tick comes as soon as the event loop is free.
    if (any) {
        if (m_timer.interval() != 0)
            m_timer.start(0);
    } else if (m_timer.interval() == 0) {
        m_timer.start(m_idleInterval);
    }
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
    QString text = m_connections.front()->addressLabel();
    if (m_connections.size() > 1)
        text += QStringLiteral(" (+%1)").arg(m_connections.size() - 1);
    return text;
}

QString WebConnections::defaultAddress(const QString& deviceName)
{
    return QString(deviceName).remove(DeviceKeys::WebSuffix);
}
