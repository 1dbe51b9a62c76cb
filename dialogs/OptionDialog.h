/*
 * Puts the program's settings into one dialog, split into nine group boxes that each have their
 * own builder function. The input widgets are kept as members, so code that runs after
 * construction can still read them. Two free functions test PEM files and can be used without the
 * dialog.
 */
#pragma once

#include <QDialog>

#include <functional>

// Forward declarations are enough here because the class holds these widgets only by pointer.
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QDialogButtonBox;

// True when the file holds at least one PEM certificate.
bool isValidCertificateFile(const QString& path);
// True when the file holds a private key in PEM form without a pass phrase: of the algorithm of
// the certificate in certificatePath when that file holds one, else RSA, EC or DSA.
bool isValidPrivateKeyFile(const QString& path, const QString& certificatePath = QString());

class OptionDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit OptionDialog(QWidget* parent = nullptr);

    // QDialog closes only when the base accept() or done() runs, so an override can keep the
    // dialog open by returning before that call.
    void accept() override;

private Q_SLOTS:
    // The state is a Qt::CheckState value, where checked is 2 and not 1.
    void onMultiTabChanged(int state);
    void browseExternalViewer();
    void browseCertificate();
    void browseCaCertificate();
    void browsePrivateKey();

private:
    QGroupBox* createViewerGroup();
    QGroupBox* createSyslogGroup();
    QGroupBox* createLogFileGroup();
    QGroupBox* createIpFilterGroup();
    QGroupBox* createContentFilterGroup();
    QGroupBox* createDevicesGroup();
    QGroupBox* createSipFlowGroup();
    QGroupBox* createSecureGroup();
    QGroupBox* createMiscGroup();
    QPushButton* createBrowseButton();
    // Line edits hold text, so a number has to be parsed before it can be compared with a limit.
    bool numbersInRange();
    // The check receives the path alone. isValidCertificateFile fits as it is, but
    // isValidPrivateKeyFile needs a lambda, since default arguments are lost in a std::function.
    void browsePemFile(QLineEdit* field, const QString& caption, const std::function<bool(const QString&)>& check,
                       const QString& failure);

    // The widget pointers start as null and must not be used before their group is built.
    QFontComboBox* m_fontBox = nullptr;
    QComboBox* m_fontSizeBox = nullptr;
    QLineEdit* m_scrollbackEdit = nullptr;
    QCheckBox* m_savePositionBox = nullptr;
    QCheckBox* m_darkThemeBox = nullptr;
    QString m_shownFontFamily;

    QComboBox* m_interfaceBox = nullptr;
    QLineEdit* m_udpPortEdit = nullptr;
    QLineEdit* m_tcpPortEdit = nullptr;
    QCheckBox* m_secureBox = nullptr;
    QCheckBox* m_reorderBox = nullptr;
    QCheckBox* m_useDateBox = nullptr;
    QCheckBox* m_autoStartBox = nullptr;

    QLineEdit* m_fileSizeEdit = nullptr;
    QLineEdit* m_fileCountEdit = nullptr;
    QCheckBox* m_rotateOnStartBox = nullptr;

    QCheckBox* m_ipFilterBox = nullptr;
    QLineEdit* m_allowedEdit = nullptr;
    QLineEdit* m_blockedEdit = nullptr;

    QCheckBox* m_receiveFilterBox = nullptr;
    QLineEdit* m_receivePatternEdit = nullptr;
    QComboBox* m_receiveModeBox = nullptr;
    // Syslog has eight severities, 0 to 7; the empty braces set all eight pointers to null.
    QCheckBox* m_severityBoxes[8] = {};
    QCheckBox* m_displayFilterBox = nullptr;
    QLineEdit* m_displayPatternEdit = nullptr;
    QComboBox* m_displayModeBox = nullptr;

    QCheckBox* m_multiTabBox = nullptr;
    QCheckBox* m_alwaysShowTabBox = nullptr;
    QCheckBox* m_logPerDeviceBox = nullptr;
    QCheckBox* m_dirPerDeviceBox = nullptr;
    QCheckBox* m_deviceLabelsBox = nullptr;

    QComboBox* m_groupByBox = nullptr;
    QCheckBox* m_mergeSessionsBox = nullptr;
    QCheckBox* m_noSidBox = nullptr;
    QCheckBox* m_showCdrsBox = nullptr;
    QCheckBox* m_responseNamesBox = nullptr;

    QLineEdit* m_keyEdit = nullptr;
    QLineEdit* m_certificateEdit = nullptr;
    QLineEdit* m_caCertificateEdit = nullptr;

    QLineEdit* m_viewerEdit = nullptr;
    QComboBox* m_splitLinesBox = nullptr;
    QCheckBox* m_sortOnOpenBox = nullptr;
    QCheckBox* m_clearTabsBox = nullptr;
    QCheckBox* m_checkVersionBox = nullptr;

    QDialogButtonBox* m_buttons = nullptr;
};
