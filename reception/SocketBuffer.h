#pragma once

class QAbstractSocket;

// Sets the receive buffer of a bound or connected socket to `wanted` bytes, unless the system
// gives the socket more by default: a smaller buffer only loses datagrams in a burst (and on TCP
// turns off the kernel's own sizing). Returns the size in effect, as the system reports it.
int raiseReceiveBuffer(QAbstractSocket& socket, int wanted);
