/*
 * Moves connection settings between the settings store and WebConnectionParams records, scrambling
 * passwords on the way in and unscrambling them on the way out. An object holds the named
 * connections in a map: load() fills it, find() and put() work on it in memory, and only save()
 * writes it back. The static functions bypass that map: they work directly on the store's
 * single-value keys, or on a table of this run's connections that lives as long as the process.
 */
#include "reception/web/SavedConnections.h"

#include "reception/web/PasswordCipher.h"
#include "settings/Settings.h"

#include <QHash>

#include <algorithm>

namespace {

const QString Yes = QStringLiteral("yes");
const QString No = QStringLiteral("no");
const QString Http = QStringLiteral("http");
const QString Https = QStringLiteral("https");

// One table for all SavedConnections objects, keyed by address and separate from the named
// connections.
QHash<QString, WebConnectionParams>& madeThisRun()
{
    static QHash<QString, WebConnectionParams> connections;
    return connections;
}

// Returns one entry per input, in the same order, even when a password scrambles to an empty
// string. The password list therefore stays aligned with the other lists.
QStringList scrambled(const QStringList& passwords)
{
    QStringList out;
    out.reserve(passwords.size());
    for (const QString& password : passwords)
        out.append(passwordCipher().encryptToString(password));
    return out;
}

} // namespace

void SavedConnections::load()
{
    const Settings* s = Settings::instance();
    const QStringList names = s->deviceConnectorNames();
    const QStringList addresses = s->deviceConnectorIPs();
    const QStringList usernames = s->deviceConnectorUsernames();
    const QStringList passwords = s->deviceConnectorPasswordsEncrypted();
    const QStringList transports = s->deviceConnectorTransports();
    const QStringList proxies = s->deviceConnectorProxies();
    const QStringList localTimes = s->deviceConnectorLocalTimes();

    m_connections.clear();
    // Only these four lists limit the count. The others may be shorter, and their missing entries
    // get defaults below: with three names but two proxy entries, the third connection is still
    // loaded.
    const qsizetype count = std::min({names.size(), addresses.size(), usernames.size(), transports.size()});
    for (qsizetype i = 0; i < count; ++i) {
        WebConnectionParams p;
        p.address = addresses[i];
        p.username = usernames[i];
        if (i < passwords.size())
            p.password = passwordCipher().decryptToString(passwords[i]);
        // Anything other than exactly "http" selects HTTPS.
        p.useHttp = transports[i] == Http;
        // A missing entry means the proxy is used, whereas a missing local time entry below means
        // off.
        p.useProxy = i >= proxies.size() || proxies[i] == Yes;
        p.localTime = i < localTimes.size() && localTimes[i] == Yes;
        // When a name occurs twice, the later entry replaces the earlier one.
        m_connections.insert(names[i], p);
    }
}

void SavedConnections::save() const
{
    QStringList names, addresses, usernames, passwords, transports, proxies, localTimes;
    // All seven lists are filled in the same pass, so index i refers to the same connection in
    // each, which is what load() relies on.
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        names.append(it.key());
        addresses.append(it->address);
        usernames.append(it->username);
        passwords.append(it->password);
        transports.append(it->useHttp ? Http : Https);
        proxies.append(it->useProxy ? Yes : No);
        localTimes.append(it->localTime ? Yes : No);
    }
    Settings* s = Settings::instance();
    s->setDeviceConnectorNames(names);
    s->setDeviceConnectorIPs(addresses);
    s->setDeviceConnectorUsernames(usernames);
    s->setDeviceConnectorPasswordsEncrypted(scrambled(passwords));
    s->setDeviceConnectorTransports(transports);
    s->setDeviceConnectorProxies(proxies);
    s->setDeviceConnectorLocalTimes(localTimes);
}

std::optional<WebConnectionParams> SavedConnections::find(const QString& name) const
{
    const auto it = m_connections.constFind(name);
    if (it == m_connections.cend())
        return std::nullopt;
    return *it;
}

void SavedConnections::put(const QString& name, const WebConnectionParams& params)
{
    WebConnectionParams p = params;
    p.urlPrefix.clear();
    m_connections.insert(name, p);
}

SavedConnections::Form SavedConnections::lastForm()
{
    const Settings* s = Settings::instance();
    Form form;
    form.params.address = s->deviceConnectorIP();
    form.params.username = s->deviceConnectorUsername();
    const QString stored = s->deviceConnectorPasswordEncrypted();
    // An empty stored value means no password was remembered, as storeForm() leaves it; a value
    // that is present but unreadable gives an empty password, not the factory one.
    form.params.password = stored.isEmpty() ? factoryPassword() : passwordCipher().decryptToString(stored);
    form.params.useHttp = s->deviceConnectorUseHttp();
    form.params.useProxy = s->deviceConnectorUseProxy();
    form.params.localTime = s->deviceConnectorLocalTime();
    form.rememberPassword = s->deviceConnectorRememberPassword();
    return form;
}

void SavedConnections::storeForm(const WebConnectionParams& params, bool rememberPassword)
{
    Settings* s = Settings::instance();
    s->setDeviceConnectorIP(params.address);
    s->setDeviceConnectorUsername(params.username);
    // With a key set, even an empty password scrambles to a non-empty text, so lastForm() can tell
    // it from one that was not remembered. The remember choice itself is not written here but by
    // storeRememberPassword().
    s->setDeviceConnectorPasswordEncrypted(rememberPassword ? passwordCipher().encryptToString(params.password)
                                                            : QString());
    s->setDeviceConnectorUseHttp(params.useHttp);
    s->setDeviceConnectorUseProxy(params.useProxy);
    s->setDeviceConnectorLocalTime(params.localTime);
}

void SavedConnections::storeRememberPassword(bool on)
{
    Settings::instance()->setDeviceConnectorRememberPassword(on);
}

// Has to run before load() or lastForm() if those are to see the moved passwords, as they read
// only the scrambled keys.
void SavedConnections::movePlainPasswords()
{
    Settings* s = Settings::instance();
    // The single key's getter has a default, so only a key that is really there counts.
    const bool single = s->hasPlainPassword();
    if (single) {
        const QString password = s->deviceConnectorPassword();
        // An empty plain password is not carried over, so the scrambled key keeps its value.
        if (!password.isEmpty())
            s->setDeviceConnectorPasswordEncrypted(passwordCipher().encryptToString(password));
    }
    const QStringList list = s->deviceConnectorPasswords();
    if (!list.isEmpty())
        s->setDeviceConnectorPasswordsEncrypted(scrambled(list));
    if (single || !list.isEmpty())
        s->removePlainPasswords();
}

bool SavedConnections::takeAutoConnect()
{
    Settings* s = Settings::instance();
    if (!s->autoConnect())
        return false;
    // Cleared before the caller acts on the result, so a second call finds it off even if the
    // connection then fails.
    s->setAutoConnect(false);
    return true;
}

void SavedConnections::rememberConnection(const WebConnectionParams& params)
{
    // A later connection to the same address replaces the earlier parameters.
    madeThisRun().insert(params.address, params);
}

std::optional<WebConnectionParams> SavedConnections::rememberedConnection(const QString& address)
{
    const auto& made = madeThisRun();
    const auto it = made.constFind(address);
    // An entry without an address counts as not found, so looking up an empty address never yields
    // parameters.
    if (it == made.cend() || it->address.isEmpty())
        return std::nullopt;
    return *it;
}

QString SavedConnections::factoryPassword()
{
    // The devices' factory password lives in the settings (the old plain key's default), not in code.
    return Settings::instance()->deviceConnectorPassword();
}
