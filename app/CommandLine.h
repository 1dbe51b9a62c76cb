#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An option is longer than two characters and starts with "--"; "-", "--" and the rest are plain.
bool isOptionArgument(const char* arg);
bool isOptionArgument(const QString& arg);

// A command-line option that acts on the settings store, in command-line order.
struct StoreAction
{
    enum Kind { UseIniFile, SaveConfig, LoadConfig, Connect };
    Kind kind;
    QString file; // UseIniFile, SaveConfig, LoadConfig
    QStringList connect; // Connect: address, user name, password; each may be missing
};

struct CommandLine
{
    QString fileName;
    bool writeLog = false;
    bool monitor = false;
    bool start = false;
    QList<StoreAction> storeActions;
    // "--saveConfig" ends the run once the store actions are done; nothing after it is examined.
    bool exitAfterStoreActions = false;

    // arguments[0] is the program and is skipped.
    static CommandLine scan(const QStringList& arguments);

    // Nothing but settings options: no file, no listening or writing asked for.
    bool onlyStoreActions() const;

    // Applies the store actions in order. Returns false, with a one-line message, when an export
    // cannot be written or a password cannot be stored scrambled; the failing action changes nothing.
    bool applyStoreActions(QString* errorMessage) const;
};
