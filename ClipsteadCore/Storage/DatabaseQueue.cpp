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
    // Before the first write (the journal mode below, migrations, the version started): a read of the rows
    // never touches an index or a table it does not ask for, so damage there would pass for a sound store
    // and surface only as saves that fail, or as saves that write every row again beside its old one.
    checkWholeFile();
    // The tree is saved item by item, each in its own transaction. With a write-ahead log a commit costs no
    // flush to disk (only checkpoints do), which keeps a save of a large project close to the cost of
    // writing its property files; a crash of the application still loses no committed transaction.
    m_connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    m_connection.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

void DatabaseQueue::checkWholeFile()
{
    // Each index is also compared with its table, key by key: an index whose key no longer matches its row
    // passes every check of the pages' structure, and a save that looks a row up through it finds none and
    // inserts the row a second time. Stops at the first fault, which names the page or the row: enough to
    // refuse the file, and quick on a damaged one.
    const QString check = QStringLiteral("PRAGMA integrity_check(1)");
    SqliteStatement statement = m_connection.prepare(check);
    const QString verdict = statement.step() ? statement.text(0) : QString();
    if (verdict != u"ok")
        throw DatabaseError(SQLITE_CORRUPT, QStringLiteral("database disk image is malformed: ") + verdict.simplified(),
                            check);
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
