#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The property files of the tree's items: one UTF-8 file per item holding its property bag as it is in
// memory, named by the item's upper-case UUID and ".json". Both editions share one folder.
class PropertyStore
{
public:
    // One version of a property file as the file system tells it apart: a file that is replaced, rewritten
    // or removed no longer has the stamp it had.
    struct FileStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 changedNs = 0;

        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };

    // A file's text with the stamp of the version it was read from.
    struct StampedText
    {
        QString text;
        FileStamp stamp;
    };

    // The most threads that a look-up or a read of many files is spread over.
    static constexpr int mostThreads = 4;

    // Removes the hidden files that saves cut short (by a crash or a kill) left in the folder.
    explicit PropertyStore(QString directory);

    // Over "Clipstead/properties" in the user's data folder.
    static PropertyStore standard();

    // The folder, created (with any missing parents) when it is missing; a failure to create it shows later.
    QString directory() const;
    // Where the file of `id` is or would be; the folder is not created for this.
    QString filePath(const QUuid &id) const;

    // Replaces the file of `id` by one holding `json` as UTF-8; a reader, and an application killed while
    // it writes, sees the old file or the new one, never a part. A symbolic link in its place stays, and the
    // file it leads to is replaced. Returns the stamp of the file as written, none when it is no regular file
    // by then. Throws `PropertyFileError` when the file cannot be written whole, and leaves the old one as it
    // was.
    std::optional<FileStamp> save(const QUuid &id, const QString &json) const;

    // Saves several files as `save()` does, with the folder opened once for all of them: each file is then
    // found in it, not by its whole path. For a run of saves that ends before the folder could be replaced.
    class Writer
    {
    public:
        explicit Writer(const PropertyStore &store)
            : m_store(store)
        {
        }
        ~Writer();
        Writer(const Writer &) = delete;
        Writer &operator=(const Writer &) = delete;

        std::optional<FileStamp> save(const QUuid &id, const QString &json);

    private:
        const PropertyStore &m_store;
        int m_folder = -1;
    };
    Writer writer() const { return Writer(*this); }
    // Removes the file of `id`; every failure, a missing file included, is ignored.
    void remove(const QUuid &id) const;
    // The file's text; "{}" when it is missing, unreadable or not UTF-8.
    QString load(const QUuid &id) const;
    // The file's text and stamp; none when it is missing, unreadable or not UTF-8.
    std::optional<StampedText> read(const QUuid &id) const;
    // What `read()` gives for each of `ids`, in the order of `ids`, read in one opening of the folder.
    std::vector<std::optional<StampedText>> readAll(const QList<QUuid> &ids) const;
    // The stamp of the file of `id` as it is now; none when there is no regular file.
    std::optional<FileStamp> stamp(const QUuid &id) const;
    // The stamps of the files of `ids` as they are now, in the order of `ids`, looked up in one opening of
    // the folder; none for an id without a regular file.
    std::vector<std::optional<FileStamp>> stamps(const QList<QUuid> &ids) const;

private:
    QString m_directory;
};
