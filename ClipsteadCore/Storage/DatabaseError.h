#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A failure of the database: SQLite's result code and message, and the statement that failed when known.
class DatabaseError : public ClipsteadError
{
public:
    DatabaseError(int code, QString message, QString sql = {});

    int code() const { return m_code; }
    const QString &message() const { return m_message; }
    const QString &sql() const { return m_sql; }
    // Whether another connection held the lock the statement needed for longer than the connection waits.
    bool isBusy() const;
    // Whether the file is damaged or no database at all: no passing fault, which trying again would mend.
    bool isDamage() const;
    QString description() const override;

private:
    int m_code;
    QString m_message;
    QString m_sql;
};
