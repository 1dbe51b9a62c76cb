/*
 * Keeps the program's settings in one shared store built on QSettings, created on first use, or
 * earlier from a chosen INI file. The typed getters and setters go through readValue(), readInt()
 * and writeValue(), which hold s_lock for one QSettings operation; highlights, tabs, password
 * cleanup and whole-store import or export take the same lock themselves and call QSettings
 * directly. Integers are written as given and checked when read, so a stored number outside its
 * range never reaches a caller. initWithFile() has an effect only before the first instance().
 */
#include "settings/Settings.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMap>
#include <QMutex>
#include <QPoint>
#include <QSize>
#include <QStandardPaths>

#include <atomic>

namespace {

// Set once, by the first caller; later readers on other threads see it through the atomic.
std::atomic<Settings*> s_instance{nullptr};
// Guards only the creation of the instance and is separate from s_lock. It is not recursive, so a
// constructor that called instance() would wait for itself.
QMutex s_creationLock;

// QSettings keeps the open group as state of the object, and worker threads read the store while the
// GUI thread writes it: every operation runs under this one lock.
QMutex s_lock;

// Stores a colour as one unsigned number with alpha in the top byte: opaque 0xFAFAFA becomes
// 0xFFFAFAFA, which is 4294638330. It has to stay unsigned, as such a number does not fit an int.
QVariant rgbaValue(const QColor& color)
{
    return QVariant(uint(color.rgba()));
}

// Lets the getters write their defaults as plain RGB literals. QColor(QRgb) makes the colour
// opaque, so 0x000000 turns into 0xFF000000, the same form a setter stores.
QVariant rgbaValue(QRgb rgb)
{
    return rgbaValue(QColor(rgb));
}

// QColor(QRgb) drops the alpha byte: every colour read from the store is opaque.
QColor colorFromValue(const QVariant& value)
{
    // Text that is no number converts to 0 and so reads as opaque black, not as the getter's
    // default; the default covers a missing key only.
    return QColor(QRgb(value.toUInt()));
}

// Builds the path anew at each call and stores nothing, so the result can change when the
// documents folder appears or goes away.
QString defaultWriteFile()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:/syslog.txt");
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The platform may name no documents folder, or one that does not exist; a file below it could
    // not be opened, so the home directory takes its place.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder + QStringLiteral("/syslog.txt");
#endif
}

// The platform's own way to show a text file.
QString defaultExternalViewer()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("notepad.exe");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

// A stored number outside range reads as the default. Text that is no number keeps the rule of
// every int key, the conversion's 0 (itself checked); a number too long for 64 bits is out of range.
int boundedInt(const QVariant& stored, int defaultValue, Settings::Range range)
{
    // With range 0 to 2 and default 1, a stored 2 stays 2, a stored 7 gives 1, and "abc" gives 0.
    bool ok = false;
    qint64 number = stored.toLongLong(&ok);
    if (!ok) {
        // Tells the two failures apart: "99999999999999999999" or "2.5" is a number that
        // toLongLong() refuses and gives the default, while "abc" goes on as 0.
        bool isNumber = false;
        stored.toDouble(&isNumber);
        if (isNumber)
            return defaultValue;
        number = 0;
    }
    // The range is checked before the cast: 4294967297 cast to int first would become 1 and could
    // pass as a valid setting.
    return range.contains(number) ? int(number) : defaultValue;
}

// Encodes the keyword so that spaces and letters of any script end up as ASCII in the key: "SIP"
// with "_Color" gives "Highlight/U0lQ_Color". The underscore is not in the base64 alphabet used
// here, so the suffix cannot be mistaken for a part of the keyword. Changing the encoding would
// orphan the stored colours and modes.
QString highlightKey(const QString& keyword, QLatin1StringView suffix)
{
    return QStringLiteral("Highlight/") + QString::fromLatin1(keyword.toUtf8().toBase64()) + suffix;
}

