#include "ClipsteadCore/Storage/DatabaseManager.h"

#include "ClipsteadCore/Foundation/BuildInfo.h"
#include "ClipsteadCore/Foundation/Edition.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Storage/AppVersion.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

QString textOr(const char *text, const char *fallback)
{
    const QString value = QString::fromUtf8(text);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

}

DatabaseManager::DatabaseManager(const QString &folder, ConsoleLogger &logger, std::chrono::milliseconds busyTimeout,
                                 std::optional<QDeadlineTimer> lockDeadline)
    : m_logger(logger)
    , m_folder(folder)
    , m_path(QDir(folder).filePath(QString::fromLatin1(fileName)))
    , m_busyTimeout(busyTimeout)
    , m_lockDeadline(lockDeadline)
{
    open();
}

DatabaseManager &DatabaseManager::shared()
{
    // Destroyed at exit, closing the connection.
    static DatabaseManager manager(standardFolder(), ConsoleLogger::shared(), SqliteConnection::defaultBusyTimeout,
                                   QDeadlineTimer(startLockWait));
    return manager;
}

bool DatabaseManager::open()
{
    if (m_dbQueue)
        return true;
    forgetRows();
    try {
        if (!QFileInfo::exists(m_folder) && !QDir().mkpath(m_folder))
            throw DatabaseError(SQLITE_CANTOPEN, QStringLiteral("The folder “%1” could not be created.").arg(m_folder));
        m_logger.info(QStringLiteral("🗄️ Connected to database at: ") + m_path);
        auto queue = std::make_unique<DatabaseQueue>(m_path, m_busyTimeout, m_lockDeadline);
        // A schema left halfway is no store to work in: what the user then did would be refused row by row.
        queue->inDatabase([](SqliteConnection &connection) { schemaMigrator().migrate(connection); });
        m_dbQueue = std::move(queue);
        m_openFailure.reset();
    } catch (const DatabaseError &error) {
        m_logger.error(QStringLiteral("❌ Database error: ") + error.description());
        m_openFailure = error;
    }
    return m_dbQueue != nullptr;
}

void DatabaseManager::close(std::optional<DatabaseError> reason)
{
    m_dbQueue.reset();
    forgetRows();
    m_openFailure =
        reason.value_or(DatabaseError(SQLITE_MISUSE, QStringLiteral("The database “%1” was closed.").arg(m_path)));
}

DatabaseQueue &DatabaseManager::connection() const
{
    if (!m_dbQueue)
        throw *m_openFailure;
    return *m_dbQueue;
}

QString DatabaseManager::explain(const DatabaseError &failure) const
{
    if (failure.isForWantOfRoom())
        return explainFullDisk();
    switch (failure.code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Another program holds “%1” locked.").arg(m_path);
    case SQLITE_NOTADB:
        return QStringLiteral("“%1” is not a database: the file holds other bytes.").arg(m_path);
    case SQLITE_CORRUPT:
        return QStringLiteral("“%1” is damaged.").arg(m_path);
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("“%1” cannot be opened for writing: the folder “%2” is not writable, or the path names "
                              "no file that can be written.")
            .arg(m_path, m_folder);
    case SQLITE_IOERR:
        return QStringLiteral("“%1” cannot be read or written: the disk reports an error.").arg(m_path);
    default:
        return QStringLiteral("“%1” cannot be used.").arg(m_path);
    }
}

QString DatabaseManager::explainFullDisk() const
{
    return QStringLiteral("The disk that holds “%1” is full.").arg(m_path);
}

void DatabaseManager::waitForLocksUntil(std::optional<QDeadlineTimer> deadline)
{
    m_lockDeadline = deadline;
    if (m_dbQueue)
        m_dbQueue->waitForLocksUntil(deadline);
}

QString DatabaseManager::standardFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + Edition::dataFolderName();
}

