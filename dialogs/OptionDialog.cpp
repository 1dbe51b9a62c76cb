/*
 * Shows the application's settings in one window and writes them back on OK. The constructor calls
 * one create method per group box; each reads its values from Settings into widgets kept as
 * members, and some also grey out fields that depend on a tick box. Nothing is written while the
 * user edits. accept first checks the secure-mode fields and, through numbersInRange, the numeric
 * ones, and then copies the widgets to Settings in one go. Several combo boxes store their index,
 * so the order of their entries is part of the stored format.
 */
#include "dialogs/OptionDialog.h"

#include "settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHostAddress>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslKey>

namespace {

// QIntValidator lets a number above its top through as "intermediate"; a field that may only
// hold its range must refuse such text as it is typed.
class RangeValidator final : public QIntValidator
{
public:
    RangeValidator(int bottom, int top, QObject* parent)
        : QIntValidator(bottom, top, parent)
    { }

    // With a range of 10 to 100, "5" stays Intermediate because "50" may follow, while "500"
    // becomes Invalid and its last digit is refused. Empty text passes so that the field can be
    // cleared; numbersInRange catches what is still incomplete on OK.
    State validate(QString& input, int& pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        if (state != Intermediate || input.isEmpty())
            return state;
        bool ok = false;
        // Parsed wider than int, so a number beyond the int range is still compared with top
        // instead of failing to parse.
        const qlonglong value = input.toLongLong(&ok, 10);
        if (ok && value > top())
            return Invalid;
        return state;
    }
};

// Text of a numeric field: base 10, 0 for empty or unreadable text.
int fieldNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// The edit owns its validator, which is therefore freed with it. The validator acts on typing and
// not on the text set here, so a stored value outside the range is shown as it is and reported by
// numbersInRange on OK.
QLineEdit* numberField(int value, Settings::Range range, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::number(value), parent);
    edit->setValidator(new RangeValidator(range.min, range.max, edit));
    return edit;
}

QCheckBox* checkBox(const QString& text, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setChecked(checked);
    return box;
}

// Files without a dot (most programs, many keys) must be listed too.
QString allFilesFilter()
{
#ifdef Q_OS_WIN
    return OptionDialog::tr("All Files (*.*)");
#else
    return OptionDialog::tr("All Files (*)");
#endif
}

// Qt separates filters with ";;" and starts with the first one, so programs come first on
// platforms where they have a known extension, and the all-files filter follows.
QString programFilter()
{
#if defined(Q_OS_MACOS)
    return OptionDialog::tr("Application (*.app);;") + allFilesFilter();
#elif defined(Q_OS_WIN)
    return OptionDialog::tr("Application (*.exe);;") + allFilesFilter();
#else
    return allFilesFilter();
#endif
}

// The index is the syslog severity number, 0 to 7, and also the bit in the severity mask: "error"
// is 3, so its bit is 1 << 3 = 8. The order must not change.
const char* const kSeverityNames[8] = {"emerg", "alert", "crit", "error", "warn", "notice", "info", "debug"};

// Matches loopback, IPv4 link-local (169.254.x.x) and IPv6 link-local (fe80:) addresses, which
// createSyslogGroup leaves out of the interface list. The caller passes the text it already has,
// so the address is not formatted twice.
bool isLocalOnlyAddress(const QHostAddress& address, const QString& text)
{
    return address.isLoopback() || text.startsWith(QLatin1String("169.254")) || text.startsWith(QLatin1String("fe80:"));
}

} // namespace

// True when at least one PEM certificate can be read from the file. FixedString takes the path
// literally; with a wildcard or regular expression syntax, characters such as * or [ in a folder
// name would be read as a pattern.
bool isValidCertificateFile(const QString& path)
{
    return !QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString).isEmpty();
}

// True when the file holds a private key that Qt can load with one of the candidate algorithms. A
// file that cannot be opened counts as not valid.
bool isValidPrivateKeyFile(const QString& path, const QString& certificatePath)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A PEM key is a few kilobytes; a large file is not one.
    const QByteArray pem = file.read(1024 * 1024);
    // The TLS listener reads the key with its certificate's algorithm.
    QList<QSsl::KeyAlgorithm> algorithms{QSsl::Rsa, QSsl::Ec, QSsl::Dsa};
    // A readable certificate narrows the candidates to the algorithm of its first entry, so an EC
    // certificate makes an RSA key fail. With no path, or with a file that yields no certificate,
    // RSA, EC and DSA are tried in turn.
    if (!certificatePath.isEmpty()) {
        const QList<QSslCertificate> certificates =
            QSslCertificate::fromPath(certificatePath, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (!certificates.isEmpty())
            algorithms = {certificates.first().publicKey().algorithm()};
    }
    for (QSsl::KeyAlgorithm algorithm : std::as_const(algorithms)) {
        if (!QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey, QByteArray()).isNull())
            return true;
    }
    return false;
}

