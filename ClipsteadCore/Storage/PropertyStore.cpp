#include "ClipsteadCore/Storage/PropertyStore.h"

#include "ClipsteadCore/Storage/PropertyFileError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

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
    QFile file(filePath(id));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("{}");
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("{}");
    // Strict: a file that is not UTF-8, a cut-off last character included, is unreadable, not silently
    // repaired. A leading byte-order mark is kept, so the text is exactly what was saved.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QStringLiteral("{}");
    return text;
}
