#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

struct sqlite3;

// A failure of the database: SQLite's result code and message, the statement that failed and the system's error
// number behind it when known.
class DatabaseError : public ClipsteadError
{
public:
    DatabaseError(int code, QString message, QString sql = {}, int systemError = 0);
    // The failure of a call on `connection` that returned `code`, taken at once after the call, whose `errno` the
    // caller cleared before it: SQLite keeps the system's error number of only some failures (not of a write into
    // its log that a commit found refused), and `errno` still holds it then.
    static DatabaseError ofCall(sqlite3 *connection, int code, QString message, QString sql = {});

    int code() const { return m_code; }
    const QString &message() const { return m_message; }
    const QString &sql() const { return m_sql; }
    // Whether another connection held the lock the statement needed for longer than the connection waits.
    bool isBusy() const;
    // Whether the file is damaged or no database at all: no passing fault, which trying again would mend.
    bool isDamage() const;
    // Whether a write found no room: the disk is full, or the file may grow no further. SQLite calls a write the
    // limit of a file's size refuses outright an I/O error.
    bool isForWantOfRoom() const;
    QString description() const override;

private:
    int m_code;
    QString m_message;
    QString m_sql;
    int m_systemError;
};