OptionDialog::OptionDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(tr("Options"));

    auto* layout = new QGridLayout(this);
    // The groups can be built in any order, as none uses another's widgets while it is being
    // created.
    layout->addWidget(createViewerGroup(), 0, 0);
    layout->addWidget(createSyslogGroup(), 0, 1);
    layout->addWidget(createLogFileGroup(), 1, 0);
    layout->addWidget(createIpFilterGroup(), 1, 1);
    layout->addWidget(createContentFilterGroup(), 2, 0, 1, 2);
    layout->addWidget(createDevicesGroup(), 3, 0);
    layout->addWidget(createSipFlowGroup(), 3, 1);
    layout->addWidget(createSecureGroup(), 4, 0);
    layout->addWidget(createMiscGroup(), 4, 1);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &OptionDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons, 5, 0, 1, 2);
}

QGroupBox* OptionDialog::createViewerGroup()
{
    Settings* settings = Settings::instance();
    auto* group = new QGroupBox(tr("Viewer"), this);
    auto* grid = new QGridLayout(group);

    m_fontBox = new QFontComboBox(group);
    m_fontBox->setObjectName(QStringLiteral("fontBox"));
    m_fontBox->setCurrentFont(settings->font());
    // The box may show a substitute when the stored family is missing; OK writes the stored
    // family back unless the user picks another one.
    m_shownFontFamily = m_fontBox->currentFont().family();

    const int storedSize = settings->fontSize();
    m_fontSizeBox = new QComboBox(group);
    m_fontSizeBox->setObjectName(QStringLiteral("fontSizeBox"));
    m_fontSizeBox->setEditable(true);
    // standardSizes is in ascending order, as lower_bound needs. With 12 and 14 in the list and 13
    // stored, the search stops at 14 and 13 goes in before it.
    QList<int> sizes = QFontDatabase::standardSizes();
    if (!sizes.contains(storedSize)) {
        // An unlisted size is kept as an extra entry, in order.
        auto it = std::lower_bound(sizes.begin(), sizes.end(), storedSize);
        sizes.insert(it, storedSize);
    }
    for (int size : std::as_const(sizes))
        m_fontSizeBox->addItem(QString::number(size));
    // Limits what is typed into the box. numbersInRange checks the value again on OK and takes its
    // bounds from this validator.
    m_fontSizeBox->setValidator(
        new RangeValidator(Settings::FontSizeRange.min, Settings::FontSizeRange.max, m_fontSizeBox));
    // Adding entries has selected the first one; without this step the box would show the smallest
    // size and OK would save it.
    const int sizeIndex =
        m_fontSizeBox->findText(QString::number(storedSize), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (sizeIndex >= 0)
        m_fontSizeBox->setCurrentIndex(sizeIndex);

    m_scrollbackEdit = numberField(settings->scrollbackLines(), Settings::ScrollbackLinesRange, group);
    m_scrollbackEdit->setObjectName(QStringLiteral("scrollbackEdit"));
    m_savePositionBox = checkBox(tr("Save window position"), settings->savePosition(), group);
    m_darkThemeBox = checkBox(tr("Dark theme"), settings->darkTheme(), group);

    grid->addWidget(new QLabel(tr("Font:"), group), 0, 0);
    grid->addWidget(m_fontBox, 0, 1);
    grid->addWidget(new QLabel(tr("Size:"), group), 1, 0);
    grid->addWidget(m_fontSizeBox, 1, 1);
    grid->addWidget(new QLabel(tr("Lines of scrollback:"), group), 2, 0);
    grid->addWidget(m_scrollbackEdit, 2, 1);
    grid->addWidget(m_savePositionBox, 3, 0, 1, 2);
    grid->addWidget(m_darkThemeBox, 4, 0, 1, 2);
    return group;
}

QGroupBox* OptionDialog::createSyslogGroup()
{
    Settings* settings = Settings::instance();
    auto* group = new QGroupBox(tr("Syslog"), this);
    auto* grid = new QGridLayout(group);

    m_interfaceBox = new QComboBox(group);
    m_interfaceBox->setObjectName(QStringLiteral("interfaceBox"));
    // Not translated, because accept stores the visible text of this box: a translated word would
    // be saved as the interface name.
    m_interfaceBox->addItem(QStringLiteral("Any"));
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& address : addresses) {
        const QString text = address.toString();
        if (!isLocalOnlyAddress(address, text))
            m_interfaceBox->addItem(text);
    }
    const QString storedInterface = settings->syslogInterface();
    int interfaceIndex = m_interfaceBox->findText(storedInterface, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (interfaceIndex < 0 && !storedInterface.isEmpty()) {
        // An interface that is absent right now (a docked network, a VPN) stays chosen.
        m_interfaceBox->addItem(storedInterface);
        interfaceIndex = m_interfaceBox->count() - 1;
    }
    // The index is still -1 when the stored name is empty; the box then has no selection, and
    // accept writes an empty name back.
    m_interfaceBox->setCurrentIndex(interfaceIndex);

    m_udpPortEdit = numberField(settings->syslogPort(), Settings::PortRange, group);
    m_udpPortEdit->setObjectName(QStringLiteral("udpPortEdit"));
    m_tcpPortEdit = numberField(settings->syslogTcpPort(), Settings::PortRange, group);
    m_tcpPortEdit->setObjectName(QStringLiteral("tcpPortEdit"));
    m_secureBox = checkBox(tr("Secure"), settings->syslogTcpSecure(), group);
    m_reorderBox = checkBox(tr("Compensate for packet reorder"), settings->reorderPackets(), group);
    m_useDateBox = checkBox(tr("Show date"), settings->useDate(), group);
    m_autoStartBox = checkBox(tr("Auto start syslog listener"), settings->autoStartSyslog(), group);

    grid->addWidget(new QLabel(tr("Syslog interface:"), group), 0, 0);
    grid->addWidget(m_interfaceBox, 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("UDP port:"), group), 1, 0);
    grid->addWidget(m_udpPortEdit, 1, 1, 1, 2);
    grid->addWidget(new QLabel(tr("TCP port:"), group), 2, 0);
    grid->addWidget(m_tcpPortEdit, 2, 1);
    grid->addWidget(m_secureBox, 2, 2);
    grid->addWidget(m_reorderBox, 3, 0, 1, 3);
    grid->addWidget(m_useDateBox, 4, 0);
    grid->addWidget(m_autoStartBox, 4, 1, 1, 2);
    return group;
}

