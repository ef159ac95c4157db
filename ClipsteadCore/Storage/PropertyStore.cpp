#include "ClipsteadCore/Storage/PropertyStore.h"

#include "ClipsteadCore/Storage/PropertyFileError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/stat.h>

namespace {

// The status change time moves with every write, rename or replacement and cannot be set back.
PropertyStore::FileStamp stampOf(const struct stat &status)
{
    return {quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
            qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
}

}

PropertyStore::PropertyStore(QString directory)
    : m_directory(std::move(directory))
{
}

PropertyStore PropertyStore::standard()
{
    return PropertyStore(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                         + QStringLiteral("/Clipstead/properties"));
}

QString PropertyStore::directory() const
{
    if (!QFileInfo::exists(m_directory))
        QDir().mkpath(m_directory);
    return m_directory;
}

QString PropertyStore::filePath(const QUuid &id) const
{
    // File names are case-sensitive here, and the stored names are upper-case.
    return m_directory + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
}

void PropertyStore::save(const QUuid &id, const QString &json) const
{
    directory();
    const QString path = filePath(id);
    QSaveFile file(path);
    const QByteArray bytes = json.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PropertyFileError(path, file.errorString());
}

void PropertyStore::remove(const QUuid &id) const
{
    QFile::remove(filePath(id));
}

QString PropertyStore::load(const QUuid &id) const
{
    std::optional<StampedText> stored = read(id);
    return stored ? std::move(stored->text) : QStringLiteral("{}");
}

std::optional<PropertyStore::StampedText> PropertyStore::read(const QUuid &id) const
{
    QFile file(filePath(id));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The stamp comes from the open file, so it belongs to the version whose bytes are read.
    struct stat status;
    if (::fstat(file.handle(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Strict: a file that is not UTF-8, a cut-off last character included, is unreadable, not silently
    // repaired. A leading byte-order mark is kept, so the text is exactly what was saved.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return StampedText{std::move(text), stampOf(status)};
}

std::optional<PropertyStore::FileStamp> PropertyStore::stamp(const QUuid &id) const
{
    struct stat status;
    if (::stat(QFile::encodeName(filePath(id)).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return stampOf(status);
}
