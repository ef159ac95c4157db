#include "support/OpenDescriptors.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace OpenDescriptors {

namespace {

// Each open descriptor's number and where it leads: a path, or "socket:[<inode>]".
QList<QPair<QString, QString>> descriptorTargets()
{
    QList<QPair<QString, QString>> targets;
    std::error_code error;
    for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error)
            targets.append({QString::fromStdString(entry.path().filename()), QString::fromStdString(target)});
    }
    return targets;
}

// A local address as /proc/net/tcp and tcp6 write it: the address's bytes in 32-bit words, each printed as
// a number in the host's byte order.
QHostAddress kernelAddress(const QByteArray &hex)
{
    quint8 bytes[16] = {};
    const qsizetype words = hex.size() / 8;
    for (qsizetype i = 0; i < words && i < 4; ++i) {
        const quint32 word = hex.mid(8 * i, 8).toUInt(nullptr, 16);
        std::memcpy(bytes + 4 * i, &word, sizeof word);
    }
    if (words == 1) {
        quint32 networkOrder;
        std::memcpy(&networkOrder, bytes, sizeof networkOrder);
        return QHostAddress(qFromBigEndian(networkOrder));
    }
    return QHostAddress(bytes);
}

}

QList<qint64> filePositions(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QList<qint64> positions;
    for (const auto &[descriptor, target] : descriptorTargets()) {
        if (canonical.isEmpty() || target != canonical)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + descriptor);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("pos:"))
                positions.append(line.mid(4).trimmed().toLongLong());
        }
    }
    return positions;
}

QList<QHostAddress> listeningAddresses(quint16 port)
{
    QSet<QByteArray> ownSockets;
    for (const auto &[descriptor, target] : descriptorTargets()) {
        if (target.startsWith(QLatin1String("socket:[")))
            ownSockets.insert(target.mid(8).chopped(1).toLatin1());
    }

    constexpr auto listening = "0A";
    QList<QHostAddress> addresses;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // After the heading: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid
        // timeout inode ...".
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 10 || fields[3] != listening || !ownSockets.contains(fields[9]))
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() == 2 && local[1].toUShort(nullptr, 16) == port)
                addresses.append(kernelAddress(local[0]));
        }
    }
    return addresses;
}

}
