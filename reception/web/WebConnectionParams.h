#pragma once

#include <QString>

// What one web connection to a device needs, copied by value between the connect dialog, the login
// and the log stream. The password is plain and lives in memory only; it is never logged or shown.
// A saved connection holds the same record with an empty urlPrefix.
struct WebConnectionParams
{
    QString urlPrefix; // "http://" or "https://"
    QString address; // host name or IP address, optionally ":" and a port
    QString username;
    QString password;
    bool useHttp = false;
    bool useProxy = true;
    bool localTime = false; // show the device's local time of day

    friend bool operator==(const WebConnectionParams&, const WebConnectionParams&) = default;
};
