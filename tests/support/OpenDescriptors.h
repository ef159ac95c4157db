#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// What this process holds open, read from /proc: the kernel's own account, which neither the code under test
// nor another program running alongside can blur.
namespace OpenDescriptors {

// The offsets at which this process's descriptors of the file `path` stand, one per descriptor: how far
// the file has been read.
QList<qint64> filePositions(const QString &path);

// The local addresses on which this process listens with the TCP port `port`, IPv4 and IPv6 alike. Empty
// once its listener has closed, even if another program has taken the port since.
QList<QHostAddress> listeningAddresses(quint16 port);

}
