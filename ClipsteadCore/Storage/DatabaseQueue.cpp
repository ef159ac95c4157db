#include "ClipsteadCore/Storage/DatabaseQueue.h"

DatabaseQueue::DatabaseQueue(const QString &path)
    : m_path(path)
    , m_connection(path)
{
    // SQLite leaves foreign keys off on every new connection; cascading deletes depend on them.
    m_connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
}
