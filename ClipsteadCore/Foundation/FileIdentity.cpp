#include "ClipsteadCore/Foundation/FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace FileIdentity {

std::optional<QString> of(const QString &path)
{
    struct stat facts = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return std::nullopt;
    const qint64 nanoseconds = qint64(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec;
    return QString::number(qint64(facts.st_size)) + u':' + QString::number(nanoseconds);
}

}
