/*
 * Collects the parameters of a web connection, logs in with them and hands the result to a new
 * connector. The form is filled from stored settings first and its signals are connected after
 * that; from then on picking, saving or deleting a session works on both the form and the store.
 * Connect locks the form, settles scheme and address, stores them and starts a login that reports
 * back by signals: success closes the dialog, failure unlocks the form. The function at the end
 * owns the sequence around the dialog and the network manager that the login and the connector
 * share.
 */
#include "reception/web/ui/ConnectDialog.h"

#include "reception/web/DeviceConnector.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextBrowser>
#include <QTimer>

namespace {

// The parent owns the new widget. The object name lets it be found from outside, as the members
// are private.
QLineEdit* lineEdit(QWidget* parent, const QString& name, const QString& toolTip)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setToolTip(toolTip);
    return edit;
}

QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& text, const QString& toolTip)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setToolTip(toolTip);
    return box;
}

} // namespace

ConnectDialog::ConnectDialog(const QString& defaultAddress, const QStringList& existingConnections,
                             QNetworkAccessManager* manager, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_manager(manager)
    , m_existingConnections(existingConnections)
    , m_informer([](QWidget* p, const QString& text) { QMessageBox::information(p, tr("Information"), text); })
{
    setWindowTitle(tr("Web Connection"));
    buildForm();

    // A connection remembered for the default address takes precedence over the last form. The
    // Remember box comes from the last form in both cases.
    const std::optional<WebConnectionParams> remembered = SavedConnections::rememberedConnection(defaultAddress);
    SavedConnections::movePlainPasswords();
    const SavedConnections::Form form = SavedConnections::lastForm();
    // Refers to one of the two locals above, so both must live until the fields are filled.
    const WebConnectionParams& start = remembered ? *remembered : form.params;
    m_addressEdit->setText(start.address);
    m_usernameEdit->setText(start.username);
    m_passwordEdit->setText(start.password);
    m_rememberBox->setChecked(form.rememberPassword);
    m_useHttpBox->setChecked(start.useHttp);
    m_noProxyBox->setChecked(!start.useProxy);
    m_localTimeBox->setChecked(start.localTime);

    // Must come before the connections below: filling the list changes the combo's text, and an
    // empty name would make onSessionChanged clear the fields just set and store that form.
    loadSessions();
    connect(m_nameCombo, &QComboBox::currentTextChanged, this, &ConnectDialog::onSessionChanged);
    connect(m_addressEdit, &QLineEdit::textChanged, this, &ConnectDialog::updateConnectButton);
    connect(m_usernameEdit, &QLineEdit::textChanged, this, &ConnectDialog::updateConnectButton);
    connect(m_passwordEdit, &QLineEdit::textChanged, this, &ConnectDialog::updateConnectButton);
    connect(m_saveButton, &QPushButton::clicked, this, &ConnectDialog::onSaveSession);
    connect(m_deleteButton, &QPushButton::clicked, this, &ConnectDialog::onDeleteSession);
    // The box's accepted signal leads to onConnect and not to accept(), so the dialog stays open
    // while the login runs.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &ConnectDialog::onConnect);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (SavedConnections::takeAutoConnect())
        QTimer::singleShot(100, this, &ConnectDialog::onConnect);
}

ConnectDialog::~ConnectDialog() = default;

void ConnectDialog::buildForm()
{
    // Creates the widgets the other methods use without a null test, so it has to run before any
    // of them.
    auto* grid = new QGridLayout(this);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setPixmap(QPixmap(QStringLiteral(":/images/upload.png")));
    grid->addWidget(m_iconLabel, 0, 0, 3, 1, Qt::AlignTop);

    m_headerLabel = new QLabel(this);
    m_headerLabel->setTextFormat(Qt::RichText);
    m_headerLabel->setText(
        QStringLiteral("<b>Receive logs from SBC/Gateway's Web interface.</b><br /><br /><i>Note that this "
                       "connection method is relatively slow and<br />is not suitable for high volume of "
                       "logs.</i><br />"));
    grid->addWidget(m_headerLabel, 0, 1, 1, 3);

    // Limits user name and password to 64 characters. Both fields share the one validator, which
    // belongs to the dialog because setValidator takes no ownership.
    const auto* limit = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^.{1,64}$")), this);
    m_addressEdit = lineEdit(this, QStringLiteral("addressEdit"), tr("IP address or hostname of the SBC"));
    m_usernameEdit = lineEdit(this, QStringLiteral("usernameEdit"), tr("WEB interface login username"));
    m_usernameEdit->setValidator(limit);
    m_passwordEdit = lineEdit(this, QStringLiteral("passwordEdit"), tr("WEB interface login password"));
    m_passwordEdit->setValidator(limit);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_rememberBox = checkBox(this, QStringLiteral("rememberBox"), tr("Remember"), QString());

    auto* addressCaption = new QLabel(tr("Address:"), this);
    auto* usernameCaption = new QLabel(tr("Username:"), this);
    auto* passwordCaption = new QLabel(tr("Password:"), this);
    addressCaption->setBuddy(m_addressEdit);
    usernameCaption->setBuddy(m_usernameEdit);
    passwordCaption->setBuddy(m_passwordEdit);
    grid->addWidget(addressCaption, 1, 1);
    grid->addWidget(m_addressEdit, 1, 2, 1, 2);
    grid->addWidget(usernameCaption, 2, 1);
    grid->addWidget(m_usernameEdit, 2, 2, 1, 2);
    grid->addWidget(passwordCaption, 3, 1);
    grid->addWidget(m_passwordEdit, 3, 2);
    grid->addWidget(m_rememberBox, 3, 3);

    m_useHttpBox = checkBox(this, QStringLiteral("useHttpBox"), tr("Use HTTP connection"),
                            tr("Connect via plain HTTP protocol without encryption"));
    m_noProxyBox = checkBox(this, QStringLiteral("noProxyBox"), tr("Do not use proxy"),
                            tr("Ignore local HTTP proxy configuration"));
    m_localTimeBox = checkBox(this, QStringLiteral("localTimeBox"), tr("Display logs in local time"),
                              tr("Display logs using device local time"));
    grid->addWidget(m_useHttpBox, 4, 2);
    grid->addWidget(m_noProxyBox, 5, 2);
    grid->addWidget(m_localTimeBox, 6, 2);

    auto* sessionGroup = new QGroupBox(tr("Session"), this);
    auto* sessionGrid = new QGridLayout(sessionGroup);
    sessionGrid->addWidget(new QLabel(tr("Name:"), sessionGroup), 0, 0);
    m_nameCombo = new QComboBox(sessionGroup);
    m_nameCombo->setObjectName(QStringLiteral("nameCombo"));
    m_nameCombo->setEditable(true);
    // Enter in the name field must not add an entry: the list shows saved sessions only and is
    // filled by loadSessions.
    m_nameCombo->setInsertPolicy(QComboBox::NoInsert);
    sessionGrid->addWidget(m_nameCombo, 0, 1, 1, 3);
    sessionGrid->setColumnStretch(1, 1);
    m_saveButton = new QPushButton(tr("Save"), sessionGroup);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // take Enter away from Connect.
    m_saveButton->setAutoDefault(false);
    sessionGrid->addWidget(m_saveButton, 0, 4);
    m_deleteButton = new QPushButton(tr("Delete"), sessionGroup);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setAutoDefault(false);
    sessionGrid->addWidget(m_deleteButton, 0, 5);
    grid->addWidget(sessionGroup, 7, 0, 1, 4);

    m_statusGroup = new QGroupBox(tr("Status"), this);
    auto* statusLayout = new QHBoxLayout(m_statusGroup);
    m_statusView = new QTextBrowser(m_statusGroup);
    m_statusView->setObjectName(QStringLiteral("statusView"));
    // A click on a link does not make the view navigate away from the login messages.
    m_statusView->setOpenLinks(false);
    // Room for about six lines in the application's font, frame and margins included.
    m_statusView->setMaximumHeight(6 * QFontMetrics(QApplication::font()).lineSpacing());
    statusLayout->addWidget(m_statusView);
    grid->addWidget(m_statusGroup, 8, 0, 1, 4);

    m_buttonBox = new QDialogButtonBox(this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_connectButton = m_buttonBox->addButton(tr("Connect"), QDialogButtonBox::AcceptRole);
    m_connectButton->setDefault(true);
    m_buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    grid->addWidget(m_buttonBox, 9, 2, 1, 2);
}

void ConnectDialog::inform(const QString& text)
{
    // Goes through the replaceable function, so a test can run the dialog without a message box
    // that blocks.
    m_informer(this, text);
}

void ConnectDialog::setFormEnabled(bool on)
{
    // Cancel and the session controls are not in this list. Cancel thus stays usable while a login
    // is under way.
    for (QWidget* w : std::initializer_list<QWidget*>{m_addressEdit, m_usernameEdit, m_passwordEdit, m_rememberBox,
                                                      m_useHttpBox, m_noProxyBox, m_localTimeBox, m_connectButton})
        w->setEnabled(on);
}

void ConnectDialog::updateConnectButton()
{
    m_connectButton->setEnabled(!m_usernameEdit->text().isEmpty() && !m_passwordEdit->text().isEmpty());
}

WebConnectionParams ConnectDialog::formParams() const
{
    // urlPrefix is left empty; onConnect sets it. The proxy box is worded as a negative, hence the
    // inversion.
    WebConnectionParams p;
    p.address = m_addressEdit->text();
    p.username = m_usernameEdit->text();
    p.password = m_passwordEdit->text();
    p.useHttp = m_useHttpBox->isChecked();
    p.useProxy = !m_noProxyBox->isChecked();
    p.localTime = m_localTimeBox->isChecked();
    return p;
}

void ConnectDialog::storeForm(const WebConnectionParams& params)
{
    // The state of the Remember box goes along with the record, since the record itself has no
    // field for it.
    SavedConnections::storeForm(params, m_rememberBox->isChecked());
}

void ConnectDialog::onConnect()
{
    WebConnectionParams p = formParams();
    // The check compares the text as typed, before a scheme is taken off.
    if (m_existingConnections.contains(p.address)) {
        inform(tr("Web Connection with %1 already exists.").arg(p.address));
        return;
    }
    setFormEnabled(false);

    p.urlPrefix = p.useHttp ? QStringLiteral("http://") : QStringLiteral("https://");
    static const QRegularExpression scheme(QStringLiteral("^(https?://)(.+)"));
    const QRegularExpressionMatch match = scheme.match(p.address);
    if (match.hasMatch()) {
        p.urlPrefix = match.captured(1);
        p.useHttp = p.urlPrefix == QLatin1String("http://");
        m_useHttpBox->setChecked(p.useHttp);
        p.address = match.captured(2);
        if (p.address.endsWith(u'/'))
            p.address.chop(1);
    }

    // Stored only now, so that the settings get the address without its scheme.
    storeForm(p);
    SavedConnections::storeRememberPassword(m_rememberBox->isChecked());
    // The caller reads this copy through params() once the dialog is accepted.
    m_params = p;
    SavedConnections::rememberConnection(m_params);

    // A child of the dialog, so it is destroyed with it at the latest. The signals are connected
    // before start(), so even one sent from within start() is received.
    auto* login = new DeviceLogin(m_manager, m_params, this);
    connect(login, &DeviceLogin::progress, this, &ConnectDialog::appendProgress);
    connect(login, &DeviceLogin::error, this, &ConnectDialog::appendError);
    connect(login, &DeviceLogin::done, this, [this, login] {
        // Copied before the dialog closes, because the login does not outlive the dialog and
        // deviceVersion() is read afterwards.
        m_version = login->version();
        accept();
    });
    connect(login, &DeviceLogin::failed, this, &ConnectDialog::onLoginFailed);
    login->start();
}

void ConnectDialog::onLoginFailed()
{
    // The dialog stays open with its messages for another try. The reason of the failure arrives
    // separately, through the error signal.
    setFormEnabled(true);
}

// Device texts are shown as they are, never read as markup.
void ConnectDialog::appendProgress(const QString& text)
{
    // append() would read tags in the text as markup; escaping turns "<b>" into "&lt;b&gt;", and
    // just the italics added here take effect.
    m_statusView->append(QStringLiteral("<i>") + text.toHtmlEscaped() + QStringLiteral("</i>"));
}

void ConnectDialog::appendError(const QString& text)
{
    m_statusView->append(QStringLiteral("<span style=\"color:darkRed;\"><i>ERROR: ") + text.toHtmlEscaped()
                         + QStringLiteral("</i></span>"));
}

void ConnectDialog::onSessionChanged(const QString& name)
{
    // The combo is editable, so this runs for each character typed. A name that matches a saved
    // session loads it, an empty name clears the three text fields but leaves the options, and any
    // other name changes nothing, so a new name can be typed for the current form.
    if (const std::optional<WebConnectionParams> saved = m_saved.find(name)) {
        m_addressEdit->setText(saved->address);
        m_usernameEdit->setText(saved->username);
        m_passwordEdit->setText(saved->password);
        m_useHttpBox->setChecked(saved->useHttp);
        m_localTimeBox->setChecked(saved->localTime);
        m_noProxyBox->setChecked(!saved->useProxy);
    } else if (name.isEmpty()) {
        m_addressEdit->clear();
        m_usernameEdit->clear();
        m_passwordEdit->clear();
    }
    storeForm(formParams());
}

void ConnectDialog::onSaveSession()
{
    const QString name = m_nameCombo->currentText();
    const std::pair<bool, QString> checks[] = {
        {name.isEmpty(), tr("Session name is empty.")},
        {m_addressEdit->text().isEmpty(), tr("Address is empty.")},
        {m_usernameEdit->text().isEmpty(), tr("Username is empty.")},
        {m_passwordEdit->text().isEmpty(), tr("Password is empty.")},
    };
    // Reports the first failed check only, in the order of the table.
    for (const auto& [failed, message] : checks) {
        if (failed) {
            inform(message);
            return;
        }
    }
    WebConnectionParams p = formParams();
    // A password must be entered even when it is not to be remembered; it is then left out of the
    // saved record.
    if (!m_rememberBox->isChecked())
        p.password.clear();
    m_saved.put(name, p);
    // Has to come before loadSessions, which reads the store again and would lose a change not yet
    // written.
    m_saved.save();
    loadSessions();
    // Refilling the list empties the combo, and that clears the text fields through
    // onSessionChanged. Setting the name again loads them from the record just saved.
    m_nameCombo->setCurrentText(name);
}

void ConnectDialog::onDeleteSession()
{
    // Takes the name as it stands in the edit field, whether picked or typed. The refill then
    // leaves the combo empty, which clears the text fields as well.
    m_saved.remove(m_nameCombo->currentText());
    m_saved.save();
    loadSessions();
}

void ConnectDialog::loadSessions()
{
    m_saved.load();
    m_nameCombo->clear();
    if (m_saved.isEmpty())
        return;
    // A combo box makes its first item current. The blank entry takes that place, so no saved
    // session is loaded over the form unasked.
    m_nameCombo->addItem(QString());
    m_nameCombo->addItems(m_saved.names());
}

DeviceConnector* openWebConnection(const QString& defaultAddress, const QStringList& existingConnections,
                                   QWidget* parent, const std::function<int(QDialog&)>& run,
                                   const ConnectDialog::Informer& inform)
{
    // Has no parent because it must outlive the dialog: after a successful login the connector
    // goes on with the same manager.
    auto* manager = new QNetworkAccessManager;
    DeviceConnector* connector = nullptr;
    {
        ConnectDialog dialog(defaultAddress, existingConnections, manager, parent);
        if (inform)
            dialog.setInformer(inform);
        const int result = run ? run(dialog) : dialog.exec();
        if (result == QDialog::Accepted)
            connector = startDeviceConnector(manager, dialog.params(), dialog.deviceVersion(), parent);
    }
    if (!connector)
        manager->deleteLater();
    return connector;
}
