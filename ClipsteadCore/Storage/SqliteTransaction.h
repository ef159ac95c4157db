#pragma once

class SqliteConnection;

// A transaction that is rolled back unless `commit()` is reached, so a thrown error leaves nothing behind.
class SqliteTransaction
{
public:
    enum class Kind { deferred, immediate };

    SqliteTransaction(SqliteConnection &connection, Kind kind);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;

    void commit();

private:
    SqliteConnection &m_connection;
    bool m_open = true;
};
