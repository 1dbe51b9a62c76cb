#pragma once

#include <QtGlobal>

namespace TestSupport {

// A port on 127.0.0.1 that was free a moment ago: bound to port 0, read back and released. Other
// developers' tests run on the same machine, so no test uses a fixed port.
quint16 freeUdpPort();
quint16 freeTcpPort();

} // namespace TestSupport
