/*
 * Wraps BEGIN and COMMIT in an object whose destructor rolls back whenever commit() has not
 * finished. It uses statements cached on the connection, so repeated transactions parse nothing
 * anew.
 */
#include "ClipsteadCore/Storage/SqliteTransaction.h"

#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/SqliteConnection.h"

SqliteTransaction::SqliteTransaction(SqliteConnection &connection, Kind kind)
    : m_connection(connection)
{
    m_connection
        .prepareCached(kind == Kind::immediate ? QStringLiteral("BEGIN IMMEDIATE TRANSACTION")
                                               : QStringLiteral("BEGIN DEFERRED TRANSACTION"))
        .run();
}

SqliteTransaction::~SqliteTransaction()
{
    if (!m_open)
        return;
    try {
        m_connection.prepareCached(QStringLiteral("ROLLBACK TRANSACTION")).run();
    } catch (const DatabaseError &) {
        // SQLite may already have rolled back on its own after the error that brought us here.
    }
}

void SqliteTransaction::commit()
{
    m_connection.prepareCached(QStringLiteral("COMMIT TRANSACTION")).run();
    // Cleared only after COMMIT succeeds, so a failed commit still leaves the rollback to the
    // destructor.
    m_open = false;
}