QGroupBox* OptionDialog::createLogFileGroup()
{
    Settings* settings = Settings::instance();
    auto* group = new QGroupBox(tr("Log File"), this);
    auto* grid = new QGridLayout(group);
    // The number is shown and stored as Settings holds it; no conversion from megabytes takes
    // place here.
    m_fileSizeEdit = numberField(settings->logFileSize(), Settings::LogFileSizeRange, group);
    m_fileSizeEdit->setObjectName(QStringLiteral("fileSizeEdit"));
    m_fileCountEdit = numberField(settings->logFileCount(), Settings::LogFileCountRange, group);
    m_fileCountEdit->setObjectName(QStringLiteral("fileCountEdit"));
    m_rotateOnStartBox = checkBox(tr("Start with new file"), settings->logFileRotateOnStart(), group);
    grid->addWidget(new QLabel(tr("File size (MBytes):"), group), 0, 0);
    grid->addWidget(m_fileSizeEdit, 0, 1);
    grid->addWidget(new QLabel(tr("Number of files:"), group), 1, 0);
    grid->addWidget(m_fileCountEdit, 1, 1);
    grid->addWidget(m_rotateOnStartBox, 2, 0, 1, 2);
    return group;
}

QGroupBox* OptionDialog::createIpFilterGroup()
{
    Settings* settings = Settings::instance();
    auto* group = new QGroupBox(tr("IP Filter"), this);
    auto* grid = new QGridLayout(group);
    m_ipFilterBox = checkBox(tr("Filter incoming traffic"), settings->ipFilter(), group);
    m_allowedEdit = new QLineEdit(settings->allowedIPs(), group);
    m_allowedEdit->setObjectName(QStringLiteral("allowedEdit"));
    m_blockedEdit = new QLineEdit(settings->blockedIPs(), group);
    m_blockedEdit->setObjectName(QStringLiteral("blockedEdit"));
    // clicked is emitted for user actions and not for setChecked, so the starting state has to be
    // set here by hand. The lambda keeps it up to date afterwards.
    m_allowedEdit->setEnabled(m_ipFilterBox->isChecked());
    m_blockedEdit->setEnabled(m_ipFilterBox->isChecked());
    // Disabling a field keeps its text, and accept saves both lists even while the filter is off,
    // so they are there when it is turned on again.
    connect(m_ipFilterBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_allowedEdit->setEnabled(checked);
        m_blockedEdit->setEnabled(checked);
    });
    grid->addWidget(m_ipFilterBox, 0, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Allowed IP addresses:"), group), 1, 0);
    grid->addWidget(m_allowedEdit, 1, 1);
    grid->addWidget(new QLabel(tr("Blocked IP addresses:"), group), 2, 0);
    grid->addWidget(m_blockedEdit, 2, 1);
    return group;
}