// Stores hold scrambled passwords and device addresses: a file the program creates is for its user only.
bool createPrivateFile(const QString& fileName)
{
    // An existing file is accepted as it is; its permissions are not changed.
    if (QFileInfo::exists(fileName))
        return true;
    const QFileInfo info(fileName);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QFile file(fileName);
    // NewOnly makes the open fail if the file has appeared since the check above, so a file made
    // by someone else is not truncated. The permissions apply from the moment of creation, and
    // closing the file at return leaves it empty, which QSettings reads as a store without keys.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

// Opens the user's native store. The file is made in the constructor body, before any value is
// written through this object, and a failure is not reported here: storeProblem() looks at the
// state of the store later.
Settings::Settings()
    : QSettings(QStringLiteral("Orvana"), QStringLiteral("quillon"))
{
    if (format() == QSettings::NativeFormat && !fileName().isEmpty())
        createPrivateFile(fileName());
}

// Opens the given file as INI on every platform, where the default constructor takes the native
// format. As there, a file that cannot be created does not stop construction.
Settings::Settings(const QString& fileName)
    : QSettings(fileName, QSettings::IniFormat)
{
    createPrivateFile(fileName);
}

// Returns the one instance, created by whichever thread comes first. Nothing here deletes it, so
// the pointer may be kept.
Settings* Settings::instance()
{
    // The fast path takes no lock. Acquire pairs with the release of the store below, so a thread
    // that sees the pointer also sees the finished object behind it.
    Settings* settings = s_instance.load(std::memory_order_acquire);
    if (settings)
        return settings;
    const QMutexLocker locker(&s_creationLock);
    // Checked again under the lock, because another thread may have created the instance between
    // the first load and the lock. Relaxed order is enough here, since the mutex already orders
    // the creators.
    if (!s_instance.load(std::memory_order_relaxed))
        s_instance.store(new Settings(), std::memory_order_release);
    return s_instance.load(std::memory_order_relaxed);
}

// Must run before the first instance() call. Once an instance exists the file name is ignored
// without notice, and so is the name given in a second call.
void Settings::initWithFile(const QString& fileName)
{
    const QMutexLocker locker(&s_creationLock);
    if (!s_instance.load(std::memory_order_relaxed))
        s_instance.store(new Settings(fileName), std::memory_order_release);
}

// Reads one key by its full path, as in "Window/FontSize", and returns defaultValue only when the
// key is missing. It takes s_lock, which is not recursive: a method that already holds the lock
// must call value() directly, or it would deadlock.
QVariant Settings::readValue(const QString& group, const QString& key, const QVariant& defaultValue) const
{
    const QMutexLocker locker(&s_lock);
    return value(group + u'/' + key, defaultValue);
}

// Reads under the lock and checks after it is released. The same defaultValue serves a missing key
// and a number out of range, and it is itself checked against the range, so it should lie inside.
int Settings::readInt(const QString& group, const QString& key, int defaultValue, Range range) const
{
    return boundedInt(readValue(group, key, defaultValue), defaultValue, range);
}

// Stores the value without any check; bounds are applied when it is read back. QSettings may write
// it to disk later, so an access error does not show here. Like readValue(), it must not be called
// with s_lock held.
void Settings::writeValue(const QString& group, const QString& key, const QVariant& value)
{
    const QMutexLocker locker(&s_lock);
    setValue(group + u'/' + key, value);
}

// Copies every key to an INI file. Keys the target already has and this store lacks stay there, as
// the target is not cleared first. The lock is held throughout, so no setter can change the store
// halfway through the copy.
bool Settings::saveConfig(const QString& fileName)
{
    const QMutexLocker locker(&s_lock);
    // Comes before QSettings opens the target, so that a new file starts with owner-only
    // permissions.
    if (!createPrivateFile(fileName))
        return false;
    QSettings out(fileName, QSettings::IniFormat);
    const QStringList keys = allKeys();
    for (const QString& key : keys)
        out.setValue(key, value(key));
    // The values may still wait in memory; without sync() the status below would say nothing about
    // the write.
    out.sync();
    return out.status() == QSettings::NoError;
}

// Replaces the whole store with the contents of an INI file. It returns false and leaves the
// current values untouched when the file has too few keys or cannot be read; the values are first
// gathered in a map.
bool Settings::loadConfig(const QString& fileName)
{
    const QMutexLocker locker(&s_lock);
    // Read everything before clearing: the file may be this very store.
    QMap<QString, QVariant> imported;
    {
        const QSettings in(fileName, QSettings::IniFormat);
        const QStringList keys = in.allKeys();
        // A missing file has no keys and ends here. Five keys are refused and six are accepted.
        if (keys.size() < 6)
            return false;
        for (const QString& key : keys)
            imported.insert(key, in.value(key));
        // Sections are parsed as they are first read, so the status is complete only now.
        if (in.status() != QSettings::NoError)
            return false;
    }
    // Keys that the imported file lacks do not survive, so the result is the imported set and not
    // a mixture of both. Everything that can make the import fail has to stay above this line.
    clear();
    for (auto it = imported.cbegin(); it != imported.cend(); ++it)
        setValue(it.key(), it.value());
    return true;
}

// Returns a sentence for the user when settings cannot be kept, or an empty string when no problem
// is found. It is not a mere query: it also synchronises the store with its file.
QString Settings::storeProblem()
{
    const QMutexLocker locker(&s_lock);
    const QString file = fileName();
    // Without a file name there is no file to test.
    if (file.isEmpty())
        return {};
    const QString shown = QDir::toNativeSeparators(file);
    // Tested before sync(), so that a directory gets its own message instead of the general one
    // about writing.
    if (QFileInfo(file).isDir())
        return QStringLiteral("The settings file %1 is a directory: settings are not kept.").arg(shown);
    // Pushes pending changes out first, so that an access error shows in status() and the file
    // tests below see the state after the write.
    sync();
    const QFileInfo info(file);
    if (status() == QSettings::AccessError || !info.exists() || !info.isWritable())
        return QStringLiteral("The settings file %1 cannot be written: settings are not kept.").arg(shown);
    return {};
}

// Takes no lock of its own: fontFamily() and fontSize() each lock s_lock, and holding it here
// would deadlock.
QFont Settings::font() const
{
    QFont f;
    f.setFamily(fontFamily());
    f.setPointSize(fontSize());
    return f;
}

// Returns opaque black for a keyword without a stored colour. It calls value() and not
// readValue(), because the lock is already held and highlightKey() returns the full path with its
// group.
QColor Settings::highlightColor(const QString& keyword) const
{
    const QMutexLocker locker(&s_lock);
    return colorFromValue(value(highlightKey(keyword, QLatin1StringView("_Color")), rgbaValue(QRgb(0))));
}

// The alpha byte is stored but dropped by the getter, so a translucent colour comes back opaque.
void Settings::setHighlightColor(const QString& keyword, const QColor& color)
{
    const QMutexLocker locker(&s_lock);
    setValue(highlightKey(keyword, QLatin1StringView("_Color")), rgbaValue(color));
}

// Yields 0 or 1: a missing mode, a stored 2 and text that is no number all read as 0.
int Settings::highlightMode(const QString& keyword) const
{
    const QMutexLocker locker(&s_lock);
    return boundedInt(value(highlightKey(keyword, QLatin1StringView("_Mode")), 0), 0, Range{0, 1});
}

// Stores the mode unchecked; a value other than 0 or 1 reads back as 0.
void Settings::setHighlightMode(const QString& keyword, int mode)
{
    const QMutexLocker locker(&s_lock);
    setValue(highlightKey(keyword, QLatin1StringView("_Mode")), mode);
}

// Removes the whole group, which holds the keyword list besides the colours and modes. A caller
// that rewrites the highlights has to clear first and call setKeywordList() and the other setters
// afterwards.
void Settings::clearHighlights()
{
    const QMutexLocker locker(&s_lock);
    remove(QStringLiteral("Highlight"));
}

// Writes the tabs as a QSettings array. The number of names sets its length; surplus tool tips are
// dropped.
void Settings::saveTabs(const QStringList& names, const QStringList& toolTips)
{
    const QMutexLocker locker(&s_lock);
    // Opens the group "Tabs" on the object itself. Until endArray() a key used by another thread
    // would resolve inside this group, so the lock has to cover the whole array. No size is given,
    // so QSettings derives it from the indexes used: after three tabs, saving two sets the size to
    // 2, and the third entry stays in the store but is no longer read.
    beginWriteArray(QStringLiteral("Tabs"));
    for (qsizetype i = 0; i < names.size(); ++i) {
        setArrayIndex(int(i));
        setValue(QStringLiteral("name"), names.at(i));
        // value(i) returns an empty string past the end of the list, where at(i) would not allow
        // the index; the list of tool tips may thus be shorter than the names.
        setValue(QStringLiteral("toolTip"), toolTips.value(i));
    }
    endArray();
}

// Appends to both lists without clearing them, so a caller that wants only the stored tabs passes
// empty lists. Both grow by the same number of entries, which keeps names and tool tips paired by
// index.
void Settings::loadTabs(QStringList& names, QStringList& toolTips)
{
    const QMutexLocker locker(&s_lock);
    // Returns 0 when no array is stored; the loop is then skipped, but the group is open all the
    // same and endArray() must still run.
    const int size = beginReadArray(QStringLiteral("Tabs"));
    for (int i = 0; i < size; ++i) {
        setArrayIndex(i);
        names.append(value(QStringLiteral("name")).toString());
        toolTips.append(value(QStringLiteral("toolTip")).toString());
    }
    endArray();
}

// Asks for the key itself. deviceConnectorPassword() cannot answer this, since it returns a
// default text when nothing is stored.
bool Settings::hasPlainPassword() const
{
    const QMutexLocker locker(&s_lock);
    return contains(QStringLiteral("WebConnect/DeviceConnectorPassword"));
}

// Drops the unencrypted single password and the unencrypted list; the encrypted keys are left
// alone. Values still needed must be read before this call. Removing a key that is not there does
// nothing.
void Settings::removePlainPasswords()
{
    const QMutexLocker locker(&s_lock);
    remove(QStringLiteral("WebConnect/DeviceConnectorPassword"));
    remove(QStringLiteral("WebConnect/DeviceConnectorPasswords"));
}

// The default takes the same way as a stored value, through rgbaValue() and back through
// colorFromValue(), so both give an opaque colour.
QColor Settings::foregroundColor() const
{
    return colorFromValue(readValue(QStringLiteral("Window"), QStringLiteral("ForegroundColor"), rgbaValue(0x000000)));
}

// An invalid colour is stored as a number too and reads back as a valid, opaque one.
void Settings::setForegroundColor(const QColor& color)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("ForegroundColor"), rgbaValue(color));
}

