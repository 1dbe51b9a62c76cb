#pragma once

#include <QString>

// Path of a file of this name in the process's own directory under the temporary location,
// made on first use with owner-only permissions and removed when the process ends. Empty when
// the directory cannot be made: callers must then not write a temporary file at all.
QString privateTempPath(const QString& fileName);