QGroupBox* OptionDialog::createContentFilterGroup()
{
    Settings* settings = Settings::instance();
    auto* group = new QGroupBox(tr("Content Filter"), this);
    auto* grid = new QGridLayout(group);
    // Both mode boxes share these entries and store the index, 0 for Block and 1 for Allow, so a
    // new mode belongs at the end.
    const QStringList modes{tr("Block"), tr("Allow")};

    m_receiveFilterBox = checkBox(tr("Receive filter"), settings->receiveFilter(), group);
    // The setting's name says blocked, but the pattern is loaded and saved in the same way when
    // the mode is Allow.
    m_receivePatternEdit = new QLineEdit(settings->blockedReceivePattern(), group);
    m_receivePatternEdit->setObjectName(QStringLiteral("receivePatternEdit"));
    m_receiveModeBox = new QComboBox(group);
    m_receiveModeBox->setObjectName(QStringLiteral("receiveModeBox"));
    m_receiveModeBox->addItems(modes);
    m_receiveModeBox->setCurrentIndex(settings->receiveFilterMode());
    m_receivePatternEdit->setEnabled(m_receiveFilterBox->isChecked());
    m_receiveModeBox->setEnabled(m_receiveFilterBox->isChecked());
    connect(m_receiveFilterBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_receivePatternEdit->setEnabled(checked);
        m_receiveModeBox->setEnabled(checked);
    });

    m_displayFilterBox = checkBox(tr("Display filter"), settings->contentFilter(), group);
    m_displayPatternEdit = new QLineEdit(settings->blockedContentPattern(), group);
    m_displayPatternEdit->setObjectName(QStringLiteral("displayPatternEdit"));
    m_displayModeBox = new QComboBox(group);
    m_displayModeBox->setObjectName(QStringLiteral("displayModeBox"));
    m_displayModeBox->addItems(modes);
    m_displayModeBox->setCurrentIndex(settings->contentFilterMode());
    m_displayPatternEdit->setEnabled(m_displayFilterBox->isChecked());
    m_displayModeBox->setEnabled(m_displayFilterBox->isChecked());
    connect(m_displayFilterBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_displayPatternEdit->setEnabled(checked);
        m_displayModeBox->setEnabled(checked);
    });

    grid->addWidget(m_receiveFilterBox, 0, 0);
    grid->addWidget(m_receivePatternEdit, 0, 1, 1, 8);
    grid->addWidget(new QLabel(tr("    Mode:"), group), 0, 9);
    grid->addWidget(m_receiveModeBox, 0, 10);

    grid->addWidget(new QLabel(tr("Receive severities:  "), group), 1, 0);
    const int mask = settings->receiveSeverities();
    // Bit i of the mask ticks box i: a mask of 15 ticks emerg, alert, crit and error. Column 0
    // holds the caption, hence i + 1, and the eight boxes fill the eight columns that the pattern
    // fields span. accept rebuilds the mask from these boxes.
    for (int i = 0; i < 8; ++i) {
        m_severityBoxes[i] = checkBox(QString::fromLatin1(kSeverityNames[i]), (mask & (1 << i)) != 0, group);
        grid->addWidget(m_severityBoxes[i], 1, i + 1);
    }

    grid->addWidget(m_displayFilterBox, 2, 0);
    grid->addWidget(m_displayPatternEdit, 2, 1, 1, 8);
    grid->addWidget(new QLabel(tr("    Mode:"), group), 2, 9);
    grid->addWidget(m_displayModeBox, 2, 10);
    return group;
}