// Without a stored value 0xFAFAFA becomes 0xFFFAFAFA in rgbaValue(), and colorFromValue() takes
// the alpha off again: the result is the opaque light grey 250, 250, 250.
QColor Settings::backgroundColor() const
{
    return colorFromValue(readValue(QStringLiteral("Window"), QStringLiteral("BackgroundColor"), rgbaValue(0xFAFAFA)));
}

void Settings::setBackgroundColor(const QColor& color)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("BackgroundColor"), rgbaValue(color));
}

// Has a default of its own and does not follow foregroundColor(): changing the general text colour
// leaves this one as it was.
QColor Settings::currentLineFgColor() const
{
    return colorFromValue(
        readValue(QStringLiteral("Window"), QStringLiteral("CurrentLineFgColor"), rgbaValue(0x000000)));
}

void Settings::setCurrentLineFgColor(const QColor& color)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("CurrentLineFgColor"), rgbaValue(color));
}

// The default is a light blue: red 192, green 231, blue 255.
QColor Settings::currentLineBgColor() const
{
    return colorFromValue(
        readValue(QStringLiteral("Window"), QStringLiteral("CurrentLineBgColor"), rgbaValue(0xC0E7FF)));
}

void Settings::setCurrentLineBgColor(const QColor& color)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("CurrentLineBgColor"), rgbaValue(color));
}

// Opaque black unless set, independently of the other two text colours.
QColor Settings::markedLineFgColor() const
{
    return colorFromValue(
        readValue(QStringLiteral("Window"), QStringLiteral("MarkedLineFgColor"), rgbaValue(0x000000)));
}

void Settings::setMarkedLineFgColor(const QColor& color)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("MarkedLineFgColor"), rgbaValue(color));
}

// The default is a light violet: red 231, green 192, blue 255.
QColor Settings::markedLineBgColor() const
{
    return colorFromValue(
        readValue(QStringLiteral("Window"), QStringLiteral("MarkedLineBgColor"), rgbaValue(0xE7C0FF)));
}

void Settings::setMarkedLineBgColor(const QColor& color)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("MarkedLineBgColor"), rgbaValue(color));
}

// A third stored background, not mixed from the other two, so changing currentLineBgColor() or
// markedLineBgColor() does not alter it.
QColor Settings::currentMarkedLineBgColor() const
{
    return colorFromValue(
        readValue(QStringLiteral("Window"), QStringLiteral("CurrentMarkedLineBgColor"), rgbaValue(0xF7D0FF)));
}

void Settings::setCurrentMarkedLineBgColor(const QColor& color)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("CurrentMarkedLineBgColor"), rgbaValue(color));
}

// Decodes with the local 8-bit encoding, because the setter encodes with it; both have to change
// together. The default name is plain ASCII and passes through the conversion unchanged.
QString Settings::fontFamily() const
{
    const QVariant family =
        readValue(QStringLiteral("Window"), QStringLiteral("FontFamily"), QStringLiteral("Bitstream Vera Sans Mono"));
    return QString::fromLocal8Bit(family.toByteArray());
}

// Stores bytes, not a string, so a family name with other than ASCII characters depends on the
// local encoding being the same when it is read.
void Settings::setFontFamily(const QString& family)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("FontFamily"), family.toLocal8Bit());
}

