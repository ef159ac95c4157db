#include "ClipsteadCore/Storage/PropertyStore.h"

#include "ClipsteadCore/Storage/PropertyFileError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the next version of a property file is written before it trades places with the current one. A
// hidden name, which no item's file can have.
constexpr char scratchName[] = ".scratch";

// Closes the descriptor it holds when it goes, which also releases a lock taken through it.
class Descriptor
{
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_descriptor; }
    bool isOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

bool writeAll(int descriptor, const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::pwrite(descriptor, bytes.constData() + written, size_t(bytes.size() - written), written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return ::ftruncate(descriptor, bytes.size()) == 0;
}

// Puts `bytes` in the place of the file `name` of `folder` as one step: the scratch file is filled, then
// swapped with the current file, which becomes the next scratch file. A reader, and an application killed at
// any point, sees the whole old file or the whole new one.
//
// Neither a file is created and removed nor its blocks freed per save, and there is no fsync: on a disk
// mounted with discard a fresh temporary file per save, and anywhere the fsync, costs many times what a
// keystroke's edit may. The database beside these files commits with synchronous=NORMAL, so a power cut may
// lose its last commits too; after a power cut a file saved in the last seconds may also hold an older
// version, or bytes the scratch file held before.
//
// False, with the current file untouched, where the swap cannot be used (a target that is no regular file, a
// file system without the swap) or fails; the caller then writes the file another way.
bool replaceThroughScratch(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const Descriptor directory(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The editions share the folder, and with it the scratch file.
    if (!directory.isOpen() || ::flock(directory.get(), LOCK_EX) != 0)
        return false;
    const QByteArray target = QFile::encodeName(name);
    struct stat current;
    const bool exists = ::fstatat(directory.get(), target.constData(), &current, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists ? !S_ISREG(current.st_mode) : errno != ENOENT)
        return false;
    {
        const Descriptor scratch(
            ::openat(directory.get(), scratchName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!scratch.isOpen() || !writeAll(scratch.get(), bytes))
            return false;
    }
    if (!exists)
        return ::renameat(directory.get(), scratchName, directory.get(), target.constData()) == 0;
    return ::renameat2(directory.get(), scratchName, directory.get(), target.constData(), RENAME_EXCHANGE) == 0;
}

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
    return m_directory + u'/' + fileName(id);
}

QString PropertyStore::fileName(const QUuid &id)
{
    // File names are case-sensitive here, and the stored names are upper-case.
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
}

void PropertyStore::save(const QUuid &id, const QString &json) const
{
    const QByteArray bytes = json.toUtf8();
    if (replaceThroughScratch(directory(), fileName(id), bytes))
        return;
    const QString path = filePath(id);
    QSaveFile file(path);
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