QGroupBox* OptionDialog::createDevicesGroup()
{
    Settings* settings = Settings::instance();
    auto* group = new QGroupBox(tr("Multiple Devices"), this);
    auto* grid = new QGridLayout(group);
    m_multiTabBox = checkBox(tr("Use multiple tabs to separate between devices"), settings->multiTab(), group);
    m_alwaysShowTabBox = checkBox(tr("Always show device tab name"), settings->alwaysShowTab(), group);
    m_logPerDeviceBox = checkBox(tr("Create separate log files for each device"), settings->logPerDevice(), group);
    m_dirPerDeviceBox =
        checkBox(tr("Store logs of each device in separate directory"), settings->dirPerDevice(), group);
    m_deviceLabelsBox = checkBox(tr("Use device labels for file names"), settings->filesUseDeviceLabels(), group);

    m_alwaysShowTabBox->setEnabled(m_multiTabBox->isChecked());
    // Unlike clicked, stateChanged also fires when code changes the box, so the dependent box
    // follows that too. It passes a Qt::CheckState number and not a bool, hence the comparison in
    // onMultiTabChanged.
    connect(m_multiTabBox, &QCheckBox::stateChanged, this, &OptionDialog::onMultiTabChanged);
    m_dirPerDeviceBox->setEnabled(m_logPerDeviceBox->isChecked());
    m_deviceLabelsBox->setEnabled(m_logPerDeviceBox->isChecked());
    // Both options refine the separate log files. Greying them out leaves their ticks alone, and
    // accept saves them regardless.
    connect(m_logPerDeviceBox, &QCheckBox::clicked, this, [this](bool checked) {
        m_dirPerDeviceBox->setEnabled(checked);
        m_deviceLabelsBox->setEnabled(checked);
    });

    grid->addWidget(m_multiTabBox, 0, 0);
    grid->addWidget(m_alwaysShowTabBox, 1, 0);
    grid->addWidget(m_logPerDeviceBox, 2, 0);
    grid->addWidget(m_dirPerDeviceBox, 3, 0);
    grid->addWidget(m_deviceLabelsBox, 4, 0);
    return group;
}

QGroupBox* OptionDialog::createSipFlowGroup()
{
    Settings* settings = Settings::instance();
    auto* group = new QGroupBox(tr("SIP Flow Diagram"), this);
    auto* grid = new QGridLayout(group);
    m_groupByBox = new QComboBox(group);
    m_groupByBox->setObjectName(QStringLiteral("groupByBox"));
    // The grouping is stored as the position in this list, 0 for Call-ID up to 4 for the longest
    // combination, so the entries must keep their order.
    m_groupByBox->addItems({tr("Call-ID"), tr("IP Address"), tr("Call-ID + IP Address"), tr("Call-ID + Tags"),
                            tr("Call-ID + IP Address + Tags")});
    m_groupByBox->setCurrentIndex(settings->groupBy());
    m_mergeSessionsBox = checkBox(tr("Merge sessions with identical Call-ID"), settings->mergeSessions(), group);
    m_noSidBox = checkBox(tr("Parse sessions without SID"), settings->parseSessionsNoSid(), group);
    m_showCdrsBox = checkBox(tr("Parse CDR records"), settings->showCDRs(), group);
    m_responseNamesBox = checkBox(tr("Show response names"), settings->showResponseNames(), group);

    grid->addWidget(new QLabel(tr("Group messages by:"), group), 0, 0);
    grid->addWidget(m_groupByBox, 0, 1);
    grid->addWidget(m_mergeSessionsBox, 1, 0, 1, 2);
    grid->addWidget(m_noSidBox, 2, 0, 1, 2);
    grid->addWidget(m_showCdrsBox, 3, 0);
    grid->addWidget(m_responseNamesBox, 3, 1);
    return group;
}