// Gives 9 for a missing key or a number outside FontSizeRange, so font() gets a size within the
// range unless the default is moved out of it.
int Settings::fontSize() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("FontSize"), 9, FontSizeRange);
}

void Settings::setFontSize(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("FontSize"), value);
}

// The rule for this and the other switches: toBool() takes empty text, "0" and "false" as false
// and other text as true, so "no" typed into the file by hand reads as true.
bool Settings::darkTheme() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("DarkTheme"), false).toBool();
}

void Settings::setDarkTheme(bool on)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("DarkTheme"), on);
}

bool Settings::savePosition() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("SavePosition"), false).toBool();
}

void Settings::setSavePosition(bool on)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SavePosition"), on);
}

// A missing position and a stored (0, 0) look the same to the caller.
QPoint Settings::windowPosition() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("WindowPosition"), QPoint(0, 0)).toPoint();
}

void Settings::setWindowPosition(const QPoint& position)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("WindowPosition"), position);
}

// The default QSize() is invalid, so a caller can tell with isValid() that no size has been
// stored, which windowPosition() does not allow.
QSize Settings::windowSize() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("WindowSize"), QSize()).toSize();
}

void Settings::setWindowSize(const QSize& size)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("WindowSize"), size);
}

// Kept apart from size and position: setting it does not overwrite the stored geometry.
bool Settings::windowMaximized() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("WindowMaximized"), false).toBool();
}

void Settings::setWindowMaximized(bool on)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("WindowMaximized"), on);
}

// As with windowPosition(), (0, 0) may mean that nothing is stored.
QPoint Settings::sipFlowWindowPosition() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowPosition"), QPoint(0, 0)).toPoint();
}

void Settings::setSipFlowWindowPosition(const QPoint& position)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowPosition"), position);
}

// The default is 0, so a missing entry, text that is no number and a number outside GeometryRange
// all give 0. The other SipFlowWindow sizes and columns follow the same rule.
int Settings::sipFlowWindowSizeH1() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowSizeH1"), 0, GeometryRange);
}

// Written without a check against GeometryRange; the getter applies it.
void Settings::setSipFlowWindowSizeH1(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowSizeH1"), value);
}

int Settings::sipFlowWindowSizeH2() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowSizeH2"), 0, GeometryRange);
}

void Settings::setSipFlowWindowSizeH2(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowSizeH2"), value);
}

int Settings::sipFlowWindowSizeV1() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowSizeV1"), 0, GeometryRange);
}

void Settings::setSipFlowWindowSizeV1(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowSizeV1"), value);
}

int Settings::sipFlowWindowSizeV2() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowSizeV2"), 0, GeometryRange);
}

void Settings::setSipFlowWindowSizeV2(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowSizeV2"), value);
}

// Columns are separate keys and not a list, so a bad value in one resets that column alone.
int Settings::sipFlowWindowColumn1() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn1"), 0, GeometryRange);
}

void Settings::setSipFlowWindowColumn1(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn1"), value);
}

int Settings::sipFlowWindowColumn2() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn2"), 0, GeometryRange);
}

void Settings::setSipFlowWindowColumn2(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn2"), value);
}

int Settings::sipFlowWindowColumn3() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn3"), 0, GeometryRange);
}

void Settings::setSipFlowWindowColumn3(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn3"), value);
}

int Settings::sipFlowWindowColumn4() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn4"), 0, GeometryRange);
}

void Settings::setSipFlowWindowColumn4(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn4"), value);
}

int Settings::sipFlowWindowColumn5() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn5"), 0, GeometryRange);
}

void Settings::setSipFlowWindowColumn5(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn5"), value);
}

// A stored 0 cannot be told from a missing key.
int Settings::sipFlowWindowColumn6() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn6"), 0, GeometryRange);
}

void Settings::setSipFlowWindowColumn6(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn6"), value);
}

int Settings::sipFlowWindowColumn7() const
{
    return readInt(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn7"), 0, GeometryRange);
}

void Settings::setSipFlowWindowColumn7(int value)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowColumn7"), value);
}

// Stored under its own key, so it does not affect windowMaximized().
bool Settings::sipFlowWindowMaximized() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowMaximized"), false).toBool();
}

void Settings::setSipFlowWindowMaximized(bool on)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("SipFlowWindowMaximized"), on);
}

// True for a new store: the default applies until setAutoScroll() has been called once, even with
// the same value.
bool Settings::autoScroll() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("AutoScroll"), true).toBool();
}

void Settings::setAutoScroll(bool on)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("AutoScroll"), on);
}

bool Settings::multiTab() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("MultiTab"), true).toBool();
}

void Settings::setMultiTab(bool on)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("MultiTab"), on);
}

bool Settings::alwaysShowTab() const
{
    return readValue(QStringLiteral("Window"), QStringLiteral("AlwaysShowTab"), false).toBool();
}

void Settings::setAlwaysShowTab(bool on)
{
    writeValue(QStringLiteral("Window"), QStringLiteral("AlwaysShowTab"), on);
}

bool Settings::caseSensitive() const
{
    return readValue(QStringLiteral("Search"), QStringLiteral("CaseSensitive"), false).toBool();
}

void Settings::setCaseSensitive(bool on)
{
    writeValue(QStringLiteral("Search"), QStringLiteral("CaseSensitive"), on);
}

bool Settings::wholeWords() const
{
    return readValue(QStringLiteral("Search"), QStringLiteral("WholeWords"), false).toBool();
}

void Settings::setWholeWords(bool on)
{
    writeValue(QStringLiteral("Search"), QStringLiteral("WholeWords"), on);
}

// On by default, unlike caseSensitive() and wholeWords(). The three are stored independently, and
// nothing here keeps them from being on together.
bool Settings::regularExpressions() const
{
    return readValue(QStringLiteral("Search"), QStringLiteral("RegularExpressions"), true).toBool();
}

void Settings::setRegularExpressions(bool on)
{
    writeValue(QStringLiteral("Search"), QStringLiteral("RegularExpressions"), on);
}

