#include "ClipsteadCore/Storage/SqliteTransaction.h"

#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/SqliteConnection.h"

SqliteTransaction::SqliteTransaction(SqliteConnection &connection, Kind kind)
    : m_connection(connection)
{
    m_connection.execute(kind == Kind::immediate ? QStringLiteral("BEGIN IMMEDIATE TRANSACTION")
                                                 : QStringLiteral("BEGIN DEFERRED TRANSACTION"));
}

SqliteTransaction::~SqliteTransaction()
{
    if (!m_open)
        return;
    try {
        m_connection.execute(QStringLiteral("ROLLBACK TRANSACTION"));
    } catch (const DatabaseError &) {
        // SQLite may already have rolled back on its own after the error that brought us here.
    }
}

void SqliteTransaction::commit()
{
    m_connection.execute(QStringLiteral("COMMIT TRANSACTION"));
    m_open = false;
}
