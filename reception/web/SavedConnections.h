#pragma once

#include "reception/web/WebConnectionParams.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The connect dialog's view of the store's WebConnect group: the connections saved under a name
// (parallel lists in the store, one record each here), the form values of the last connection, the
// one-shot automatic connection, and the connections made during this run. Passwords reach the
// store only scrambled by passwordCipher(). GUI thread only.
class SavedConnections final
{
public:
    // Reads the saved connections; lists of unequal length are read up to the shortest of the
    // names, addresses, user names and transports.
    void load();
    // Writes every saved connection, in name order.
    void save() const;

    bool isEmpty() const { return m_connections.isEmpty(); }
    // The names in ascending, case-sensitive order.
    QStringList names() const { return m_connections.keys(); }
    std::optional<WebConnectionParams> find(const QString& name) const;
    // Adds or replaces; the URL prefix is not kept.
    void put(const QString& name, const WebConnectionParams& params);
    void remove(const QString& name) { m_connections.remove(name); }

    // The form values of the last connection. The password is the stored one unscrambled (empty
    // when it cannot be read back), or the device's factory password when none is stored.
    struct Form
    {
        WebConnectionParams params;
        bool rememberPassword = true;
    };
    static Form lastForm();
    // Stores the form values (the password scrambled, or empty when it is not to be remembered).
    static void storeForm(const WebConnectionParams& params, bool rememberPassword);
    static void storeRememberPassword(bool on);
    // Older stores kept the passwords in clear text: scrambles them into their keys and removes
    // the plain keys.
    static void movePlainPasswords();
    // Reads WebConnect/AutoConnect and clears it, so that only one dialog connects by itself.
    static bool takeAutoConnect();

    // Parameters of every connection made during this run, password included; never stored.
    static void rememberConnection(const WebConnectionParams& params);
    static std::optional<WebConnectionParams> rememberedConnection(const QString& address);

    static QString factoryPassword();

private:
    QMap<QString, WebConnectionParams> m_connections;
};
