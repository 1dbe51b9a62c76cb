/*
 * Shows a message box with the installed and the new version and a download link, and returns once
 * the user has closed it.
 */
#include "dialogs/UpdateNotice.h"

#include "dialogs/UpgradeCheck.h"

#include <QMessageBox>
#include <QPushButton>

void showUpdateNotice(int major, int minor, QWidget* parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QObject::tr("Update"));
    box.setText(QObject::tr("An update to Quillon is available."));
    box.setTextFormat(Qt::PlainText);
    const QString link = QLatin1String("<a href=\"") + QLatin1String(UpdateServer::DownloadPage) + QLatin1String("\">")
                         + QObject::tr("here") + QLatin1String("</a>");
    // One arg() call fills all five places in a single pass. The link is appended afterwards, so a
    // percent sign in it cannot be taken for a placeholder.
    box.setInformativeText(QObject::tr("Installed version: %1.%2 %3<br>New version: %4.%5<br><br>Click ")
                               .arg(QString::number(QUILLON_VERSION_MAJOR), QString::number(QUILLON_VERSION_MINOR),
                                    QString(), QString::number(major), QString::number(minor))
                           + link + QObject::tr(" for details and download link."));
    box.addButton(QObject::tr("&Close"), QMessageBox::AcceptRole);
    box.exec();
}