bool Settings::unfilteredCompletion() const
{
    return readValue(QStringLiteral("Search"), QStringLiteral("UnfilteredCompletion"), false).toBool();
}

void Settings::setUnfilteredCompletion(bool on)
{
    writeValue(QStringLiteral("Search"), QStringLiteral("UnfilteredCompletion"), on);
}

bool Settings::sortOnOpen() const
{
    return readValue(QStringLiteral("File"), QStringLiteral("SortOnOpen"), true).toBool();
}

void Settings::setSortOnOpen(bool on)
{
    writeValue(QStringLiteral("File"), QStringLiteral("SortOnOpen"), on);
}

bool Settings::openClearsTabs() const
{
    return readValue(QStringLiteral("File"), QStringLiteral("OpenClearsTabs"), true).toBool();
}

void Settings::setOpenClearsTabs(bool on)
{
    writeValue(QStringLiteral("File"), QStringLiteral("OpenClearsTabs"), on);
}

// Falls back to the program's own directory. The default is worked out at each call, even when a
// directory is stored, and needs an existing QCoreApplication. Whether the directory still exists
// is not checked.
QString Settings::recentDirectory() const
{
    return readValue(QStringLiteral("File"), QStringLiteral("RecentDirectory"), QCoreApplication::applicationDirPath())
        .toString();
}

void Settings::setRecentDirectory(const QString& value)
{
    writeValue(QStringLiteral("File"), QStringLiteral("RecentDirectory"), value);
}

// defaultWriteFile() runs before the key is looked up, so outside Windows each call also asks the
// file system about the documents folder.
QString Settings::recentWriteFile() const
{
    return readValue(QStringLiteral("File"), QStringLiteral("RecentWriteFile"), defaultWriteFile()).toString();
}

void Settings::setRecentWriteFile(const QString& value)
{
    writeValue(QStringLiteral("File"), QStringLiteral("RecentWriteFile"), value);
}

QString Settings::exportDirectory() const
{
    return readValue(QStringLiteral("File"), QStringLiteral("ExportDirectory"), QCoreApplication::applicationDirPath())
        .toString();
}

void Settings::setExportDirectory(const QString& value)
{
    writeValue(QStringLiteral("File"), QStringLiteral("ExportDirectory"), value);
}

// QSettings can give back a list of one entry from an INI file as a plain string; toStringList()
// makes it a list again. The order is the one the setter received, and neither duplicates nor
// length are handled here.
QStringList Settings::recentFiles() const
{
    return readValue(QStringLiteral("File"), QStringLiteral("RecentFiles"), QStringList()).toStringList();
}

void Settings::setRecentFiles(const QStringList& values)
{
    writeValue(QStringLiteral("File"), QStringLiteral("RecentFiles"), values);
}

// The default 10 replaces a missing entry or a number outside LogFileSizeRange.
int Settings::logFileSize() const
{
    return readInt(QStringLiteral("File"), QStringLiteral("LogFileSize"), 10, LogFileSizeRange);
}

void Settings::setLogFileSize(int value)
{
    writeValue(QStringLiteral("File"), QStringLiteral("LogFileSize"), value);
}

// Checked by itself: a bad count becomes 100 without touching the file size, so either can fall
// back while the other keeps its stored value.
int Settings::logFileCount() const
{
    return readInt(QStringLiteral("File"), QStringLiteral("LogFileCount"), 100, LogFileCountRange);
}

void Settings::setLogFileCount(int value)
{
    writeValue(QStringLiteral("File"), QStringLiteral("LogFileCount"), value);
}

bool Settings::logFileRotateOnStart() const
{
    return readValue(QStringLiteral("File"), QStringLiteral("LogFileRotateOnStart"), false).toBool();
}

void Settings::setLogFileRotateOnStart(bool on)
{
    writeValue(QStringLiteral("File"), QStringLiteral("LogFileRotateOnStart"), on);
}

// The platform's viewer stands in for a missing key only; a stored empty string comes back empty.
QString Settings::externalViewer() const
{
    return readValue(QStringLiteral("File"), QStringLiteral("ExternalViewer"), defaultExternalViewer()).toString();
}

void Settings::setExternalViewer(const QString& value)
{
    writeValue(QStringLiteral("File"), QStringLiteral("ExternalViewer"), value);
}

// Accepts 0, 1 and 2. A stored 3 gives the default 1, but text that is no number gives 0, because
// the 0 from the conversion lies inside the range.
int Settings::splitMultiLines() const
{
    return readInt(QStringLiteral("File"), QStringLiteral("SplitMultiLines"), 1, Range{0, 2});
}

void Settings::setSplitMultiLines(int value)
{
    writeValue(QStringLiteral("File"), QStringLiteral("SplitMultiLines"), value);
}

// A number outside PortRange gives 1514. For text that is no number the result is 0 if PortRange
// contains it, and 1514 otherwise.
int Settings::syslogPort() const
{
    return readInt(QStringLiteral("Syslog"), QStringLiteral("SyslogPort"), 1514, PortRange);
}

void Settings::setSyslogPort(int value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("SyslogPort"), value);
}

// Default and conversion result are both 0 here, so any unusable entry reads as 0, whatever
// PortRange admits.
int Settings::syslogTcpPort() const
{
    return readInt(QStringLiteral("Syslog"), QStringLiteral("SyslogTcpPort"), 0, PortRange);
}

void Settings::setSyslogTcpPort(int value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("SyslogTcpPort"), value);
}

// Independent of the port: changing it does not touch syslogTcpPort(), so a caller that switches
// both makes two separate writes.
bool Settings::syslogTcpSecure() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("SyslogTcpSecure"), false).toBool();
}

void Settings::setSyslogTcpSecure(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("SyslogTcpSecure"), on);
}

// Returns the word "Any" when nothing is stored, not an empty string, so callers have to expect
// that word besides the texts given to the setter.
QString Settings::syslogInterface() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("SyslogInterface"), QStringLiteral("Any")).toString();
}

void Settings::setSyslogInterface(const QString& value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("SyslogInterface"), value);
}

