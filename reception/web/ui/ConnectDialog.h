#pragma once

#include "reception/web/DeviceLogin.h"
#include "reception/web/SavedConnections.h"
#include "reception/web/WebConnectionParams.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class DeviceConnector;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class QTextBrowser;

// The "Web Connection" dialog: device address, web user name and password, three options, the
// saved connections, and a status pane that follows the login. Connect runs a DeviceLogin; its
// success accepts the dialog. Reads and writes the store only through SavedConnections.
class ConnectDialog final : public QDialog
{
    Q_OBJECT
public:
    // Shows one information box; replaced in tests.
    using Informer = std::function<void(QWidget* parent, const QString& text)>;

    ConnectDialog(const QString& defaultAddress, const QStringList& existingConnections, QNetworkAccessManager* manager,
                  QWidget* parent = nullptr);
    ~ConnectDialog() override;

    // The parameters of the last Connect and the version its login read.
    const WebConnectionParams& params() const { return m_params; }
    const DeviceVersion& deviceVersion() const { return m_version; }

    void setInformer(Informer informer) { m_informer = std::move(informer); }

private:
    void buildForm();
    void onConnect();
    void updateConnectButton();
    void onSessionChanged(const QString& name);
    void onSaveSession();
    void onDeleteSession();
    void appendProgress(const QString& text);
    void appendError(const QString& text);
    void onLoginFailed();
    void loadSessions();
    // The form as it stands, the address as typed.
    WebConnectionParams formParams() const;
    void storeForm(const WebConnectionParams& params);
    void setFormEnabled(bool on);
    void inform(const QString& text);

    WebConnectionParams m_params;
    DeviceVersion m_version;
    SavedConnections m_saved;
    QNetworkAccessManager* m_manager;
    QStringList m_existingConnections;
    Informer m_informer;

    QLabel* m_headerLabel = nullptr;
    QLabel* m_iconLabel = nullptr;
    QGroupBox* m_statusGroup = nullptr;
    QTextBrowser* m_statusView = nullptr;
    QLineEdit* m_addressEdit = nullptr;
    QLineEdit* m_usernameEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_useHttpBox = nullptr;
    QCheckBox* m_noProxyBox = nullptr;
    QCheckBox* m_rememberBox = nullptr;
    QComboBox* m_nameCombo = nullptr;
    QCheckBox* m_localTimeBox = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_connectButton = nullptr;
};

// Runs the modal dialog on a new network manager and returns the started connection (parent as
// its Qt parent), or null when the dialog was cancelled. run shows the dialog (exec() when empty);
// inform shows its information boxes (message boxes when empty).
DeviceConnector* openWebConnection(const QString& defaultAddress, const QStringList& existingConnections,
                                   QWidget* parent, const std::function<int(QDialog&)>& run = {},
                                   const ConnectDialog::Informer& inform = {});
