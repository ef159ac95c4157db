#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

class DatabaseError;
struct sqlite3;
struct sqlite3_stmt;

// One prepared statement. Arguments are bound by position (from 1); `step()` runs it one row at a time.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *connection, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    void bind(int index, const QString &text);
    void bind(int index, qint64 number);
    void bindBlob(int index, const QByteArray &bytes);
    // A UUID is stored as the blob of its 16 bytes in order.
    void bind(int index, const QUuid &id);
    void bind(int index, const std::optional<QUuid> &id);
    void bindNull(int index);

    // Runs the statement to its next row: true while there is a row to read, false when it is done. A
    // failure is thrown with the statement reset, ready to run again.
    bool step();
    // Runs the statement to its end.
    void run();
    // Makes the statement ready to run again; the bound arguments stay until they are bound anew.
    void reset();

    // The position of the result column `name`; throws when the result has no such column.
    int columnIndex(QLatin1StringView name) const;
    bool isNull(int column) const;
    QString text(int column) const;
    qint64 integer(int column) const;
    // Accepts the 16-byte blob and the text form of a UUID; throws for anything else.
    QUuid uuid(int column) const;
    std::optional<QUuid> optionalUuid(int column) const;

private:
    DatabaseError errorOf(int code) const;
    [[noreturn]] void fail(int code) const;
    // Where the bytes bound to parameter `index` are kept, so SQLite can use them without a copy of its own.
    QByteArray &keptBytes(int index);

    sqlite3 *m_connection;
    sqlite3_stmt *m_statement = nullptr;
    std::vector<QByteArray> m_keptBytes;
};
