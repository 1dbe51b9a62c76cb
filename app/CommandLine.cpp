/*
 * Turns the command line into a plain record and then carries out its settings part. scan() only
 * collects: it touches no settings and reports no errors, so the caller can look at the result
 * before anything happens. applyStoreActions() replays the collected actions on the Settings
 * singleton in the order given, and stops at the first failure with the earlier actions already in
 * effect.
 */
#include "app/CommandLine.h"

#include "reception/web/PasswordCipher.h"
#include "settings/Settings.h"

#include <QDir>

#include <cstring>

bool isOptionArgument(const char* arg)
{
    // The length test comes before the index reads and so covers them; null counts as a plain
    // argument.
    return arg && std::strlen(arg) > 2 && arg[0] == '-' && arg[1] == '-';
}

bool isOptionArgument(const QString& arg)
{
    return arg.size() > 2 && arg.startsWith(QLatin1StringView("--"));
}

CommandLine CommandLine::scan(const QStringList& arguments)
{
    CommandLine result;
    const qsizetype count = arguments.size();
    // The argument after position i, when there is one and it is no option.
    auto valueAfter = [&](qsizetype i) -> const QString* {
        // Only looks ahead: a caller that uses the value must advance i itself. The pointer refers
        // into `arguments`, and the last position yields null.
        return i + 1 < count && !isOptionArgument(arguments.at(i + 1)) ? &arguments.at(i + 1) : nullptr;
    };
    const QString defaultConfig = QStringLiteral("config.ini");

    for (qsizetype i = 1; i < count; ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1StringView("--writeLog")) {
            result.writeLog = true;
            if (const QString* v = valueAfter(i)) {
                result.fileName = *v;
                ++i;
            }
        } else if (arg == QLatin1StringView("--config")) {
            // Without a value the option is skipped; unlike saving and loading, it has no default
            // file.
            if (const QString* v = valueAfter(i)) {
                result.storeActions.append({StoreAction::UseIniFile, *v, {}});
                ++i;
            }
        } else if (arg == QLatin1StringView("--saveConfig")) {
            const QString* v = valueAfter(i);
            result.storeActions.append({StoreAction::SaveConfig, v ? *v : defaultConfig, {}});
            result.exitAfterStoreActions = true;
            break;
        } else if (arg == QLatin1StringView("--loadConfig")) {
            const QString* v = valueAfter(i);
            result.storeActions.append({StoreAction::LoadConfig, v ? *v : defaultConfig, {}});
            if (v)
                ++i;
        } else if (arg == QLatin1StringView("--connect")) {
            StoreAction action{StoreAction::Connect, {}, {}};
            // Each round moves i, so the lookahead sees the next word. "--connect host user pw
            // a.log" takes three values and leaves a.log to become the file name; "--connect
            // --start" stores an empty list, and --start is read in the next turn.
            while (action.connect.size() < 3) {
                const QString* v = valueAfter(i);
                if (!v)
                    break;
                action.connect.append(*v);
                ++i;
            }
            result.storeActions.append(action);
        } else if (arg == QLatin1StringView("--monitor")) {
            result.monitor = true;
            if (const QString* v = valueAfter(i)) {
                result.fileName = *v;
                ++i;
            }
        } else if (arg == QLatin1StringView("--start")) {
            result.start = true;
        } else if (result.fileName.isEmpty()) {
            // The first plain argument sticks: "a.log b.log" keeps a.log. A value given to
            // --writeLog or --monitor wins over it in either order.
            result.fileName = arg;
        }
    }
    return result;
}

bool CommandLine::onlyStoreActions() const
{
    return !storeActions.isEmpty() && fileName.isEmpty() && !writeLog && !monitor && !start;
}

bool CommandLine::applyStoreActions(QString* errorMessage) const
{
    // Returns false so that a caller can report and leave in one statement; the message is
    // optional.
    auto fail = [errorMessage](const QString& message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };
    for (const StoreAction& action : storeActions) {
        switch (action.kind) {
        case StoreAction::UseIniFile:
            Settings::initWithFile(action.file);
            break;
        case StoreAction::SaveConfig:
            if (!Settings::instance()->saveConfig(action.file))
                return fail(
                    QStringLiteral("Cannot write the configuration to %1.").arg(QDir::toNativeSeparators(action.file)));
            break;
        case StoreAction::LoadConfig:
            Settings::instance()->loadConfig(action.file);
            break;
        case StoreAction::Connect: {
            // A connection stored without the password it was given would fail at the next start.
            QString scrambled;
            // Done before the first setter, so an unusable key returns with the connection
            // settings untouched.
            if (action.connect.size() > 2) {
                if (!passwordCipher().hasKey())
                    return fail(QStringLiteral("Cannot store the password: the key in %1 is unusable.")
                                    .arg(QDir::toNativeSeparators(PasswordCipher::defaultKeyFile())));
                scrambled = passwordCipher().encryptToString(action.connect.at(2));
            }
            Settings* settings = Settings::instance();
            settings->setAutoConnect(true);
            // Parts not given are not written: "--connect host" sets the address and switches
            // auto-connect on, while the user name and password setters are skipped.
            if (action.connect.size() > 0)
                settings->setDeviceConnectorIP(action.connect.at(0));
            if (action.connect.size() > 1)
                settings->setDeviceConnectorUsername(action.connect.at(1));
            if (action.connect.size() > 2)
                settings->setDeviceConnectorPasswordEncrypted(scrambled);
            break;
        }
        }
    }
    return true;
}
