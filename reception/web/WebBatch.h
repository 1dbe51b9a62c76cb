#pragma once

#include <QString>

// One hand-over unit from a web connection to the main window: whatever one network read gave.
// It carries no device key; the taker adds the connection's.
struct WebBatch
{
    QString text; // one or more display lines, each ending in '\n'
    int lines = 0; // lines in text
    int errors = 0; // header lines whose severity begins with "err"
    int warnings = 0; // header lines whose severity begins with "warn"
};