// The width is that of the three dots plus 30 pixels of room around them, as a push button is
// otherwise much wider. The button starts as a child of the dialog; adding it to a group's grid
// makes it a child of that group. The caller connects it.
QPushButton* OptionDialog::createBrowseButton()
{
    auto* button = new QPushButton(QStringLiteral("..."), this);
    button->setMaximumWidth(QFontMetrics(button->font()).boundingRect(button->text()).width() + 30);
    return button;
}

QGroupBox* OptionDialog::createSecureGroup()
{
    Settings* settings = Settings::instance();
    auto* group = new QGroupBox(tr("Secure Mode"), this);
    auto* grid = new QGridLayout(group);
    m_keyEdit = new QLineEdit(settings->tlsKey(), group);
    m_keyEdit->setObjectName(QStringLiteral("keyEdit"));
    m_certificateEdit = new QLineEdit(settings->tlsCertificate(), group);
    m_certificateEdit->setObjectName(QStringLiteral("certificateEdit"));
    m_caCertificateEdit = new QLineEdit(settings->tlsCACertificate(), group);
    m_caCertificateEdit->setObjectName(QStringLiteral("caCertificateEdit"));

    QPushButton* keyButton = createBrowseButton();
    QPushButton* certificateButton = createBrowseButton();
    QPushButton* caButton = createBrowseButton();
    // The two certificate slots share one check. The key slot also looks at the certificate field,
    // so picking the certificate first gives a stricter check of the key.
    connect(keyButton, &QPushButton::clicked, this, &OptionDialog::browsePrivateKey);
    connect(certificateButton, &QPushButton::clicked, this, &OptionDialog::browseCertificate);
    connect(caButton, &QPushButton::clicked, this, &OptionDialog::browseCaCertificate);

    grid->addWidget(new QLabel(tr("Private key:"), group), 0, 0);
    grid->addWidget(m_keyEdit, 0, 1);
    grid->addWidget(keyButton, 0, 2);
    grid->addWidget(new QLabel(tr("Certificate:"), group), 1, 0);
    grid->addWidget(m_certificateEdit, 1, 1);
    grid->addWidget(certificateButton, 1, 2);
    grid->addWidget(new QLabel(tr("CA certificate:"), group), 2, 0);
    grid->addWidget(m_caCertificateEdit, 2, 1);
    grid->addWidget(caButton, 2, 2);
    grid->addWidget(new QLabel(group), 3, 0);
    return group;
}

QGroupBox* OptionDialog::createMiscGroup()
{
    Settings* settings = Settings::instance();
    auto* group = new QGroupBox(tr("Miscellaneous"), this);
    auto* grid = new QGridLayout(group);
    m_viewerEdit = new QLineEdit(settings->externalViewer(), group);
    m_viewerEdit->setObjectName(QStringLiteral("viewerEdit"));
    QPushButton* viewerButton = createBrowseButton();
    connect(viewerButton, &QPushButton::clicked, this, &OptionDialog::browseExternalViewer);

    const int split = settings->splitMultiLines();
    m_splitLinesBox = new QComboBox(group);
    m_splitLinesBox->setObjectName(QStringLiteral("splitLinesBox"));
    m_splitLinesBox->addItems({tr("Disable"), tr("Enable")});
    // The third entry is offered while the stored value is above 1. Without it, selecting index 2
    // would leave the box without a selection and accept would store -1. Once the user saves 0 or
    // 1, the entry is gone the next time the dialog is built.
    if (split > 1)
        m_splitLinesBox->addItem(tr("Legacy mode"));
    m_splitLinesBox->setCurrentIndex(split);

    m_sortOnOpenBox = checkBox(tr("Sort opened files"), settings->sortOnOpen(), group);
    m_clearTabsBox = checkBox(tr("Clear tabs on file open"), settings->openClearsTabs(), group);
    m_checkVersionBox = checkBox(tr("Check new version"), settings->checkNewVersion(), group);

    grid->addWidget(new QLabel(tr("External viewer:"), group), 0, 0);
    grid->addWidget(m_viewerEdit, 0, 1);
    grid->addWidget(viewerButton, 0, 2);
    grid->addWidget(new QLabel(tr("Split lines without EOL:"), group), 1, 0);
    grid->addWidget(m_splitLinesBox, 1, 1, 1, 2);
    grid->addWidget(m_sortOnOpenBox, 2, 0);
    grid->addWidget(m_clearTabsBox, 2, 1, 1, 2);
    grid->addWidget(m_checkVersionBox, 3, 0);
    return group;
}