// The default 65535 also replaces a number outside SocketBufSizeRange; the setter does not report
// that a value will be refused on reading.
int Settings::socketBufSize() const
{
    return readInt(QStringLiteral("Syslog"), QStringLiteral("SocketBufSize"), 65535, SocketBufSizeRange);
}

void Settings::setSocketBufSize(int value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("SocketBufSize"), value);
}

// A number outside ScrollbackLinesRange gives 10000 and is not moved to the nearest bound.
int Settings::scrollbackLines() const
{
    return readInt(QStringLiteral("Syslog"), QStringLiteral("ScrollbackLines"), 10000, ScrollbackLinesRange);
}

void Settings::setScrollbackLines(int value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("ScrollbackLines"), value);
}

bool Settings::reorderPackets() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("ReorderPackets"), true).toBool();
}

void Settings::setReorderPackets(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("ReorderPackets"), on);
}

bool Settings::useDate() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("UseDate"), false).toBool();
}

void Settings::setUseDate(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("UseDate"), on);
}

bool Settings::autoStartSyslog() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("AutoStartSyslog"), true).toBool();
}

void Settings::setAutoStartSyslog(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("AutoStartSyslog"), on);
}

// This switch and the per-device ones below are plain, separate values: no getter looks at
// another, so a caller has to combine them itself.
bool Settings::writeLog() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("WriteLog"), false).toBool();
}

void Settings::setWriteLog(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("WriteLog"), on);
}

bool Settings::logPerDevice() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("LogPerDevice"), false).toBool();
}

void Settings::setLogPerDevice(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("LogPerDevice"), on);
}

bool Settings::dirPerDevice() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("DirPerDevice"), false).toBool();
}

void Settings::setDirPerDevice(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("DirPerDevice"), on);
}

// Affects nothing stored under the device labels; it is a switch of its own in another group.
bool Settings::filesUseDeviceLabels() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("FilesUseDeviceLabels"), false).toBool();
}

void Settings::setFilesUseDeviceLabels(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("FilesUseDeviceLabels"), on);
}

// An empty result means a missing or an empty entry. The three TLS texts are handed over as
// stored, without a check that they belong together.
QString Settings::tlsKey() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("TlsKey"), QString()).toString();
}

void Settings::setTlsKey(const QString& value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("TlsKey"), value);
}

QString Settings::tlsCertificate() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("TlsCertificate"), QString()).toString();
}

void Settings::setTlsCertificate(const QString& value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("TlsCertificate"), value);
}

QString Settings::tlsCACertificate() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("TlsCACertificate"), QString()).toString();
}

void Settings::setTlsCACertificate(const QString& value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("TlsCACertificate"), value);
}

// The switch is separate from the two address texts, so turning the filter off keeps them for the
// next time.
bool Settings::ipFilter() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("IpFilter"), false).toBool();
}

void Settings::setIpFilter(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("IpFilter"), on);
}

// One unparsed string; its syntax is not checked on writing or reading, so the reader of the text
// has to cope with bad entries.
QString Settings::allowedIPs() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("AllowedIPs"), QString()).toString();
}

void Settings::setAllowedIPs(const QString& value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("AllowedIPs"), value);
}

QString Settings::blockedIPs() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("BlockedIPs"), QString()).toString();
}

void Settings::setBlockedIPs(const QString& value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("BlockedIPs"), value);
}

// Separate from its pattern, mode and severities, which keep their values while it is off.
bool Settings::receiveFilter() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("ReceiveFilter"), false).toBool();
}

void Settings::setReceiveFilter(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("ReceiveFilter"), on);
}

// Returned as typed: a pattern that cannot be used is found out by the caller, not here.
QString Settings::blockedReceivePattern() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("BlockedReceivePattern"), QString()).toString();
}

void Settings::setBlockedReceivePattern(const QString& value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("BlockedReceivePattern"), value);
}

// Accepts 0 and 1; any other number reads as 0.
int Settings::receiveFilterMode() const
{
    return readInt(QStringLiteral("Syslog"), QStringLiteral("ReceiveFilterMode"), 0, Range{0, 1});
}

void Settings::setReceiveFilterMode(int value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("ReceiveFilterMode"), value);
}

// Admits every value of eight bits, and the default 255 has all eight set. A stored 256 or -1
// gives 255, but text that is no number gives 0, with no bit set.
int Settings::receiveSeverities() const
{
    return readInt(QStringLiteral("Syslog"), QStringLiteral("ReceiveSeverities"), 255, Range{0, 255});
}

void Settings::setReceiveSeverities(int value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("ReceiveSeverities"), value);
}

bool Settings::contentFilter() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("ContentFilter"), false).toBool();
}

void Settings::setContentFilter(bool on)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("ContentFilter"), on);
}

QString Settings::blockedContentPattern() const
{
    return readValue(QStringLiteral("Syslog"), QStringLiteral("BlockedContentPattern"), QString()).toString();
}

void Settings::setBlockedContentPattern(const QString& value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("BlockedContentPattern"), value);
}

// Same rule as receiveFilterMode(), under its own key, so the two modes can differ.
int Settings::contentFilterMode() const
{
    return readInt(QStringLiteral("Syslog"), QStringLiteral("ContentFilterMode"), 0, Range{0, 1});
}

void Settings::setContentFilterMode(int value)
{
    writeValue(QStringLiteral("Syslog"), QStringLiteral("ContentFilterMode"), value);
}

// Has no setter here, like the other integers of this group: a different value comes from the
// store itself, for example through loadConfig(). A number outside ListenerWaitRange gives 200.
int Settings::listenerNoPacketsTimeout() const
{
    return readInt(QStringLiteral("Internal"), QStringLiteral("ListenerNoPacketsTimeout"), 200, ListenerWaitRange);
}

// Shares ListenerFlushRange with listenerFlushTimeout() but has twice its default, 1000 against
// 500; a change of the range affects both.
int Settings::listenerReorderFlushTimeout() const
{
    return readInt(QStringLiteral("Internal"), QStringLiteral("ListenerReorderFlushTimeout"), 1000, ListenerFlushRange);
}

