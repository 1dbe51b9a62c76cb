#pragma once

#include <QString>

// One hand-over unit from a syslog listener to the main window. Whoever takes a batch out of a
// listener's queue owns `text` and deletes it.
struct SyslogBatch
{
    QString* text = nullptr; // one or more display lines, each ending in '\n'
    QString deviceKey; // device key with the listener's suffix; empty for the combined batch
    int lines = 0; // counters since the previous flush; only the combined batch has them
    int errors = 0;
    int warnings = 0;
};
