#pragma once

#include <QString>

namespace TestSupport {

// The whole file as UTF-8 text; null when it cannot be opened.
QString readFile(const QString& path);

} // namespace TestSupport