int Settings::listenerFlushTimeout() const
{
    return readInt(QStringLiteral("Internal"), QStringLiteral("ListenerFlushTimeout"), 500, ListenerFlushRange);
}

int Settings::syslogUpdateInterval() const
{
    return readInt(QStringLiteral("Internal"), QStringLiteral("SyslogUpdateInterval"), 200, UpdateIntervalRange);
}

// Falls back to 200 by its own range; the equal default of syslogUpdateInterval() is a separate
// value.
int Settings::overloadThreshold() const
{
    return readInt(QStringLiteral("Internal"), QStringLiteral("OverloadThreshold"), 200, OverloadThresholdRange);
}

bool Settings::overloadDebug() const
{
    return readValue(QStringLiteral("Internal"), QStringLiteral("OverloadDebug"), false).toBool();
}

// Empty until an interface is stored, while syslogInterface() starts with a word; the two settings
// are unrelated keys.
QString Settings::captureInterface() const
{
    return readValue(QStringLiteral("Internal"), QStringLiteral("CaptureInterface"), QString()).toString();
}

void Settings::setCaptureInterface(const QString& value)
{
    writeValue(QStringLiteral("Internal"), QStringLiteral("CaptureInterface"), value);
}

QString Settings::wiresharkFolder() const
{
    return readValue(QStringLiteral("Internal"), QStringLiteral("WiresharkFolder"), QString()).toString();
}

// Accepts 0 to 4. A stored 5 gives the default 2, and text that is no number gives 0.
int Settings::groupBy() const
{
    return readInt(QStringLiteral("SIPFlow"), QStringLiteral("GroupBy"), 2, Range{0, 4});
}

void Settings::setGroupBy(int value)
{
    writeValue(QStringLiteral("SIPFlow"), QStringLiteral("GroupBy"), value);
}

bool Settings::mergeSessions() const
{
    return readValue(QStringLiteral("SIPFlow"), QStringLiteral("MergeSessions"), true).toBool();
}

void Settings::setMergeSessions(bool on)
{
    writeValue(QStringLiteral("SIPFlow"), QStringLiteral("MergeSessions"), on);
}

bool Settings::parseSessionsNoSid() const
{
    return readValue(QStringLiteral("SIPFlow"), QStringLiteral("ParseSessionsNoSid"), true).toBool();
}

void Settings::setParseSessionsNoSid(bool on)
{
    writeValue(QStringLiteral("SIPFlow"), QStringLiteral("ParseSessionsNoSid"), on);
}

bool Settings::showCDRs() const
{
    return readValue(QStringLiteral("SIPFlow"), QStringLiteral("ShowCDRs"), true).toBool();
}

void Settings::setShowCDRs(bool on)
{
    writeValue(QStringLiteral("SIPFlow"), QStringLiteral("ShowCDRs"), on);
}

bool Settings::showResponseNames() const
{
    return readValue(QStringLiteral("SIPFlow"), QStringLiteral("ShowResponseNames"), true).toBool();
}

void Settings::setShowResponseNames(bool on)
{
    writeValue(QStringLiteral("SIPFlow"), QStringLiteral("ShowResponseNames"), on);
}

// A switch under its own key, not derived from the text of showCalls(); either can be set without
// the other.
bool Settings::showCallsOnly() const
{
    return readValue(QStringLiteral("SIPFlow"), QStringLiteral("ShowCallsOnly"), false).toBool();
}

void Settings::setShowCallsOnly(bool on)
{
    writeValue(QStringLiteral("SIPFlow"), QStringLiteral("ShowCallsOnly"), on);
}

QString Settings::showCalls() const
{
    return readValue(QStringLiteral("SIPFlow"), QStringLiteral("ShowCalls"), QString()).toString();
}

void Settings::setShowCalls(const QString& value)
{
    writeValue(QStringLiteral("SIPFlow"), QStringLiteral("ShowCalls"), value);
}

QStringList Settings::sipFlowTabs() const
{
    return readValue(QStringLiteral("SIPFlow"), QStringLiteral("SipFlowTabs"), QStringList()).toStringList();
}

void Settings::setSipFlowTabs(const QStringList& values)
{
    writeValue(QStringLiteral("SIPFlow"), QStringLiteral("SipFlowTabs"), values);
}

// Supplies the JSON that DeviceLabels parses. The string default turns into an empty byte array,
// from which DeviceLabels gets no labels.
QByteArray Settings::deviceLabels() const
{
    return readValue(QStringLiteral("SIPFlow"), QStringLiteral("DeviceLabels"), QString()).toByteArray();
}

// Stores the JSON unparsed. DeviceLabels objects that already exist keep their old list;
// DeviceLabels::fromSettings() has to be called again to see the change.
void Settings::setDeviceLabels(const QByteArray& json)
{
    writeValue(QStringLiteral("SIPFlow"), QStringLiteral("DeviceLabels"), json);
}

bool Settings::checkNewVersion() const
{
    return readValue(QStringLiteral("Upgrade"), QStringLiteral("CheckNewVersion"), true).toBool();
}

void Settings::setCheckNewVersion(bool on)
{
    writeValue(QStringLiteral("Upgrade"), QStringLiteral("CheckNewVersion"), on);
}

// Has no setter here, so the program's own calls leave it as the store has it; checkNewVersion()
// is the one that can be switched.
bool Settings::upgradeEnabled() const
{
    return readValue(QStringLiteral("Upgrade"), QStringLiteral("UpgradeEnabled"), true).toBool();
}

// Kept as text, and empty before the first date is stored. Its format is left to the callers, so
// the writer and the reader have to agree on it.
QString Settings::lastCheckDate() const
{
    return readValue(QStringLiteral("Upgrade"), QStringLiteral("LastCheckDate"), QString()).toString();
}

void Settings::setLastCheckDate(const QString& value)
{
    writeValue(QStringLiteral("Upgrade"), QStringLiteral("LastCheckDate"), value);
}

