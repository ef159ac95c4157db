#pragma once

#include "ClipsteadCore/Storage/SqliteStatement.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

struct sqlite3;

// One open SQLite database file. Not synchronised: `DatabaseQueue` serialises the callers.
class SqliteConnection
{
public:
    // How long a statement waits for another connection's lock on the file before it fails as busy. The
    // application's saves run on the window's thread, which must not freeze while another program holds a
    // write lock (a database browser with unsaved edits): they wait a moment, then fail and are tried again
    // later.
    static constexpr std::chrono::milliseconds defaultBusyTimeout{200};

    // Opens the file, creating it when missing, and checks that it is a database that can be written; throws
    // `DatabaseError`. A statement waits for another connection's lock as `waitForLocksUntil(lockDeadline)`
    // says, and `busyTimeout` without a deadline.
    explicit SqliteConnection(const QString &path, std::chrono::milliseconds busyTimeout = defaultBusyTimeout,
                              std::optional<QDeadlineTimer> lockDeadline = std::nullopt);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Runs statements that take no arguments (schema changes, pragmas, transaction control).
    void execute(const QString &sql);
    SqliteStatement prepare(const QString &sql) { return SqliteStatement(m_handle, sql); }
    // The statement of `sql`, parsed on its first use and kept for the life of the connection, reset and
    // ready to bind: for the statements run on every read and every save, whose parsing would cost more
    // than running them. Reset it after its last row; its arguments stay bound until bound anew.
    SqliteStatement &prepareCached(const QString &sql);
    // Rows changed, inserted or deleted by the last statement (an update counts the rows it matched).
    qint64 changes() const;
    // Rows changed, inserted or deleted by every statement since the connection was opened.
    qint64 totalChanges() const;
    // Whether a transaction is open: SQLite ends one by itself after some failures (a full disk, for one).
    bool isInTransaction() const;
    // With a deadline, a statement waits for another connection's lock as long as the deadline allows, and
    // not at all once it has passed: for the start and the quit, when no window has to answer meanwhile and
    // the whole of the work must keep within one bound. Without one, it waits the busy timeout.
    void waitForLocksUntil(std::optional<QDeadlineTimer> deadline) { m_lockDeadline = deadline; }
    // SQLite's own handle, for what this class leaves out (hooks, for one).
    sqlite3 *handle() const { return m_handle; }

private:
    // SQLite's busy handler: whether to try again, after a pause, on the `attempt`th refusal of one lock.
    static int waitForLock(void *connection, int attempt);

    sqlite3 *m_handle = nullptr;
    std::chrono::milliseconds m_busyTimeout;
    std::optional<QDeadlineTimer> m_lockDeadline;
    QElapsedTimer m_lockRefusedFor;
    std::map<QString, std::unique_ptr<SqliteStatement>> m_cachedStatements;
};
