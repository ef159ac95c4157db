#pragma once

#include "ClipsteadCore/Storage/DatabaseQueue.h"
#include "ClipsteadCore/Storage/PrimitiveRecord.h"
#include "ClipsteadCore/Storage/SqliteMigrator.h"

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
// Creating the manager opens and migrates the file; a failure is logged and leaves it without a connection,
// and the application then runs without a database: saves log, fetches find nothing, the rest does nothing.
class DatabaseManager
{
public:
    static constexpr auto fileName = "db.sqlite";

    // Opens `folder`/db.sqlite, creating the folder when nothing exists there, and migrates the schema.
    // `busyTimeout` is how long a statement waits out another writer's lock before it fails.
    DatabaseManager(const QString &folder, ConsoleLogger &logger,
                    std::chrono::milliseconds busyTimeout = SqliteConnection::defaultBusyTimeout);

    // Over the edition's data folder; created on first use.
    static DatabaseManager &shared();
    static QString standardFolder();

    // The three migrations of the schema, in order.
    static SqliteMigrator schemaMigrator();

    // The connection; null when the folder or the file could not be opened.
    DatabaseQueue *dbQueue() const { return m_dbQueue.get(); }

    // How long a statement waits out another writer's lock before it fails: `busyTimeout` until set anew.
    std::chrono::milliseconds busyTimeout() const { return m_busyTimeout; }
    void setBusyTimeout(std::chrono::milliseconds timeout);

    // Records the running version and build when they differ from the last ones recorded, and logs a first
    // run, a match or an update. Logs a failure; never throws.
    void checkAppVersion();
    void checkAppVersion(const QString &version, const QString &build);

    // Updates the row with the record's id, or inserts it when there is none. Throws `DatabaseError`.
    void savePrimitive(const PrimitiveRecord &record);
    // Runs `walk`, which hands rows to the function it is given; each is saved as `savePrimitive()` saves
    // it, all in one transaction begun with the first. The transaction is committed when the walk ends,
    // whether it returns or throws, so the rows saved before a failure stay (unless SQLite itself rolled
    // them back); then the failure is thrown. Without a connection every row logs as `savePrimitive()` does.
    using RowSaver = std::function<void(const PrimitiveRecord &)>;
    void savePrimitives(const std::function<void(const RowSaver &)> &walk);
    // Every row, in the order of a plain table scan. Throws `DatabaseError`.
    QList<PrimitiveRecord> fetchAllPrimitives();
    // The rows of these ids (blob-encoded), by id; an id without such a row is absent. Empty without a
    // connection. Throws `DatabaseError`.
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

    ConsoleLogger &m_logger;
    std::chrono::milliseconds m_busyTimeout;
    std::unique_ptr<DatabaseQueue> m_dbQueue;
    RowCache m_rowCache;
};
