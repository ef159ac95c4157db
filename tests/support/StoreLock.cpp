#include "support/StoreLock.h"

StoreLock::StoreLock(const QString &path)
    : m_connection(path)
{
    m_connection.execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
    m_connection.execute(QStringLiteral("BEGIN EXCLUSIVE"));
}

StoreLock::~StoreLock()
{
    letGo();
}

void StoreLock::letGo()
{
    if (!m_held)
        return;
    m_held = false;
    m_connection.execute(QStringLiteral("COMMIT"));
    m_connection.execute(QStringLiteral("PRAGMA locking_mode = NORMAL"));
    // The exclusive lock stays until the next read under the normal mode.
    m_connection.execute(QStringLiteral("SELECT * FROM sqlite_master LIMIT 1"));
}