// Accepts 0 to 23, so a stored 24 gives 0. A missing entry gives 0 as well and cannot be told from
// a stored 0; an empty lastCheckDate() can help to tell them apart.
int Settings::lastCheckTime() const
{
    return readInt(QStringLiteral("Upgrade"), QStringLiteral("LastCheckTime"), 0, Range{0, 23});
}

void Settings::setLastCheckTime(int value)
{
    writeValue(QStringLiteral("Upgrade"), QStringLiteral("LastCheckTime"), value);
}

// Write only: the two values of the "Status" group have no getter here. As part of the store they
// are copied by saveConfig() and replaced by loadConfig().
void Settings::setSyslogListenerStatus(bool on)
{
    writeValue(QStringLiteral("Status"), QStringLiteral("SyslogListener"), on);
}

void Settings::setFileWriterStatus(bool on)
{
    writeValue(QStringLiteral("Status"), QStringLiteral("FileWriter"), on);
}

QString Settings::deviceConnectorIP() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorIP"), QString()).toString();
}

void Settings::setDeviceConnectorIP(const QString& value)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorIP"), value);
}

QString Settings::deviceConnectorUsername() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorUsername"), QStringLiteral("Rubex"))
        .toString();
}

void Settings::setDeviceConnectorUsername(const QString& value)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorUsername"), value);
}

// Returns the stored text as it is. Encryption and decryption are up to the callers, and an empty
// string means that no password is stored.
QString Settings::deviceConnectorPasswordEncrypted() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorPasswordEncrypted"), QString())
        .toString();
}

void Settings::setDeviceConnectorPasswordEncrypted(const QString& value)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorPasswordEncrypted"), value);
}

// Changes nothing but the flag: a password already in the store stays until a caller overwrites or
// removes it.
bool Settings::deviceConnectorRememberPassword() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorRememberPassword"), true).toBool();
}

void Settings::setDeviceConnectorRememberPassword(bool on)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorRememberPassword"), on);
}

bool Settings::deviceConnectorUseHttp() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorUseHttp"), false).toBool();
}

void Settings::setDeviceConnectorUseHttp(bool on)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorUseHttp"), on);
}

bool Settings::deviceConnectorUseProxy() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorUseProxy"), true).toBool();
}

void Settings::setDeviceConnectorUseProxy(bool on)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorUseProxy"), on);
}

bool Settings::deviceConnectorLocalTime() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorLocalTime"), false).toBool();
}

void Settings::setDeviceConnectorLocalTime(bool on)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorLocalTime"), on);
}

bool Settings::autoConnect() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("AutoConnect"), false).toBool();
}

void Settings::setAutoConnect(bool on)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("AutoConnect"), on);
}

// Reads the unencrypted key and gives a default text when it is missing, so hasPlainPassword() has
// to be asked first to learn whether the value was really stored.
QString Settings::deviceConnectorPassword() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorPassword"), QStringLiteral("Rubex"))
        .toString();
}

// Creates the key that hasPlainPassword() looks for; removePlainPasswords() takes it away again.
void Settings::setDeviceConnectorPassword(const QString& value)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorPassword"), value);
}

// The DeviceConnector lists are separate keys, each read and written under its own lock. Nothing
// here keeps their lengths equal, so a caller that pairs entries by index must check the lengths.
QStringList Settings::deviceConnectorNames() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorNames"), QStringList())
        .toStringList();
}

void Settings::setDeviceConnectorNames(const QStringList& values)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorNames"), values);
}

QStringList Settings::deviceConnectorIPs() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorIPs"), QStringList()).toStringList();
}

void Settings::setDeviceConnectorIPs(const QStringList& values)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorIPs"), values);
}

QStringList Settings::deviceConnectorUsernames() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorUsernames"), QStringList())
        .toStringList();
}

void Settings::setDeviceConnectorUsernames(const QStringList& values)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorUsernames"), values);
}

// A list of texts as the callers encrypted them. removePlainPasswords() does not touch it, because
// its key name differs from that of the plain list.
QStringList Settings::deviceConnectorPasswordsEncrypted() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorPasswordsEncrypted"), QStringList())
        .toStringList();
}

void Settings::setDeviceConnectorPasswordsEncrypted(const QStringList& values)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorPasswordsEncrypted"), values);
}

QStringList Settings::deviceConnectorTransports() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorTransports"), QStringList())
        .toStringList();
}

void Settings::setDeviceConnectorTransports(const QStringList& values)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorTransports"), values);
}

QStringList Settings::deviceConnectorProxies() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorProxies"), QStringList())
        .toStringList();
}

void Settings::setDeviceConnectorProxies(const QStringList& values)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorProxies"), values);
}

// Entries are texts, unlike the single switch deviceConnectorLocalTime(), so the toBool() rule is
// not applied to them here.
QStringList Settings::deviceConnectorLocalTimes() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorLocalTimes"), QStringList())
        .toStringList();
}

void Settings::setDeviceConnectorLocalTimes(const QStringList& values)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorLocalTimes"), values);
}

// The unencrypted list, empty when missing; after removePlainPasswords() it reads as empty.
QStringList Settings::deviceConnectorPasswords() const
{
    return readValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorPasswords"), QStringList())
        .toStringList();
}

void Settings::setDeviceConnectorPasswords(const QStringList& values)
{
    writeValue(QStringLiteral("WebConnect"), QStringLiteral("DeviceConnectorPasswords"), values);
}

// Holds the keywords in readable form and in order, which the encoded keys of their colours and
// modes do not give. For each keyword found here highlightColor() and highlightMode() return the
// rest.
QStringList Settings::keywordList() const
{
    return readValue(QStringLiteral("Highlight"), QStringLiteral("KeywordList"), QStringList()).toStringList();
}

// Replaces the list only: colours and modes of keywords no longer in it stay stored until
// clearHighlights(). That call also deletes this list, so it has to come first.
void Settings::setKeywordList(const QStringList& values)
{
    writeValue(QStringLiteral("Highlight"), QStringLiteral("KeywordList"), values);
}
