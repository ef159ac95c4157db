#include "ClipsteadCore/Storage/DatabaseError.h"

DatabaseError::DatabaseError(int code, QString message, QString sql)
    : m_code(code)
    , m_message(std::move(message))
    , m_sql(std::move(sql))
{
}

QString DatabaseError::description() const
{
    QString text = QStringLiteral("SQLite error %1: %2").arg(m_code).arg(m_message);
    if (!m_sql.isEmpty())
        text += QStringLiteral(" - while executing `%1`").arg(m_sql);
    return text;
}