// Greys out the box without unticking it, so the earlier choice returns when multiple tabs are
// switched on again.
void OptionDialog::onMultiTabChanged(int state)
{
    m_alwaysShowTabBox->setEnabled(state == Qt::Checked);
}

// Starts in the folder of the current program. Cancelling gives an empty path and leaves the field
// unchanged. Qt returns forward slashes; the field gets the platform's form, with backslashes on
// Windows.
void OptionDialog::browseExternalViewer()
{
    const QString start = QFileInfo(m_viewerEdit->text()).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, tr("External Viewer"), start, programFilter());
    if (!path.isEmpty())
        m_viewerEdit->setText(QDir::toNativeSeparators(path));
}

// Common to the three PEM fields: asks for a file, runs check on it and writes the path into
// field. After a cancelled choice, or a failed check, which shows failure as a warning, the field
// keeps its old text. The check gets the path as Qt returns it, before separators are converted.
void OptionDialog::browsePemFile(QLineEdit* field, const QString& caption,
                                 const std::function<bool(const QString&)>& check, const QString& failure)
{
    const QString start = QFileInfo(field->text()).absolutePath();
    const QString path =
        QFileDialog::getOpenFileName(this, caption, start, tr("PEM File (*.pem);;") + allFilesFilter());
    if (path.isEmpty())
        return;
    if (!check(path)) {
        QMessageBox::warning(this, tr("Error"), failure, QMessageBox::Ok);
        return;
    }
    field->setText(QDir::toNativeSeparators(path));
}

void OptionDialog::browseCertificate()
{
    browsePemFile(m_certificateEdit, tr("Certificate"), &isValidCertificateFile, tr("Invalid certificate file."));
}

void OptionDialog::browseCaCertificate()
{
    browsePemFile(m_caCertificateEdit, tr("CA Certificate"), &isValidCertificateFile,
                  tr("Invalid CA certificate file."));
}

void OptionDialog::browsePrivateKey()
{
    const QString certificate = m_certificateEdit->text();
    // The lambda captures certificate by reference. That holds because browsePemFile calls it
    // before returning; keeping it for later would need a copy.
    browsePemFile(
        m_keyEdit, tr("Private Key"), [&](const QString& path) { return isValidPrivateKeyFile(path, certificate); },
        tr("Invalid key file."));
}

// The validators allow unfinished text, such as an empty field or a number below the range, so the
// final check is made here. It stops at the first bad field, names it in a warning, puts the focus
// there and returns false; a second bad field comes up on the next OK.
bool OptionDialog::numbersInRange()
{
    struct Field
    {
        QWidget* widget;
        QString text;
        QString name;
    };
    const Field fields[] = {
        {m_fontSizeBox, m_fontSizeBox->currentText(), tr("Size")},
        {m_scrollbackEdit, m_scrollbackEdit->text(), tr("Lines of scrollback")},
        {m_udpPortEdit, m_udpPortEdit->text(), tr("UDP port")},
        {m_tcpPortEdit, m_tcpPortEdit->text(), tr("TCP port")},
        {m_fileSizeEdit, m_fileSizeEdit->text(), tr("File size (MBytes)")},
        {m_fileCountEdit, m_fileCountEdit->text(), tr("Number of files")},
    };
    for (const Field& field : fields) {
        // Combo box and line edit each have their own validator method, hence the choice. Each
        // widget in the table was given a RangeValidator when it was created, so the cast does not
        // give null; a field added here needs one too.
        const auto* validator = qobject_cast<const QIntValidator*>(
            field.widget == m_fontSizeBox ? m_fontSizeBox->validator()
                                          : static_cast<QLineEdit*>(field.widget)->validator());
        // Empty or unreadable text becomes 0, which is refused when the range starts above 0. With
        // a range of 10 to 100, a typed 5 fails the first comparison and leads to the warning.
        const int value = fieldNumber(field.text);
        if (value >= validator->bottom() && value <= validator->top())
            continue;
        QMessageBox::warning(
            this, tr("Warning"),
            tr("%1 must be a number from %2 to %3.")
                .arg(field.name, QString::number(validator->bottom()), QString::number(validator->top())),
            QMessageBox::Ok);
        field.widget->setFocus();
        return false;
    }
    return true;
}

