#include "ClipsteadCore/Storage/DatabaseError.h"

#include <sqlite3.h>

DatabaseError::DatabaseError(int code, QString message, QString sql)
    : m_code(code)
    , m_message(std::move(message))
    , m_sql(std::move(sql))
{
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

QString DatabaseError::description() const
{
    QString text = QStringLiteral("SQLite error %1: %2").arg(m_code).arg(m_message);
    if (!m_sql.isEmpty())
        text += QStringLiteral(" - while executing `%1`").arg(m_sql);
    return text;
}
