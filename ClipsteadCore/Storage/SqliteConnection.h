#pragma once

#include "ClipsteadCore/Storage/SqliteStatement.h"

#include <QString>

struct sqlite3;

// One open SQLite database file. Not synchronised: `DatabaseQueue` serialises the callers.
class SqliteConnection
{
public:
    // Opens the file, creating it when missing, and checks that it is a database; throws `DatabaseError`.
    explicit SqliteConnection(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Runs statements that take no arguments (schema changes, pragmas, transaction control).
    void execute(const QString &sql);
    SqliteStatement prepare(const QString &sql) { return SqliteStatement(m_handle, sql); }
    // Rows changed, inserted or deleted by the last statement (an update counts the rows it matched).
    qint64 changes() const;

private:
    sqlite3 *m_handle = nullptr;
};
