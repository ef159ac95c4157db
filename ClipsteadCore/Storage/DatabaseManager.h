#pragma once

#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/DatabaseQueue.h"
#include "ClipsteadCore/Storage/PrimitiveRecord.h"
#include "ClipsteadCore/Storage/SqliteMigrator.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ConsoleLogger;

// The application's SQLite database "db.sqlite": the tree's item rows and the record of versions started.
// Creating the manager opens the file, checks all of it and migrates it. A failure is logged and kept: the
// manager then has no connection, every read and write throws that failure (a save that cannot reach the store
// never passes for one), and `open()` tries again. What is there is never replaced or created anew over an
// unusable file.
class DatabaseManager
{
public:
    static constexpr auto fileName = "db.sqlite";

    // Opens `folder`/db.sqlite, creating the folder when nothing exists there, checks the whole file (a damaged
    // one is refused before anything is written into it) and migrates the schema.
    // `busyTimeout` is how long a statement waits out another writer's lock before it fails; with a
    // `lockDeadline`, statements (the opening's included) wait for it as long as the deadline allows instead.
    DatabaseManager(const QString &folder, ConsoleLogger &logger,
                    std::chrono::milliseconds busyTimeout = SqliteConnection::defaultBusyTimeout,
                    std::optional<QDeadlineTimer> lockDeadline = std::nullopt);

    // Over the edition's data folder; created on first use, which is the start: until `startLockWait` has
    // passed since, opening, migrating and loading wait out another program's lock.
    static DatabaseManager &shared();
    static constexpr std::chrono::seconds startLockWait{5};
    static QString standardFolder();

    // The three migrations of the schema, in order.
    static SqliteMigrator schemaMigrator();

    // The connection; null when the folder or the file could not be opened or migrated.
    DatabaseQueue *dbQueue() const { return m_dbQueue.get(); }
    // The database file.
    const QString &path() const { return m_path; }
    // Why there is no connection: what opening or migrating last failed with. None while there is one.
    const std::optional<DatabaseError> &openFailure() const { return m_openFailure; }
    // Opens, checks and migrates the file, when there is no connection, as creating the manager does. Returns
    // whether there is a connection now.
    bool open();
    // Closes the connection, folding the write-ahead log back into "db.sqlite": the file alone then holds
    // everything, and nothing stands beside it. Reads and writes fail from then on, with `reason` when one is
    // given; `open()` reads the file afresh.
    void close(std::optional<DatabaseError> reason = std::nullopt);
    // The failure in the words of someone who has never heard of SQLite: the file, and what keeps it from
    // being used (another program's lock, other bytes than a database's, a folder that cannot be written).
    QString explain(const DatabaseError &failure) const;
    // That the disk that holds the file has no room left, in the same words.
    QString explainFullDisk() const;

    // With a deadline, statements wait out another writer's lock as long as it allows, and fail at once
    // once it has passed; without one, they wait the busy timeout.
    void waitForLocksUntil(std::optional<QDeadlineTimer> deadline);

    // Records the running version and build when they differ from the last ones recorded, and logs a first
    // run, a match or an update. Logs a failure; never throws. Only for a store whose rows could be read: a
    // damaged one is not written into.
    void checkAppVersion();
    void checkAppVersion(const QString &version, const QString &build);

    // Updates the row with the record's id, or inserts it when there is none. Throws `DatabaseError`; without
    // a connection it logs so first.
    void savePrimitive(const PrimitiveRecord &record);
    // Runs `walk`, which hands rows to the function it is given; each is saved as `savePrimitive()` saves
    // it, all in one transaction begun with the first. The transaction is committed when the walk ends,
    // whether it returns or throws, so the rows saved before a failure stay (unless SQLite itself rolled
    // them back); then the failure is thrown. Without a connection it fails as `savePrimitive()` does.
    using RowSaver = std::function<void(const PrimitiveRecord &)>;
    void savePrimitives(const std::function<void(const RowSaver &)> &walk);
    // Every row, in the order of a plain table scan. Throws `DatabaseError`.
    QList<PrimitiveRecord> fetchAllPrimitives();
    // The rows of these ids (blob-encoded), by id; an id without such a row is absent. Throws `DatabaseError`.
    QHash<QUuid, PrimitiveRecord> fetchPrimitives(const QList<QUuid> &ids);
    // Deletes the row with this id (blob-encoded); its descendants go with it. Throws `DatabaseError`.
    void deletePrimitive(const QUuid &id);

private:
    // Where the database stands: a commit by another connection moves SQLite's data version, a change of
    // rows through this one its count of changed rows, a change of the tables the schema version.
    struct Version
    {
        qint64 dataVersion = 0;
        qint64 totalChanges = 0;
        qint64 schemaVersion = 0;
        friend bool operator==(const Version &, const Version &) = default;
    };
    static Version versionOf(SqliteConnection &connection);

    // The rows of ids as last looked up or written here, so a save of a large tree need not look each one
    // up again; an id known to have no row holds none. Trusted only while the database stands where it
    // stood then; touched only inside the queue's blocks.
    struct RowCache
    {
        std::optional<Version> version;
        QHash<QUuid, std::optional<PrimitiveRecord>> rows;
    };
    // The cache, emptied first when the database has moved since it was filled.
    RowCache &currentRowCache(SqliteConnection &connection);
    void forgetRows();

    // The connection, or else the failure that keeps it from being had.
    DatabaseQueue &connection() const;

    ConsoleLogger &m_logger;
    QString m_folder;
    QString m_path;
    std::chrono::milliseconds m_busyTimeout;
    std::optional<QDeadlineTimer> m_lockDeadline;
    std::unique_ptr<DatabaseQueue> m_dbQueue;
    std::optional<DatabaseError> m_openFailure;
    RowCache m_rowCache;
};
