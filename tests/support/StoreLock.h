#pragma once

#include "ClipsteadCore/Storage/SqliteConnection.h"

#include <QString>

// Another program's hold of a whole SQLite database (exclusive locking, an exclusive transaction): no other
// connection may even read it until it lets go, at the latest when it ends. Take it while no other connection
// has the file open.
class StoreLock
{
public:
    explicit StoreLock(const QString &path);
    ~StoreLock();
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

    // Lets go of the database; from another thread too, while this one does not touch the lock.
    void letGo();

private:
    SqliteConnection m_connection;
    bool m_held = true;
};