// The checks come before the first setter, so a refused OK leaves Settings as it was and the
// dialog open for correction.
void OptionDialog::accept()
{
    if (m_secureBox->isChecked() && (m_keyEdit->text().isEmpty() || m_certificateEdit->text().isEmpty())) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("Private key and certificate must be configured to use secure mode"), QMessageBox::Ok);
        return;
    }
    if (!numbersInRange())
        return;

    Settings* settings = Settings::instance();
    const QString family = m_fontBox->currentFont().family();
    // If "Foo Mono" is stored but missing and the box opened with a substitute, an untouched box
    // still equals m_shownFontFamily and "Foo Mono" is written back. Picking another family stores
    // that one.
    settings->setFontFamily(family == m_shownFontFamily ? settings->fontFamily() : family);
    settings->setFontSize(fieldNumber(m_fontSizeBox->currentText()));
    settings->setSavePosition(m_savePositionBox->isChecked());
    settings->setDarkTheme(m_darkThemeBox->isChecked());
    settings->setUseDate(m_useDateBox->isChecked());
    settings->setSyslogPort(fieldNumber(m_udpPortEdit->text()));
    settings->setSyslogTcpPort(fieldNumber(m_tcpPortEdit->text()));
    settings->setSyslogTcpSecure(m_secureBox->isChecked());
    // The text itself is stored, "Any" or an address, because positions in the box change with the
    // network interfaces present.
    settings->setSyslogInterface(m_interfaceBox->currentText());
    settings->setScrollbackLines(fieldNumber(m_scrollbackEdit->text()));
    settings->setLogFileSize(fieldNumber(m_fileSizeEdit->text()));
    settings->setLogFileCount(fieldNumber(m_fileCountEdit->text()));
    settings->setTlsKey(m_keyEdit->text());
    settings->setTlsCertificate(m_certificateEdit->text());
    settings->setTlsCACertificate(m_caCertificateEdit->text());
    settings->setExternalViewer(m_viewerEdit->text());
    settings->setLogFileRotateOnStart(m_rotateOnStartBox->isChecked());
    settings->setIpFilter(m_ipFilterBox->isChecked());
    settings->setAllowedIPs(m_allowedEdit->text());
    settings->setBlockedIPs(m_blockedEdit->text());
    settings->setReorderPackets(m_reorderBox->isChecked());
    settings->setContentFilter(m_displayFilterBox->isChecked());
    settings->setBlockedContentPattern(m_displayPatternEdit->text());
    settings->setContentFilterMode(m_displayModeBox->currentIndex());
    settings->setReceiveFilter(m_receiveFilterBox->isChecked());
    settings->setBlockedReceivePattern(m_receivePatternEdit->text());
    settings->setReceiveFilterMode(m_receiveModeBox->currentIndex());
    settings->setMultiTab(m_multiTabBox->isChecked());
    // Ticks of greyed-out boxes are saved as well, so the choices survive while the option they
    // depend on is off.
    settings->setAlwaysShowTab(m_alwaysShowTabBox->isChecked());
    settings->setLogPerDevice(m_logPerDeviceBox->isChecked());
    settings->setFilesUseDeviceLabels(m_deviceLabelsBox->isChecked());
    settings->setDirPerDevice(m_dirPerDeviceBox->isChecked());
    settings->setGroupBy(m_groupByBox->currentIndex());
    settings->setMergeSessions(m_mergeSessionsBox->isChecked());
    settings->setParseSessionsNoSid(m_noSidBox->isChecked());
    settings->setShowCDRs(m_showCdrsBox->isChecked());
    settings->setShowResponseNames(m_responseNamesBox->isChecked());
    settings->setCheckNewVersion(m_checkVersionBox->isChecked());
    settings->setSplitMultiLines(m_splitLinesBox->currentIndex());
    settings->setSortOnOpen(m_sortOnOpenBox->isChecked());
    settings->setOpenClearsTabs(m_clearTabsBox->isChecked());
    settings->setAutoStartSyslog(m_autoStartBox->isChecked());
    // The reverse of the loop in createContentFilterGroup: with emerg and crit ticked the mask is
    // 1 | 4 = 5, and with none ticked it is 0.
    int mask = 0;
    for (int i = 0; i < 8; ++i) {
        if (m_severityBoxes[i]->isChecked())
            mask |= 1 << i;
    }
    settings->setReceiveSeverities(mask);

    // Closing comes last, so whoever acts on the accepted result finds the new settings in place.
    QDialog::accept();
}
