/*
 * Compares the current buffer size with the wanted one and only ever requests an increase.
 */
#include "reception/SocketBuffer.h"

#include <QAbstractSocket>
#include <QVariant>

int raiseReceiveBuffer(QAbstractSocket& socket, int wanted)
{
    constexpr auto option = QAbstractSocket::ReceiveBufferSizeSocketOption;
    const int systemDefault = socket.socketOption(option).toInt();
    if (wanted > systemDefault)
        socket.setSocketOption(option, wanted);
    // Read back because the system may grant another size.
    return socket.socketOption(option).toInt();
}