SqliteMigrator DatabaseManager::schemaMigrator()
{
    SqliteMigrator migrator;
    migrator.registerMigration(QStringLiteral("v1_initial_schema"), [](SqliteConnection &connection) {
        connection.execute(QStringLiteral("CREATE TABLE appVersion (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                          "version TEXT NOT NULL, build TEXT NOT NULL, createdAt DATETIME NOT NULL)"));
    });
    migrator.registerMigration(QStringLiteral("v2_create_primitives"), [](SqliteConnection &connection) {
        connection.execute(QStringLiteral(
            "CREATE TABLE primitives (id TEXT PRIMARY KEY, type TEXT NOT NULL, "
            "parentId TEXT REFERENCES primitives(id) ON DELETE CASCADE, name TEXT NOT NULL, "
            "description TEXT NOT NULL, tags TEXT NOT NULL, sortOrder INTEGER NOT NULL)"));
    });
    migrator.registerMigration(QStringLiteral("v3_add_status_to_primitives"), [](SqliteConnection &connection) {
        connection.execute(
            QStringLiteral("ALTER TABLE primitives ADD COLUMN status TEXT NOT NULL DEFAULT 'Pending'"));
    });
    return migrator;
}

void DatabaseManager::checkAppVersion()
{
    checkAppVersion(textOr(BuildInfo::version, "1.0.0"), textOr(BuildInfo::buildNumber, "1"));
}

void DatabaseManager::checkAppVersion(const QString &version, const QString &build)
{
    if (!m_dbQueue)
        return;
    try {
        m_dbQueue->write([&](SqliteConnection &connection) {
            std::optional<AppVersion> last;
            {
                SqliteStatement select = connection.prepare(QStringLiteral("SELECT * FROM appVersion ORDER BY id DESC LIMIT 1"));
                if (select.step())
                    last = AppVersion::fromRow(select);
            }
            if (last && last->version == version && last->build == build) {
                m_logger.info(QStringLiteral("✅ Version match: Running %1 (Build %2).").arg(version, build));
                return;
            }
            SqliteStatement insert =
                connection.prepare(QStringLiteral("INSERT INTO appVersion (version, build, createdAt) VALUES (?, ?, ?)"));
            insert.bind(1, version);
            insert.bind(2, build);
            insert.bind(3, AppVersion::dateText(QDateTime::currentDateTimeUtc()));
            insert.run();
            if (!last) {
                m_logger.info(
                    QStringLiteral("✨ First run detected: Initializing with version %1 (Build %2).").arg(version, build));
            } else {
                m_logger.info(QStringLiteral("🚀 Update detected: Current version is %1 (%2). Last was %3 (%4).")
                                  .arg(version, build, last->version, last->build));
            }
        });
    } catch (const DatabaseError &error) {
        m_logger.error(QStringLiteral("Failed to verify version: ") + error.description());
    }
}

void DatabaseManager::savePrimitive(const PrimitiveRecord &record)
{
    savePrimitives([&record](const RowSaver &save) { save(record); });
}

void DatabaseManager::savePrimitives(const std::function<void(const RowSaver &)> &walk)
{
    if (!m_dbQueue)
        m_logger.error(QStringLiteral("❌ DatabaseManager: dbQueue is nil"));
    connection().inDatabase([this, &walk](SqliteConnection &connection) {
        std::optional<SqliteTransaction> transaction;
        SqliteStatement *upsert = nullptr;
        std::exception_ptr failure;
        try {
            walk([&](const PrimitiveRecord &record) {
                if (!transaction) {
                    transaction.emplace(connection, SqliteTransaction::Kind::immediate);
                    // Rows known from before another connection's commit are dropped before any is added.
                    currentRowCache(connection);
                    upsert = &connection.prepareCached(QStringLiteral(
                        "INSERT INTO primitives (id, type, parentId, name, description, tags, sortOrder, status) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (id) DO UPDATE SET type = ?2, "
                        "parentId = ?3, name = ?4, description = ?5, tags = ?6, sortOrder = ?7, status = ?8"));
                }
                upsert->reset();
                upsert->bind(1, record.id);
                upsert->bind(2, record.type);
                upsert->bind(3, record.parentId);
                upsert->bind(4, record.name);
                upsert->bind(5, record.description);
                upsert->bind(6, record.tags);
                upsert->bind(7, record.sortOrder);
                upsert->bind(8, record.status);
                upsert->run();
                m_rowCache.rows.insert(record.id, record);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        if (upsert)
            upsert->reset();
        if (transaction && connection.isInTransaction()) {
            try {
                // Noted while no other connection can write: our own commit leaves the version as it is, and
                // a commit of another connection in the moment after ours moves it, so the cache is dropped.
                m_rowCache.version = versionOf(connection);
                transaction->commit();
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure) {
            // The cache may hold rows that SQLite rolled back.
            forgetRows();
            std::rethrow_exception(failure);
        }
    });
}

QList<PrimitiveRecord> DatabaseManager::fetchAllPrimitives()
{
    return connection().read([](SqliteConnection &connection) {
        QList<PrimitiveRecord> records;
        SqliteStatement select = connection.prepare(QStringLiteral("SELECT * FROM primitives"));
        const PrimitiveRecord::Columns columns(select);
        while (select.step())
            records.append(PrimitiveRecord::fromRow(select, columns));
        return records;
    });
}

QHash<QUuid, PrimitiveRecord> DatabaseManager::fetchPrimitives(const QList<QUuid> &ids)
{
    return connection().read([this, &ids](SqliteConnection &connection) {
        RowCache &cache = currentRowCache(connection);
        QList<QUuid> unknown;
        for (const QUuid &id : ids) {
            if (!cache.rows.contains(id))
                unknown.append(id);
        }
        // Looked up many at a time: a first save of a large project asks for as many rows as it has items.
        constexpr int idsPerLookUp = 64;
        static const QString lookUp = [] {
            QStringList places;
            for (int place = 1; place <= idsPerLookUp; ++place)
                places << QStringLiteral("?%1").arg(place);
            return QStringLiteral("SELECT * FROM primitives WHERE id IN (%1)").arg(places.join(QStringLiteral(", ")));
        }();
        for (qsizetype from = 0; from < unknown.size(); from += idsPerLookUp) {
            SqliteStatement &select = connection.prepareCached(lookUp);
            const qsizetype to = std::min(unknown.size(), from + idsPerLookUp);
            // A short last group repeats its last id in the places left.
            for (int place = 0; place < idsPerLookUp; ++place)
                select.bind(place + 1, unknown.at(std::min(from + place, to - 1)));
            for (qsizetype i = from; i < to; ++i)
                cache.rows.insert(unknown.at(i), std::nullopt);
            const PrimitiveRecord::Columns columns(select);
            while (select.step()) {
                PrimitiveRecord row = PrimitiveRecord::fromRow(select, columns);
                cache.rows.insert(row.id, std::move(row));
            }
            select.reset();
        }
        QHash<QUuid, PrimitiveRecord> records;
        records.reserve(ids.size());
        for (const QUuid &id : ids) {
            if (const auto known = cache.rows.constFind(id); known != cache.rows.constEnd() && *known)
                records.insert(id, **known);
        }
        return records;
    });
}

void DatabaseManager::deletePrimitive(const QUuid &id)
{
    connection().write([this, &id](SqliteConnection &connection) {
        // The descendants go with the row, so which cached rows are gone is not known here.
        forgetRows();
        SqliteStatement &remove = connection.prepareCached(QStringLiteral("DELETE FROM primitives WHERE id = ?"));
        remove.bind(1, id);
        remove.run();
    });
}

DatabaseManager::Version DatabaseManager::versionOf(SqliteConnection &connection)
{
    const auto pragma = [&connection](const QString &sql) {
        SqliteStatement &statement = connection.prepareCached(sql);
        const qint64 value = statement.step() ? statement.integer(0) : -1;
        statement.reset();
        return value;
    };
    return Version{pragma(QStringLiteral("PRAGMA data_version")), connection.totalChanges(),
                   pragma(QStringLiteral("PRAGMA schema_version"))};
}

DatabaseManager::RowCache &DatabaseManager::currentRowCache(SqliteConnection &connection)
{
    const Version now = versionOf(connection);
    if (m_rowCache.version != now) {
        forgetRows();
        m_rowCache.version = now;
    }
    return m_rowCache;
}

void DatabaseManager::forgetRows()
{
    m_rowCache = RowCache{};
}
