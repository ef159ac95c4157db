#include "ClipsteadCore/Storage/DatabaseError.h"

#include "ClipsteadCore/Foundation/WriteFailure.h"

#include <sqlite3.h>

#include <cerrno>

DatabaseError::DatabaseError(int code, QString message, QString sql, int systemError)
    : m_code(code)
    , m_message(std::move(message))
    , m_sql(std::move(sql))
    , m_systemError(systemError)
{
}

DatabaseError DatabaseError::ofCall(sqlite3 *connection, int code, QString message, QString sql)
{
    const int callError = errno;
    const int keptError = sqlite3_system_errno(connection);
    return DatabaseError(code, std::move(message), std::move(sql), keptError != 0 ? keptError : callError);
}

bool DatabaseError::isBusy() const
{
    // Extended codes keep the primary one in their low byte.
    return (m_code & 0xff) == SQLITE_BUSY;
}

bool DatabaseError::isDamage() const
{
    const int primaryCode = m_code & 0xff;
    return primaryCode == SQLITE_CORRUPT || primaryCode == SQLITE_NOTADB;
}

bool DatabaseError::isForWantOfRoom() const
{
    const int primaryCode = m_code & 0xff;
    return primaryCode == SQLITE_FULL || (primaryCode == SQLITE_IOERR && WriteFailure::isForWantOfRoom(m_systemError));
}

QString DatabaseError::description() const
{
    QString text = QStringLiteral("SQLite error %1: %2").arg(m_code).arg(m_message);
    if (!m_sql.isEmpty())
        text += QStringLiteral(" - while executing `%1`").arg(m_sql);
    return text;
}
