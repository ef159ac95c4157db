#include "ClipsteadCore/Storage/PropertyStore.h"

#include "ClipsteadCore/Storage/PropertyFileError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0 once every byte is written, or the reason it could not be.
int writeAll(int descriptor, const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            return EIO;
        written += count;
    }
    return 0;
}

// Puts `bytes` in the place of the file `name` in the folder open as `folder`, as one step: a new hidden file
// beside it is filled, then renamed over it, so a reader, and an application killed at any point, sees the
// whole old file or the whole new one. Whatever fails, the old file stays as it was and the hidden one is
// gone. Returns 0, or the reason of the failure.
//
// There is no fsync: every keystroke in a task's form saves a file, and the fsync alone costs many times the
// edit. The database beside these files commits with synchronous=NORMAL, so a power cut may lose the last
// saves of both; a file system that writes a renamed file's data before the rename (ext4 does for a file
// renamed over another) leaves no empty file even then.
int replaceWithoutSync(int folder, const char *name, const QByteArray &bytes)
{
    for (int round = 0;; ++round) {
        char temporary[NAME_MAX + 1];
        int descriptor = -1;
        for (int attempt = 0; descriptor < 0 && attempt < 100; ++attempt) {
            std::snprintf(temporary, sizeof temporary, ".%s.%016llx", name,
                          static_cast<unsigned long long>(QRandomGenerator::global()->generate64()));
            descriptor = ::openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (descriptor < 0 && errno != EEXIST)
                return errno;
        }
        if (descriptor < 0)
            return EEXIST;
        int failure = writeAll(descriptor, bytes);
        // A network file system may report a failed write only here.
        if (::close(descriptor) != 0 && failure == 0)
            failure = errno;
        if (failure == 0 && ::renameat(folder, temporary, folder, name) == 0)
            return 0;
        if (failure == 0)
            failure = errno;
        ::unlinkat(folder, temporary, 0);
        // Opening the store removes hidden files of this shape as what cut-short saves left, and another
        // edition shares the folder: a file it removed while it was being filled is filled again.
        if (failure != ENOENT || round == 100)
            return failure;
    }
}

