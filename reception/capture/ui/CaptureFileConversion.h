#pragma once

#include <QString>

#include <functional>

class QWidget;

// The file road's step for capture files: converts `path` through tshark under a window-modal
// progress dialog on `window` (wait cursor, the window kept alive while tshark runs) and sets
// `converted` to the text file that the reader is to read. Failures are shown in a box titled
// "Error" ("Can't find Wireshark executable.", or "Failed to parse Wireshark capture file." with
// tshark's own error text), or given to `showError` when set; the result is then false.
bool convertCaptureFile(QWidget* window, const QString& path, QString& converted,
                        const std::function<void(const QString& text)>& showError = {});
