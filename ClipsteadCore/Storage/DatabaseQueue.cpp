#include "ClipsteadCore/Storage/DatabaseQueue.h"

#include "ClipsteadCore/Storage/DatabaseError.h"

#include <sqlite3.h>

DatabaseQueue::DatabaseQueue(const QString &path, std::chrono::milliseconds busyTimeout,
                             std::optional<QDeadlineTimer> lockDeadline)
    : m_path(path)
    , m_connection(path, busyTimeout, lockDeadline)
{
    // SQLite leaves foreign keys off on every new connection; cascading deletes depend on them.
    m_connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    // The tree is saved item by item, each in its own transaction. With a write-ahead log a commit costs no
    // flush to disk (only checkpoints do), which keeps a save of a large project close to the cost of
    // writing its property files; a crash of the application still loses no committed transaction.
    m_connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    m_connection.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

void DatabaseQueue::waitForLocksUntil(std::optional<QDeadlineTimer> deadline)
{
    inDatabase([deadline](SqliteConnection &connection) { connection.waitForLocksUntil(deadline); });
}

void DatabaseQueue::refuseChangesSince(qint64 changesBefore) const
{
    if (m_connection.totalChanges() != changesBefore)
        throw DatabaseError(SQLITE_READONLY, QStringLiteral("A read changed the database."));
}