int openFolder(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Replaces the file that the symbolic link at `path` leads to, through any further links: the link stays, as
// whoever made it expects. Returns 0, or the reason of the failure.
int replaceLinkTarget(const QString &path, const QByteArray &bytes)
{
    QFileInfo target(path);
    for (int depth = 0; target.isSymLink(); ++depth) {
        if (depth == 40)
            return ELOOP;
        target.setFile(target.symLinkTarget());
    }
    const int folder = openFolder(target.absolutePath());
    if (folder < 0)
        return errno;
    const int failure = replaceWithoutSync(folder, QFile::encodeName(target.fileName()).constData(), bytes);
    ::close(folder);
    return failure;
}

// Whether `name` is that of a hidden file filled before it is renamed over a property file: ".", an upper-case
// UUID, ".json.", then sixteen lower-case hexadecimal digits.
bool isFillingFileName(std::string_view name)
{
    constexpr std::string_view suffix = ".json.";
    constexpr size_t uuidLength = 36;
    constexpr size_t randomLength = 16;
    if (name.size() != 1 + uuidLength + suffix.size() + randomLength || name.front() != '.'
        || name.substr(1 + uuidLength, suffix.size()) != suffix)
        return false;
    for (size_t i = 0; i < uuidLength; ++i) {
        const char c = name[1 + i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    const std::string_view random = name.substr(name.size() - randomLength);
    return std::all_of(random.begin(), random.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the hidden files that saves cut short by a crash or a kill left in `folder`. A save in flight then,
// of another edition sharing the folder, fills its file again.
void removeUnfinishedFiles(const QString &folder)
{
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing)) {
        if (isFillingFileName(entry->d_name))
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// The file name of `id`: its UUID in upper case, then ".json", ended by a zero byte. File names are
// case-sensitive here, and the stored names are upper-case.
std::array<char, 42> fileNameOf(const QUuid &id)
{
    std::array<char, 42> name{};
    qsizetype at = 0;
    const auto hex = [&name, &at](quint64 value, int digitCount) {
        for (int shift = 4 * (digitCount - 1); shift >= 0; shift -= 4)
            name[at++] = "0123456789ABCDEF"[(value >> shift) & 0xF];
    };
    hex(id.data1, 8);
    name[at++] = '-';
    hex(id.data2, 4);
    name[at++] = '-';
    hex(id.data3, 4);
    name[at++] = '-';
    hex(quint64(id.data4[0]) << 8 | id.data4[1], 4);
    name[at++] = '-';
    for (int i = 2; i < 8; ++i)
        hex(id.data4[i], 2);
    for (const char c : {'.', 'j', 's', 'o', 'n'})
        name[at++] = c;
    return name;
}

// The status change time moves with every write, rename or replacement and cannot be set back.
PropertyStore::FileStamp stampOf(const struct stat &status)
{
    return {quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
            qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
}

// The text and stamp of the file `name` in the folder open as `folder` (or at the path `name` with
// AT_FDCWD); none when it is missing, no regular file, unreadable or not UTF-8.
std::optional<PropertyStore::StampedText> readAt(int folder, const char *name)
{
    const int descriptor = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    // The stamp comes from the open file, so it belongs to the version whose bytes are read.
    struct stat status;
    QByteArray bytes;
    bool whole = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (whole) {
        // A file is replaced, never rewritten, so the open version keeps the size it was opened with.
        bytes.resize(qsizetype(status.st_size));
        for (qsizetype done = 0; whole && done < bytes.size();) {
            const ssize_t count = ::read(descriptor, bytes.data() + done, size_t(bytes.size() - done));
            if (count > 0)
                done += count;
            else if (count == 0)
                bytes.truncate(done);
            else
                whole = errno == EINTR;
        }
    }
    ::close(descriptor);
    if (!whole)
        return std::nullopt;
    // Strict: a file that is not UTF-8, a cut-off last character included, is unreadable, not silently
    // repaired. A leading byte-order mark is kept, so the text is exactly what was saved.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return PropertyStore::StampedText{std::move(text), stampOf(status)};
}

// The threads that help with look-ups and reads of many files; they stay for a while between saves.
QThreadPool &helperPool()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(PropertyStore::mostThreads - 1);
        return threads;
    }();
    return *pool;
}

// Runs `work(i)` for every i below `count`, spread over a few threads. Each is mostly a system call on one
// file, and in a large tree they are most of the work; on several threads they cost a fraction, more so on a
// network file system.
//
// The items are taken a few at a time by whichever thread is free, the caller included, and the caller
// waits only for what a helper has taken: on a busy machine a helper may start late, and then finds nothing
// left to do rather than holding the save up until it is given a processor.
void spread(qsizetype count, const std::function<void(qsizetype)> &work)
{
    constexpr qsizetype leastPerThread = 256;
    constexpr qsizetype itemsPerTake = 32;
    const qsizetype helperCount = std::clamp<qsizetype>(count / leastPerThread, 1, PropertyStore::mostThreads) - 1;
    struct Progress
    {
        std::atomic<qsizetype> taken = 0;
        std::atomic<qsizetype> done = 0;
    };
    // Shared with helpers that may start after this returns; they then take nothing, and never call `work`.
    const auto progress = std::make_shared<Progress>();
    const auto takeAndRun = [progress, count, &work] {
        for (qsizetype from; (from = progress->taken.fetch_add(itemsPerTake)) < count;) {
            const qsizetype to = std::min(count, from + itemsPerTake);
            for (qsizetype i = from; i < to; ++i)
                work(i);
            if (progress->done.fetch_add(to - from) + (to - from) == count)
                progress->done.notify_all();
        }
    };
    for (qsizetype helper = 0; helper < helperCount; ++helper)
        helperPool().start(takeAndRun);
    takeAndRun();
    for (qsizetype done = progress->done.load(); done < count; done = progress->done.load())
        progress->done.wait(done);
}

}

PropertyStore::PropertyStore(QString directory)
    : m_directory(std::move(directory))
{
    removeUnfinishedFiles(m_directory);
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
    return m_directory + u'/' + QLatin1StringView(fileNameOf(id).data());
}

std::optional<PropertyStore::FileStamp> PropertyStore::save(const QUuid &id, const QString &json) const
{
    return writer().save(id, json);
}

PropertyStore::Writer::~Writer()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

std::optional<PropertyStore::FileStamp> PropertyStore::Writer::save(const QUuid &id, const QString &json)
{
    if (m_folder < 0) {
        m_folder = openFolder(m_store.m_directory);
        // The folder is made when a save finds it missing, not looked for before every keystroke's save.
        if (m_folder < 0) {
            m_store.directory();
            m_folder = openFolder(m_store.m_directory);
            if (m_folder < 0) {
                const int failure = errno;
                throw PropertyFileError(m_store.filePath(id), failure);
            }
        }
    }
    const std::array<char, 42> name = fileNameOf(id);
    const QByteArray bytes = json.toUtf8();
    struct stat status;
    const bool isLink = ::fstatat(m_folder, name.data(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    if (const int failure = isLink ? replaceLinkTarget(m_store.filePath(id), bytes)
                                   : replaceWithoutSync(m_folder, name.data(), bytes))
        throw PropertyFileError(m_store.filePath(id), failure);
    // Taken after the rename, which moves the change time.
    if (::fstatat(m_folder, name.data(), &status, 0) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return stampOf(status);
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
    return readAt(AT_FDCWD, QFile::encodeName(filePath(id)).constData());
}

std::vector<std::optional<PropertyStore::StampedText>> PropertyStore::readAll(const QList<QUuid> &ids) const
{
    std::vector<std::optional<StampedText>> texts(size_t(ids.size()));
    const int folder = openFolder(m_directory);
    if (folder < 0)
        return texts;
    spread(ids.size(), [&](qsizetype i) { texts[size_t(i)] = readAt(folder, fileNameOf(ids[i]).data()); });
    ::close(folder);
    return texts;
}

std::optional<PropertyStore::FileStamp> PropertyStore::stamp(const QUuid &id) const
{
    struct stat status;
    if (::stat(QFile::encodeName(filePath(id)).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return stampOf(status);
}

std::vector<std::optional<PropertyStore::FileStamp>> PropertyStore::stamps(const QList<QUuid> &ids) const
{
    std::vector<std::optional<FileStamp>> stamps(size_t(ids.size()));
    const int folder = openFolder(m_directory);
    if (folder < 0)
        return stamps;
    spread(ids.size(), [&](qsizetype i) {
        struct stat status;
        if (::fstatat(folder, fileNameOf(ids[i]).data(), &status, 0) == 0 && S_ISREG(status.st_mode))
            stamps[size_t(i)] = stampOf(status);
    });
    ::close(folder);
    return stamps;
}
