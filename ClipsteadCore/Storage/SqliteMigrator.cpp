/*
 * Brings a database's schema forward by running the registered migrations that have no bookkeeping
 * row yet. migrate() reads the applied identifiers once, then hands each missing entry to apply().
 * apply() runs it in an immediate transaction with foreign keys off, rejects any violation it
 * leaves, and records its identifier before committing.
 */
#include "ClipsteadCore/Storage/SqliteMigrator.h"

#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/SqliteConnection.h"
#include "ClipsteadCore/Storage/SqliteTransaction.h"

#include <sqlite3.h>

namespace {

QString table()
{
    return QString::fromLatin1(SqliteMigrator::bookkeepingTable);
}

}

void SqliteMigrator::registerMigration(const QString &identifier, Migration migration)
{
    m_migrations.append({identifier, std::move(migration)});
}

QStringList SqliteMigrator::appliedIdentifiers(SqliteConnection &connection)
{
    connection.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (identifier TEXT NOT NULL PRIMARY KEY)").arg(table()));
    SqliteStatement select = connection.prepare(QStringLiteral("SELECT identifier FROM %1 ORDER BY rowid").arg(table()));
    QStringList identifiers;
    while (select.step())
        identifiers << select.text(0);
    return identifiers;
}

void SqliteMigrator::migrate(SqliteConnection &connection, const QString &lastIdentifier) const
{
    // Read only once, so an identifier registered twice and not yet applied runs twice, and the
    // second bookkeeping insert then fails on the primary key.
    const QStringList applied = appliedIdentifiers(connection);
    for (const Entry &entry : m_migrations) {
        if (!applied.contains(entry.identifier))
            apply(connection, entry);
        // Checked after apply, so the named migration is itself applied; a name that matches no
        // entry applies them all.
        if (entry.identifier == lastIdentifier)
            break;
    }
}

void SqliteMigrator::apply(SqliteConnection &connection, const Entry &entry) const
{
    // The pragma has no effect inside a transaction, so it brackets the transaction, on every path out.
    connection.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
    // Declared before the transaction, so it is destroyed after it: enforcement comes back only
    // once the rollback or commit has ended the transaction. Its errors are swallowed because the
    // destructor may run during unwinding.
    struct Enforce
    {
        SqliteConnection &connection;
        ~Enforce()
        {
            try {
                connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
            } catch (...) {
            }
        }
    } enforceAfterwards{connection};

    SqliteTransaction transaction(connection, SqliteTransaction::Kind::immediate);
    entry.migration(connection);

    {
        SqliteStatement check = connection.prepare(QStringLiteral("PRAGMA foreign_key_check"));
        if (check.step()) {
            throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                                QStringLiteral("FOREIGN KEY constraint violation in table %1 after migration %2")
                                    .arg(check.text(0), entry.identifier));
        }
    }

    SqliteStatement record = connection.prepare(QStringLiteral("INSERT INTO %1 (identifier) VALUES (?)").arg(table()));
    record.bind(1, entry.identifier);
    record.run();
    transaction.commit();
}
