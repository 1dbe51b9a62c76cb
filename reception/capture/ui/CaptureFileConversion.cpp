/*
 * Wraps the tshark conversion of one capture file in a wait cursor and a modal progress dialog,
 * then maps the conversion status to a result or an error text. The conversion runs inside the
 * call and reports back through a callback, which moves the bar and lets the GUI process events.
 */
#include "reception/capture/ui/CaptureFileConversion.h"

#include "reception/capture/PcapConversion.h"
#include "reception/capture/Tshark.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>

bool convertCaptureFile(QWidget* window, const QString& path, QString& converted,
                        const std::function<void(const QString& text)>& showError)
{
    // Cleared first, so a failed call cannot leave the path of an earlier conversion with the
    // caller.
    converted.clear();
    // Returns false in both branches, which lets the exits below report and return in one
    // statement.
    const auto fail = [&](const QString& text) {
        if (showError)
            showError(text);
        else
            QMessageBox::warning(window, QStringLiteral("Error"), text);
        return false;
    };

    // Checked before any progress window appears; the NoTshark status below covers the same
    // failure found by the conversion itself.
    if (Tshark::findProgram().isEmpty())
        return fail(QStringLiteral("Can't find Wireshark executable."));

    const QCursor cursor = window->cursor();
    window->setCursor(Qt::WaitCursor);
    QProgressDialog progress(QStringLiteral("Converting libpcap file..."), QStringLiteral("Abort"), 0, 5, window,
                             Qt::Popup);
    // The value goes round while tshark works (a large capture takes as long as it takes): a
    // percentage would mislead.
    auto* bar = new QProgressBar;
    bar->setTextVisible(false);
    progress.setBar(bar);
    progress.setCancelButton(nullptr);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    progress.show();
    const PcapConversion::Result result = PcapConversion::convert(path, [&progress](int seconds) {
        // The remainder runs from 0 to 4 and so stays below the maximum of 5, at which
        // QProgressDialog would reset and hide itself. Second 7, for example, shows 2.
        progress.setValue(seconds % progress.maximum());
        QCoreApplication::processEvents();
    });
    // Hidden and restored before the status is examined, so an error box does not open under the
    // progress dialog or with a wait cursor on the window.
    progress.hide();
    window->setCursor(cursor);

    switch (result.status) {
    case PcapConversion::Status::Converted:
        converted = result.output;
        return true;
    case PcapConversion::Status::NoTshark:
        return fail(QStringLiteral("Can't find Wireshark executable."));
    case PcapConversion::Status::Failed:
        break;
    }
    QString text = QStringLiteral("Failed to parse Wireshark capture file.");
    if (!result.error.isEmpty())
        text += QStringLiteral("\n\n") + result.error;
    return fail(text);
}
