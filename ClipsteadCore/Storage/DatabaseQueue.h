#pragma once

#include "ClipsteadCore/Storage/SqliteConnection.h"
#include "ClipsteadCore/Storage/SqliteTransaction.h"

#include <QString>

#include <chrono>
#include <mutex>
#include <type_traits>

// The one serialised connection to a database file: every block runs alone, and its caller waits for it.
// Foreign keys are enforced from the moment the file is opened.
class DatabaseQueue
{
public:
    // Opens the file (created when missing) and checks all of it, every table and index; throws `DatabaseError`,
    // a damaged file with SQLite's code for one, having written nothing into it. `busyTimeout` and
    // `lockDeadline` are as for `SqliteConnection`.
    explicit DatabaseQueue(const QString &path,
                           std::chrono::milliseconds busyTimeout = SqliteConnection::defaultBusyTimeout,
                           std::optional<QDeadlineTimer> lockDeadline = std::nullopt);

    const QString &path() const { return m_path; }

    // Runs `block(SqliteConnection &)` in a transaction that may only read: one that changed a row throws
    // `DatabaseError` and is rolled back. Checked afterwards, because switching SQLite's "query_only" on and
    // off makes it parse every kept statement anew.
    template<typename Block>
    auto read(Block &&block)
    {
        std::lock_guard lock(m_mutex);
        SqliteTransaction transaction(m_connection, SqliteTransaction::Kind::deferred);
        const qint64 changesBefore = m_connection.totalChanges();
        return finish(transaction, [this, &block, changesBefore](SqliteConnection &connection) {
            if constexpr (std::is_void_v<decltype(block(connection))>) {
                block(connection);
                refuseChangesSince(changesBefore);
            } else {
                auto result = block(connection);
                refuseChangesSince(changesBefore);
                return result;
            }
        });
    }

    // Runs `block(SqliteConnection &)` in one transaction: committed when it returns, rolled back when it throws.
    template<typename Block>
    auto write(Block &&block)
    {
        std::lock_guard lock(m_mutex);
        SqliteTransaction transaction(m_connection, SqliteTransaction::Kind::immediate);
        return finish(transaction, std::forward<Block>(block));
    }

    // How long statements wait for another connection's lock, as for `SqliteConnection`.
    void waitForLocksUntil(std::optional<QDeadlineTimer> deadline);

    // Runs `block(SqliteConnection &)` outside any transaction, for work that manages its own (migrations).
    template<typename Block>
    auto inDatabase(Block &&block)
    {
        std::lock_guard lock(m_mutex);
        return block(m_connection);
    }

private:
    void checkWholeFile();
    void refuseChangesSince(qint64 changesBefore) const;

    template<typename Block>
    auto finish(SqliteTransaction &transaction, Block &&block)
    {
        if constexpr (std::is_void_v<decltype(block(m_connection))>) {
            block(m_connection);
            transaction.commit();
        } else {
            auto result = block(m_connection);
            transaction.commit();
            return result;
        }
    }

    QString m_path;
    std::mutex m_mutex;
    SqliteConnection m_connection;
};
