#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class SqliteConnection;

// Brings a schema up to date through named migrations applied in registration order, each once. The applied
// names are kept in a bookkeeping table; a database is never erased, whatever schema it holds.
class SqliteMigrator
{
public:
    using Migration = std::function<void(SqliteConnection &)>;

    static constexpr auto bookkeepingTable = "clipstead_migrations";

    void registerMigration(const QString &identifier, Migration migration);

    // Applies each registered migration that has no bookkeeping row, stopping after `lastIdentifier` when
    // one is given. A migration runs in its own transaction together with its bookkeeping row, with
    // foreign-key enforcement off; it fails, and is rolled back, when it leaves a foreign-key violation.
    // The first failure is thrown and the migrations after it are not tried.
    void migrate(SqliteConnection &connection, const QString &lastIdentifier = {}) const;

    // The identifiers recorded as applied, in the order they were applied.
    static QStringList appliedIdentifiers(SqliteConnection &connection);

private:
    struct Entry
    {
        QString identifier;
        Migration migration;
    };
    void apply(SqliteConnection &connection, const Entry &entry) const;

    QList<Entry> m_migrations;
};
