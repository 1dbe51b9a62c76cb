/*
 * Builds the interface list as one radio button per entry and keeps each button paired with the
 * number tshark gave that interface. The remembered choice is looked up by button text, and the
 * first entry stands in when nothing matches. On acceptance the checked button supplies both the
 * result number and the text stored for the next time, so the dialog needs no separate model of
 * the selection.
 */
#include "reception/capture/ui/CaptureDialog.h"

#include "settings/Settings.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

CaptureDialog::CaptureDialog(const QList<TsharkInterface>& interfaces, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Capture traffic"));

    auto* text = new QLabel(
        QStringLiteral("<b>Capture traffic via Wireshark.</b><br><br><i>This connection method allows you to "
                       "capture traffic "
                       "while another<br>syslog server is running on the same PC/laptop.</i><br />"));
    text->setTextFormat(Qt::RichText);
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap(QStringLiteral(":/images/wireshark.png")));

    // The stored value is compared with the complete label, "name (description)", so the label
    // format built below is also the format of the setting: changing one makes earlier choices
    // unrecognised.
    const QString remembered = Settings::instance()->captureInterface();
    auto* group = new QGroupBox(QStringLiteral("Interface"));
    auto* buttons = new QGridLayout(group);
    bool matched = false;
    for (int i = 0; i < interfaces.size(); ++i) {
        const TsharkInterface& iface = interfaces.at(i);
        auto* button = new QRadioButton(iface.name + QStringLiteral(" (") + iface.description + u')', group);
        // The flag lets the first of two identical labels win; otherwise the later button would
        // take the check mark.
        if (!matched && button->text() == remembered) {
            button->setChecked(true);
            matched = true;
        }
        buttons->addWidget(button, i, 0);
        m_entries.append({iface.index, button});
    }
    // With a non-empty list one button is therefore checked from the start, and accept() finds an
    // index. An empty list leaves nothing to check.
    if (!matched && !m_entries.isEmpty())
        m_entries.first().second->setChecked(true);

    auto* box = new QDialogButtonBox;
    box->addButton(QStringLiteral("Start"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(box, &QDialogButtonBox::accepted, this, &CaptureDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(picture, 0, 0, 3, 1);
    layout->addWidget(text, 0, 1);
    layout->addWidget(group, 1, 1);
    layout->addWidget(box, 3, 1);
}

CaptureDialog::~CaptureDialog() = default;

// Stores the result before the base class closes the dialog, so interfaceIndex() is already valid
// when exec() returns or accepted() is emitted. Cancel goes to reject() and leaves both the index
// and the setting untouched.
void CaptureDialog::accept()
{
    for (const auto& [index, button] : std::as_const(m_entries)) {
        if (button->isChecked()) {
            m_interfaceIndex = index;
            Settings::instance()->setCaptureInterface(button->text());
        }
    }
    QDialog::accept();
}
