#include "ClipsteadCore/Storage/SqliteConnection.h"

#include "ClipsteadCore/Storage/DatabaseError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <thread>

SqliteConnection::SqliteConnection(const QString &path, std::chrono::milliseconds busyTimeout,
                                   std::optional<QDeadlineTimer> lockDeadline)
    : m_busyTimeout(busyTimeout)
    , m_lockDeadline(lockDeadline)
{
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &m_handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        const QString message = m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle))
                                         : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close(m_handle);
        throw DatabaseError(code, message);
    }
    // Another process that writes the file (the other edition, a user's sqlite3) holds its lock for a moment:
    // that is waited out, not failed at once.
    sqlite3_busy_handler(m_handle, &SqliteConnection::waitForLock, this);
    try {
        // Opening is lazy: only a first read shows a file that is no database at all.
        execute(QStringLiteral("SELECT * FROM sqlite_master LIMIT 1"));
        // SQLite opens a file it may not write read-only, without a word; every save would then fail.
        if (sqlite3_db_readonly(m_handle, "main") == 1)
            throw DatabaseError(SQLITE_READONLY, QStringLiteral("the file or its folder cannot be written"));
    } catch (...) {
        sqlite3_close(m_handle);
        throw;
    }
}

SqliteConnection::~SqliteConnection()
{
    // A statement left unfinalised keeps the file open.
    m_cachedStatements.clear();
    sqlite3_close(m_handle);
}

SqliteStatement &SqliteConnection::prepareCached(const QString &sql)
{
    std::unique_ptr<SqliteStatement> &statement = m_cachedStatements[sql];
    if (!statement)
        statement = std::make_unique<SqliteStatement>(m_handle, sql);
    else
        statement->reset();
    return *statement;
}

void SqliteConnection::execute(const QString &sql)
{
    char *message = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    errno = 0;
    const int code = sqlite3_exec(m_handle, utf8.constData(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        DatabaseError error =
            DatabaseError::ofCall(m_handle, code, QString::fromUtf8(message ? message : sqlite3_errmsg(m_handle)), sql);
        sqlite3_free(message);
        throw error;
    }
}

int SqliteConnection::waitForLock(void *connection, int attempt)
{
    using namespace std::chrono;
    auto &self = *static_cast<SqliteConnection *>(connection);
    if (attempt == 0)
        self.m_lockRefusedFor.start();
    const milliseconds left = self.m_lockDeadline
        ? ceil<milliseconds>(self.m_lockDeadline->remainingTimeAsDuration())
        : self.m_busyTimeout - milliseconds(self.m_lockRefusedFor.elapsed());
    if (left <= milliseconds::zero())
        return 0;
    // Short pauses first, as most locks are let go within a few milliseconds; then a steady pace.
    static constexpr milliseconds pauses[] = {1ms, 2ms, 5ms, 10ms, 15ms, 20ms};
    const milliseconds pause = attempt < int(std::size(pauses)) ? pauses[attempt] : 25ms;
    std::this_thread::sleep_for(std::min(pause, left));
    return 1;
}

qint64 SqliteConnection::changes() const
{
    return sqlite3_changes64(m_handle);
}

qint64 SqliteConnection::totalChanges() const
{
    return sqlite3_total_changes64(m_handle);
}

bool SqliteConnection::isInTransaction() const
{
    return sqlite3_get_autocommit(m_handle) == 0;
}
