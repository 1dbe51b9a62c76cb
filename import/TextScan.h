#pragma once

#include <QStringView>

// One-pass scans of a line for the few things the converters test on every line.
namespace TextScan {

struct MessageFeatures
{
    bool escapes = false;     // '#', '^' or '\': an escaped line break may be present
    bool doubleBlank = false; // two blanks in a row
    bool sip = false;         // "SIP/2.0"
};

MessageFeatures scanMessage(QStringView text);

// Adds one to errors when the text holds " local0.err" or " local3.err", and one to warnings
// when it holds " local0.warn" or " local3.warn".
void countSeverity(QStringView text, int& errors, int& warnings);

} // namespace TextScan
