#include "ClipsteadCore/Storage/SqliteStatement.h"

#include "ClipsteadCore/Storage/DatabaseError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>

SqliteStatement::SqliteStatement(sqlite3 *connection, const QString &sql)
    : m_connection(connection)
{
    const QByteArray utf8 = sql.toUtf8();
    errno = 0;
    const int code = sqlite3_prepare_v2(connection, utf8.constData(), int(utf8.size()), &m_statement, nullptr);
    if (code != SQLITE_OK)
        fail(code);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

DatabaseError SqliteStatement::errorOf(int code) const
{
    const char *sql = m_statement ? sqlite3_sql(m_statement) : nullptr;
    return DatabaseError::ofCall(m_connection, code, QString::fromUtf8(sqlite3_errmsg(m_connection)),
                                 sql ? QString::fromUtf8(sql) : QString());
}

void SqliteStatement::fail(int code) const
{
    throw errorOf(code);
}

QByteArray &SqliteStatement::keptBytes(int index)
{
    if (index >= int(m_keptBytes.size()))
        m_keptBytes.resize(size_t(std::max(index + 1, sqlite3_bind_parameter_count(m_statement) + 1)));
    return m_keptBytes[size_t(index)];
}

void SqliteStatement::bind(int index, const QString &text)
{
    QByteArray &utf8 = keptBytes(index);
    utf8 = text.toUtf8();
    if (const int code = sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                             SQLITE_STATIC, SQLITE_UTF8);
        code != SQLITE_OK)
        fail(code);
}

void SqliteStatement::bind(int index, qint64 number)
{
    if (const int code = sqlite3_bind_int64(m_statement, index, number); code != SQLITE_OK)
        fail(code);
}

void SqliteStatement::bindBlob(int index, const QByteArray &bytes)
{
    // An empty blob is still a blob, not NULL: SQLite needs a non-null pointer to tell them apart.
    static const char empty = 0;
    QByteArray &kept = keptBytes(index);
    kept = bytes;
    const char *data = kept.isEmpty() ? &empty : kept.constData();
    if (const int code = sqlite3_bind_blob64(m_statement, index, data, sqlite3_uint64(kept.size()), SQLITE_STATIC);
        code != SQLITE_OK)
        fail(code);
}

void SqliteStatement::bind(int index, const QUuid &id)
{
    bindBlob(index, id.toRfc4122());
}

void SqliteStatement::bind(int index, const std::optional<QUuid> &id)
{
    if (id)
        bind(index, *id);
    else
        bindNull(index);
}

void SqliteStatement::bindNull(int index)
{
    if (const int code = sqlite3_bind_null(m_statement, index); code != SQLITE_OK)
        fail(code);
}

bool SqliteStatement::step()
{
    errno = 0;
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // A statement that stopped mid-run keeps its hold on the database (a failed BEGIN its read of it), and
    // every later commit on the connection fails while it lasts: it is reset before anyone can reuse it.
    const DatabaseError error = errorOf(code);
    sqlite3_reset(m_statement);
    throw error;
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    // The code repeats the last step's failure, which that step has already reported.
    sqlite3_reset(m_statement);
}

int SqliteStatement::columnIndex(QLatin1StringView name) const
{
    // Rows are read column by column by name: scanning the few names SQLite holds costs less than making
    // and hashing a text for every column of every row.
    const int count = sqlite3_column_count(m_statement);
    for (int column = 0; column < count; ++column) { // the first of equal names wins
        if (QLatin1StringView(sqlite3_column_name(m_statement, column)) == name)
            return column;
    }
    throw DatabaseError(SQLITE_ERROR, QStringLiteral("no such column in the result: %1").arg(name),
                        QString::fromUtf8(sqlite3_sql(m_statement)));
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString SqliteStatement::text(int column) const
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QUuid SqliteStatement::uuid(int column) const
{
    if (sqlite3_column_type(m_statement, column) == SQLITE_BLOB) {
        const int size = sqlite3_column_bytes(m_statement, column);
        if (size == 16) {
            const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
            return QUuid::fromRfc4122(QByteArrayView(bytes, size));
        }
    } else if (sqlite3_column_type(m_statement, column) == SQLITE_TEXT) {
        const QString idText = text(column);
        const QUuid id = QUuid::fromString(idText);
        if (!id.isNull() || idText == QUuid().toString(QUuid::WithoutBraces))
            return id;
    }
    throw DatabaseError(SQLITE_MISMATCH,
                        QStringLiteral("could not read a UUID from column %1")
                            .arg(QString::fromUtf8(sqlite3_column_name(m_statement, column))),
                        QString::fromUtf8(sqlite3_sql(m_statement)));
}

std::optional<QUuid> SqliteStatement::optionalUuid(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return uuid(column);
}
