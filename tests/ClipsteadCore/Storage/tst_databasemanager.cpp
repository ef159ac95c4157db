/*
 * Tests DatabaseManager against a real SQLite file in a fresh temporary folder: schema creation
 * and migration, the recorded app versions, round trips of primitive rows, lock waits, and every
 * way opening can fail. Each test builds a DatabaseManager on folder() and captures its log
 * through LogCapture. It then inspects the file through separate SqliteConnection objects via
 * column() and execute(), so assertions see what was committed to disk rather than what the
 * manager reports. init() replaces the temporary directory before every test, so no test sees
 * another's database. Log checks use QTRY_COMPARE, which retries, so they still pass if a line is
 * written after the call that causes it.
 */
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "support/StoreLock.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Collects the messages a logger prints, without their time stamps ("INFO] message").
class LogCapture
{
public:
    // The sink drops the time stamp by the length of its pattern (14 characters) and then the one
    // trailing character. For example, "12:34:56.789 [INFO] ready" followed by that character is
    // stored as "INFO] ready". The lambda captures this, so the capture must outlive any manager
    // logging through it; every test declares it before its manager so it is destroyed last.
    ConsoleLogger logger{[this](const QByteArray &line) {
        lines << QString::fromUtf8(line).mid(QStringLiteral("HH:mm:ss.zzz [").size()).chopped(1);
    }};
    QStringList lines;
};

// The first column of every row of `sql`, as text.
QStringList column(const QString &databasePath, const QString &sql)
{
    // A fresh connection per call sees only what other connections have committed, not anything
    // pending inside the manager.
    SqliteConnection connection(databasePath);
    SqliteStatement select = connection.prepare(sql);
    QStringList values;
    while (select.step())
        values << (select.isNull(0) ? QStringLiteral("NULL") : select.text(0));
    return values;
}

// Runs one statement on its own short-lived connection, which closes at return, acting like a
// second program writing to the same file.
void execute(const QString &databasePath, const QString &sql)
{
    SqliteConnection connection(databasePath);
    connection.execute(sql);
}

// Builds a record in field order: id, type, parent, name, a description derived from the name, a
// fixed two-element tag array, sortOrder and status "Ready". Two records from equal arguments
// therefore compare equal.
PrimitiveRecord record(const QUuid &id, const QString &type, std::optional<QUuid> parent, qint64 sortOrder,
                       const QString &name = QStringLiteral("item"))
{
    return PrimitiveRecord{id, type, parent, name, QStringLiteral("about ") + name, QStringLiteral(R"(["a","b"])"),
                           sortOrder, QStringLiteral("Ready")};
}

// Joins the ids without braces, comma-separated, so a whole fetched list can be compared with one
// string.
QString idsOf(const QList<PrimitiveRecord> &records)
{
    QStringList ids;
    for (const PrimitiveRecord &each : records)
        ids << each.id.toString(QUuid::WithoutBraces);
    return ids.join(u',');
}

// The migrations the manager is expected to apply, in order; mid() prefixes of this list stand for
// partly migrated files.
const QStringList migrationIds = {QStringLiteral("v1_initial_schema"), QStringLiteral("v2_create_primitives"),
                                  QStringLiteral("v3_add_status_to_primitives")};

// rowid order is insertion order here, so the list shows the order in which migrations were
// recorded.
QString migrationsQuery()
{
    return QStringLiteral("SELECT identifier FROM %1 ORDER BY rowid").arg(QString::fromLatin1(SqliteMigrator::bookkeepingTable));
}

}

// Each slot runs against its own empty root from init(); the _data slots feed rows to the slot of
// the same name.
class TestDatabaseManager : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void firstLaunchCreatesTheDatabase();
    void laterLaunchesCompareVersions_data();
    void laterLaunchesCompareVersions();
    void olderSchemaGainsTheStatusColumn();
    void failedMigrationLeavesNoConnection();
    void migrationLeavingAForeignKeyViolationIsRolledBack();

    void rowsRoundTripWithBlobIds();
    void savingAgainUpdatesTheRow();
    void deletingAProjectCascades();
    void textIdsAreReadButNotMatchedOnDelete();
    void rowErrorsAreThrownAndRolledBack();
    void readsThatChangeARowAreRolledBack();
    void anotherWritersLockIsWaitedOutForAMomentOnly();
    void lookUpsSeeEveryChangeSinceTheLast_data();
    void lookUpsSeeEveryChangeSinceTheLast();

    void withoutConnection_data();
    void withoutConnection();
    void openingWaitsOutALockUntilItsDeadline_data();
    void openingWaitsOutALockUntilItsDeadline();

private:
    // Two levels below the root, so the manager has to create both "share" and the folder inside
    // it; withoutConnection blocks either level with a file.
    QString folder() const { return m_root.filePath(QStringLiteral("share/ClipsteadBasic")); }
    QString databasePath() const { return folder() + QStringLiteral("/db.sqlite"); }

    // Held by pointer so init() can replace it; the replaced QTemporaryDir removes its directory
    // when destroyed.
    std::unique_ptr<QTemporaryDir> m_rootHolder;
    QDir m_root;
};

// Runs before every test function and every data row, giving each one an empty root.
void TestDatabaseManager::init()
{
    m_rootHolder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_rootHolder->isValid());
    m_root = QDir(m_rootHolder->path());
}

void TestDatabaseManager::firstLaunchCreatesTheDatabase()
{
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    // A non-null queue means the open and all migrations succeeded.
    QVERIFY(manager.dbQueue());
    QVERIFY(QFileInfo(databasePath()).isFile());
    manager.checkAppVersion(QStringLiteral("1.0.0"), QStringLiteral("7"));

    // Exactly two lines: the connection line and the first-run line.
    QTRY_COMPARE(log.lines.size(), 2);
    QCOMPARE(log.lines, QStringList({QStringLiteral("INFO] 🗄️ Connected to database at: ") + databasePath(),
                                     QStringLiteral("INFO] ✨ First run detected: Initializing with version 1.0.0 (Build 7).")}));
    // All three migrations were recorded, in order, on a brand-new file.
    QCOMPARE(column(databasePath(), migrationsQuery()), migrationIds);
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN "
                                                   "('appVersion', 'primitives') ORDER BY name")),
             QStringList({"appVersion", "primitives"}));
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT version || '/' || build FROM appVersion")),
             QStringList({"1.0.0/7"}));

    // createdAt must have millisecond precision and no zone suffix.
    const QString createdAt = column(databasePath(), QStringLiteral("SELECT createdAt FROM appVersion")).value(0);
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)")).match(createdAt).hasMatch(),
             qPrintable(createdAt));
    // Appending "Z" parses the stored text as UTC. A local time stored on a machine away from UTC
    // would be off by hours and fail the 60-second window.
    const QDateTime stored = QDateTime::fromString(createdAt + QStringLiteral("Z"), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzzt"));
    QVERIFY(qAbs(stored.secsTo(QDateTime::currentDateTimeUtc())) < 60);
}

// A new row is written only when version or build differ. "2.0.9" below "2.1.0" still counts as an
// update, so the comparison is for inequality, not order. The last column is the row count
// expected after the second launch.
void TestDatabaseManager::laterLaunchesCompareVersions_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("expectedLine");
    QTest::addColumn<int>("expectedRows");
    QTest::newRow("same version and build") << "2.1.0" << "40" << "INFO] ✅ Version match: Running 2.1.0 (Build 40)." << 1;
    QTest::newRow("another build") << "2.1.0" << "41"
                                   << "INFO] 🚀 Update detected: Current version is 2.1.0 (41). Last was 2.1.0 (40)." << 2;
    QTest::newRow("lower version") << "2.0.9" << "40"
                                   << "INFO] 🚀 Update detected: Current version is 2.0.9 (40). Last was 2.1.0 (40)." << 2;
}

void TestDatabaseManager::laterLaunchesCompareVersions()
{
    QFETCH(QString, version);
    QFETCH(QString, build);
    QFETCH(QString, expectedLine);
    QFETCH(int, expectedRows);
    {
        LogCapture first;
        // The first launch records 2.1.0 (40) and is closed when the inner scope ends, before the
        // second manager opens the file.
        DatabaseManager(folder(), first.logger).checkAppVersion(QStringLiteral("2.1.0"), QStringLiteral("40"));
    }
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    manager.checkAppVersion(version, build);
    // The connection line plus the comparison line.
    QTRY_COMPARE(log.lines.size(), 2);
    QCOMPARE(log.lines.at(1), expectedLine);
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT count(*) FROM appVersion")).value(0).toInt(), expectedRows);
    // Reopening an up-to-date file records no migration twice.
    QCOMPARE(column(databasePath(), migrationsQuery()), migrationIds);

    // The newest row is the one compared next time.
    manager.checkAppVersion(version, build);
    QTRY_COMPARE(log.lines.size(), 3);
    QCOMPARE(log.lines.at(2), QStringLiteral("INFO] ✅ Version match: Running %1 (Build %2).").arg(version, build));
}

// Builds a file migrated only up to v2 with the manager's own migrator, then checks that opening
// adds the status column without losing rows.
void TestDatabaseManager::olderSchemaGainsTheStatusColumn()
{
    QVERIFY(QDir().mkpath(folder()));
    {
        SqliteConnection connection(databasePath());
        DatabaseManager::schemaMigrator().migrate(connection, QStringLiteral("v2_create_primitives"));
        // The v2 table has no status column yet, so this insert names every other column. The id
        // is a 16-byte blob.
        connection.execute(QStringLiteral("INSERT INTO primitives (id, type, parentId, name, description, tags, sortOrder) "
                                          "VALUES (X'00112233445566778899AABBCCDDEEFF', 'project', NULL, 'Old', '', '[]', 0)"));
    }
    QCOMPARE(column(databasePath(), migrationsQuery()), migrationIds.mid(0, 2));

    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    QCOMPARE(column(databasePath(), migrationsQuery()), migrationIds);
    const QList<PrimitiveRecord> rows = manager.fetchAllPrimitives();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).name, QStringLiteral("Old"));
    // The test expects the v3 migration to give rows that existed before it the status "Pending".
    QCOMPARE(rows.at(0).status, QStringLiteral("Pending"));
    // The blob bytes map to the UUID in the same order they are written, so the stored bytes read
    // as the string shown.
    QCOMPARE(rows.at(0).id, QUuid::fromString(QStringLiteral("00112233-4455-6677-8899-aabbccddeeff")));
}

void TestDatabaseManager::failedMigrationLeavesNoConnection()
{
    // A file that already holds a "primitives" table of its own: the second migration cannot run.
    QVERIFY(QDir().mkpath(folder()));
    // A conflicting table makes the v2 migration fail after v1 has been recorded.
    execute(databasePath(), QStringLiteral("CREATE TABLE primitives (id TEXT PRIMARY KEY)"));

    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    QVERIFY(!manager.dbQueue());
    const QString failure =
        QStringLiteral("SQLite error 1: table primitives already exists - while executing "
                       "`CREATE TABLE primitives (id TEXT PRIMARY KEY, type TEXT NOT NULL, parentId TEXT "
                       "REFERENCES primitives(id) ON DELETE CASCADE, name TEXT NOT NULL, description TEXT NOT NULL, "
                       "tags TEXT NOT NULL, sortOrder INTEGER NOT NULL)`");
    // The second line logged is the failure, the first being the connection line.
    QTRY_COMPARE(log.lines.size(), 2);
    QCOMPARE(log.lines.at(1), QStringLiteral("ERROR] ❌ Database error: ") + failure);
    // The failure kept by the manager carries the same text as the log line.
    QCOMPARE(manager.openFailure()->description(), failure);
    // The migration before it stays.
    QCOMPARE(column(databasePath(), migrationsQuery()), migrationIds.mid(0, 1));

    // Nothing is written over a schema left halfway.
    try {
        // Saving after a failed open throws the stored opening failure instead of writing into the
        // half-migrated schema.
        manager.savePrimitive(record(QUuid::createUuid(), "project", {}, 0));
        QFAIL("a save was taken without a store");
    } catch (const DatabaseError &error) {
        QCOMPARE(error.description(), failure);
    }
    // The pre-existing table is still empty, so nothing reached the file.
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT count(*) FROM primitives")), QStringList({"0"}));
    // A retry meets the same conflicting table and fails again.
    QVERIFY(!manager.open());
}

// Runs a migrator outside DatabaseManager to show that a migration leaving an orphan row is undone
// and stops every later migration.
void TestDatabaseManager::migrationLeavingAForeignKeyViolationIsRolledBack()
{
    QVERIFY(QDir().mkpath(folder()));
    SqliteConnection connection(databasePath());
    SqliteMigrator migrator;
    migrator.registerMigration(QStringLiteral("parents"), [](SqliteConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
        db.execute(QStringLiteral("CREATE TABLE child (parent INTEGER REFERENCES parent(id))"));
    });
    migrator.registerMigration(QStringLiteral("orphan"), [](SqliteConnection &db) {
        // Accepted while the migration runs, because enforcement is off.
        db.execute(QStringLiteral("INSERT INTO child (parent) VALUES (42)"));
    });
    migrator.registerMigration(QStringLiteral("after"), [](SqliteConnection &db) {
        db.execute(QStringLiteral("CREATE TABLE later (x)"));
    });
    try {
        // The migrator is expected to check foreign keys after each migration and throw naming the
        // table and the migration, as compared below.
        migrator.migrate(connection);
        QFAIL("the orphan migration was accepted");
    } catch (const DatabaseError &error) {
        QCOMPARE(error.message(), QStringLiteral("FOREIGN KEY constraint violation in table child after migration orphan"));
    }
    // Only the first migration was recorded; "orphan" and "after" were not.
    QCOMPARE(SqliteMigrator::appliedIdentifiers(connection), QStringList({"parents"}));
    // The orphan insert was rolled back with its migration.
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT count(*) FROM child")), QStringList({"0"}));
    // "after" never ran, since its table does not exist.
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'later'")),
             QStringList({"0"}));
    // Enforcement is back on for the connection.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, connection.execute(QStringLiteral("INSERT INTO child (parent) VALUES (7)")));
}

// Checks that ids are stored as 16-byte blobs and come back equal, and that quotes and non-ASCII
// text survive binding.
void TestDatabaseManager::rowsRoundTripWithBlobIds()
{
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    const QUuid project = QUuid::createUuid();
    const QUuid job = QUuid::createUuid();
    const PrimitiveRecord projectRow = record(project, "project", {}, 3, QStringLiteral("Pröject \"1\""));
    const PrimitiveRecord jobRow = record(job, "job", project, 0);
    manager.savePrimitive(projectRow);
    manager.savePrimitive(jobRow);

    // The project (sortOrder 3) is expected before the job (sortOrder 0), so the fetch is not
    // sorted by sortOrder across these rows.
    QCOMPARE(manager.fetchAllPrimitives(), QList<PrimitiveRecord>({projectRow, jobRow}));
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT typeof(id) || ':' || length(id) || ':' || typeof(parentId) "
                                                   "FROM primitives")),
             QStringList({"blob:16:null", "blob:16:blob"}));
    // The stored bytes are the UUID's RFC 4122 bytes, checked in uppercase hex to match SQLite's
    // hex().
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT hex(id) FROM primitives WHERE parentId IS NULL")).value(0),
             QString::fromLatin1(project.toRfc4122().toHex().toUpper()));
}

void TestDatabaseManager::savingAgainUpdatesTheRow()
{
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    const QUuid project = QUuid::createUuid();
    const QUuid task = QUuid::createUuid();
    manager.savePrimitive(record(project, "project", {}, 0));
    manager.savePrimitive(record(task, "task", project, 5, QStringLiteral("first")));
    // Same id as the task with every other field changed, including its parent cleared to null.
    PrimitiveRecord changed = record(task, "job", std::nullopt, 9, QStringLiteral("second"));
    changed.status = QStringLiteral("Error");
    changed.tags = QStringLiteral("[]");
    manager.savePrimitive(changed);

    const QList<PrimitiveRecord> rows = manager.fetchAllPrimitives();
    // Still two rows: saving an existing id replaces its fields instead of adding a row.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1), changed);
}

// Deleting a project removes its job and, through it, the job's two tasks, but not an unrelated
// project.
void TestDatabaseManager::deletingAProjectCascades()
{
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    const QUuid project = QUuid::createUuid();
    const QUuid job = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    manager.savePrimitive(record(project, "project", {}, 0));
    manager.savePrimitive(record(job, "job", project, 0));
    manager.savePrimitive(record(QUuid::createUuid(), "task", job, 0));
    manager.savePrimitive(record(QUuid::createUuid(), "task", job, 1));
    manager.savePrimitive(record(other, "project", {}, 1));

    manager.deletePrimitive(project);
    QCOMPARE(idsOf(manager.fetchAllPrimitives()), other.toString(QUuid::WithoutBraces));
    // Deleting an unknown id is not an error.
    manager.deletePrimitive(QUuid::createUuid()); // no such row: nothing happens
    QCOMPARE(manager.fetchAllPrimitives().size(), 1);
}

// Rows written by hand with text ids are decoded on fetch, but deleting binds a blob id, so the
// text rows are not matched.
void TestDatabaseManager::textIdsAreReadButNotMatchedOnDelete()
{
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    const QUuid project = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    const QUuid job = QUuid::createUuid();
    // The manager is opened first so the schema exists for these raw inserts, whose values follow
    // column order, status last.
    execute(databasePath(), QStringLiteral("INSERT INTO primitives VALUES ('6F9619FF-8B86-D011-B42D-00C04FC964FF', "
                                           "'project', NULL, 'Text id', '', '[]', 0, 'Pending')"));
    execute(databasePath(), QStringLiteral("INSERT INTO primitives VALUES ('%1', 'job', "
                                           "'6F9619FF-8B86-D011-B42D-00C04FC964FF', 'Child', '', '[]', 0, 'Pending')")
                                .arg(job.toString(QUuid::WithoutBraces)));

    QList<PrimitiveRecord> rows = manager.fetchAllPrimitives();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).id, project);
    QCOMPARE(rows.at(1).id, job);
    // The uppercase text parent id decodes to the same QUuid as the project.
    QCOMPARE(rows.at(1).parentId, std::optional<QUuid>(project));

    manager.deletePrimitive(project);
    // The blob id never equals the text id, so neither row is deleted.
    QCOMPARE(manager.fetchAllPrimitives().size(), 2);
}

void TestDatabaseManager::rowErrorsAreThrownAndRolledBack()
{
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    // A parent that was never saved violates the foreign key.
    try {
        // A random parent id that was never saved trips the foreign key on insert.
        manager.savePrimitive(record(QUuid::createUuid(), "job", QUuid::createUuid(), 0));
        QFAIL("a row with a missing parent was saved");
    } catch (const DatabaseError &error) {
        QCOMPARE(error.code(), 19);
        QVERIFY2(error.description().startsWith(QStringLiteral("SQLite error 19: FOREIGN KEY constraint failed")),
                 qPrintable(error.description()));
    }
    // The failed save left no row behind.
    QVERIFY(manager.fetchAllPrimitives().isEmpty());

    // An undecodable id fails the whole fetch.
    execute(databasePath(), QStringLiteral("INSERT INTO primitives VALUES ('not-a-uuid', 'project', NULL, 'x', '', '[]', 0, 'Pending')"));
    // One undecodable id makes the whole fetch throw instead of skipping the row.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, manager.fetchAllPrimitives());

    // The connection is still usable for writes after a failed read.
    manager.savePrimitive(record(QUuid::createUuid(), "project", {}, 0));
    // Two rows: the bad text row and the new project.
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT count(*) FROM primitives")), QStringList({"2"}));
}

void TestDatabaseManager::readsThatChangeARowAreRolledBack()
{
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    manager.savePrimitive(record(QUuid::createUuid(), "project", {}, 0, QStringLiteral("kept")));

    // A read closure that writes makes read() throw, and the change is undone.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, manager.dbQueue()->read([](SqliteConnection &connection) {
        connection.execute(QStringLiteral("UPDATE primitives SET name = 'changed'"));
    }));
    QCOMPARE(column(databasePath(), QStringLiteral("SELECT name FROM primitives")), QStringList{"kept"});
    // The connection reads and writes on.
    QCOMPARE(manager.fetchAllPrimitives().value(0).name, QStringLiteral("kept"));
    manager.savePrimitive(record(QUuid::createUuid(), "project", {}, 1));
    QCOMPARE(manager.fetchAllPrimitives().size(), 2);
}

// Checks that a save waits briefly for another connection's write lock: a lock released after 50
// ms is waited out, one held on fails as busy.
void TestDatabaseManager::anotherWritersLockIsWaitedOutForAMomentOnly()
{
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    SqliteConnection otherWriter(databasePath());
    // BEGIN IMMEDIATE takes the write lock at once, so the manager's save has to wait for it.
    otherWriter.execute(QStringLiteral("BEGIN IMMEDIATE"));
    // The other writer ends its transaction a moment after the save below has begun.
    std::thread release([&otherWriter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        otherWriter.execute(QStringLiteral("COMMIT"));
    });
    // The error is kept and checked after join(). A failed check returns from the test, and
    // leaving a joinable std::thread to be destroyed calls std::terminate.
    QString failure;
    try {
        manager.savePrimitive(record(QUuid::createUuid(), "project", {}, 0));
    } catch (const DatabaseError &error) {
        failure = error.description();
    }
    release.join();
    QCOMPARE(failure, QString());
    QCOMPARE(manager.fetchAllPrimitives().size(), 1);

    // A lock held on fails the save as busy, and leaves the rows as they were.
    otherWriter.execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        manager.savePrimitive(record(QUuid::createUuid(), "project", {}, 1));
        QFAIL("the save did not fail");
    } catch (const DatabaseError &error) {
        // The save gives up with SQLITE_BUSY instead of waiting indefinitely.
        QCOMPARE(error.code(), SQLITE_BUSY);
    }
    otherWriter.execute(QStringLiteral("ROLLBACK"));
    // The failed save added nothing.
    QCOMPARE(manager.fetchAllPrimitives().size(), 1);
}

// A change to the database between two look-ups of the same rows; `task` names the saved task.
using Change = std::function<void(DatabaseManager &manager, const QString &databasePath, const QUuid &task)>;
// Declared as a metatype so QTest can store it in a data column and QFETCH can read it back.
Q_DECLARE_METATYPE(Change)

void TestDatabaseManager::lookUpsSeeEveryChangeSinceTheLast_data()
{
    QTest::addColumn<Change>("change");
    // The task's name as the second look-up finds it; empty for no row.
    QTest::addColumn<QString>("nameFound");

    // Turns an id into an SQL blob literal of its RFC 4122 bytes, for example X'00112233…',
    // matching how the manager stores ids.
    const auto blob = [](const QUuid &id) { return QStringLiteral("X'%1'").arg(QString::fromLatin1(id.toRfc4122().toHex())); };
    QTest::newRow("renamed by another connection") << Change([](DatabaseManager &, const QString &path, const QUuid &) {
        execute(path, QStringLiteral("UPDATE primitives SET name = 'elsewhere' WHERE type = 'task'"));
    }) << QStringLiteral("elsewhere");
    QTest::newRow("deleted by another connection") << Change([](DatabaseManager &, const QString &path, const QUuid &) {
        execute(path, QStringLiteral("DELETE FROM primitives WHERE type = 'task'"));
    }) << QString();
    QTest::newRow("renamed through the same connection") << Change([](DatabaseManager &manager, const QString &, const QUuid &) {
        manager.dbQueue()->write([](SqliteConnection &connection) {
            connection.execute(QStringLiteral("UPDATE primitives SET name = 'here' WHERE type = 'task'"));
        });
    }) << QStringLiteral("here");
    // Deleting the project removes the task through the cascade.
    QTest::newRow("gone with its parent") << Change([](DatabaseManager &manager, const QString &, const QUuid &) {
        for (const PrimitiveRecord &row : manager.fetchAllPrimitives()) {
            if (row.type == u"project")
                manager.deletePrimitive(row.id);
        }
    }) << QString();
    QTest::newRow("saved again") << Change([](DatabaseManager &manager, const QString &, const QUuid &task) {
        PrimitiveRecord row = manager.fetchPrimitives({task}).value(task);
        row.name = QStringLiteral("saved");
        manager.savePrimitive(row);
    }) << QStringLiteral("saved");
    // A random parent makes the save fail; the task must keep its old name "task".
    QTest::newRow("a save that failed") << Change([](DatabaseManager &manager, const QString &, const QUuid &task) {
        PrimitiveRecord row = manager.fetchPrimitives({task}).value(task);
        row.name = QStringLiteral("never stored");
        row.parentId = QUuid::createUuid();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, manager.savePrimitive(row));
    }) << QStringLiteral("task");
    QTest::newRow("deleted by another connection the moment after our commit")
        << Change([](DatabaseManager &manager, const QString &path, const QUuid &task) {
               // SQLite calls the hook once the commit is done and its write lock released, before the save
               // returns: the narrowest gap another writer can use.
               struct Interloper
               {
                   // A separate connection, so the delete competes with the manager's connection
                   // as another program would.
                   SqliteConnection connection;
                   // Set on the first call so the delete runs once, even if the hook fires again
                   // for a later commit.
                   bool struck = false;
               } interloper{SqliteConnection(path)};
               // A WAL hook fires only in WAL mode, so the check on struck below also confirms the
               // manager's connection commits in that mode.
               const auto hook = [](void *context, sqlite3 *, const char *, int) {
                   auto *other = static_cast<Interloper *>(context);
                   if (!other->struck) {
                       other->struck = true;
                       other->connection.execute(QStringLiteral("DELETE FROM primitives WHERE type = 'task'"));
                   }
                   return SQLITE_OK;
               };
               // Registers the hook inside inDatabase, on the queue's own connection, so it sees
               // the manager's commits and not the interloper's.
               const auto setHook = [&manager](int (*function)(void *, sqlite3 *, const char *, int), void *context) {
                   manager.dbQueue()->inDatabase(
                       [&](SqliteConnection &connection) { sqlite3_wal_hook(connection.handle(), function, context); });
               };
               PrimitiveRecord row = manager.fetchPrimitives({task}).value(task);
               row.name = QStringLiteral("saved");
               setHook(hook, &interloper);
               manager.savePrimitive(row);
               // Cleared right after the save so the hook never points at the interloper once it
               // leaves scope.
               setHook(nullptr, nullptr);
               QVERIFY(interloper.struck);
           })
        << QString();
    // Reinserted with the same blob id but no parent and a new name; the look-up must return the
    // new row.
    QTest::newRow("deleted and inserted again by another connection")
        << Change([blob](DatabaseManager &, const QString &path, const QUuid &task) {
               execute(path, QStringLiteral("DELETE FROM primitives WHERE type = 'task'"));
               execute(path, QStringLiteral("INSERT INTO primitives VALUES (%1, 'task', NULL, 'back', '', '[]', 0, 'Pending')")
                                 .arg(blob(task)));
           })
        << QStringLiteral("back");
}

// Saves a project and a task, applies the row's change, then looks up the task and a never-saved
// id again.
void TestDatabaseManager::lookUpsSeeEveryChangeSinceTheLast()
{
    QFETCH(Change, change);
    QFETCH(QString, nameFound);
    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    const QUuid project = QUuid::createUuid();
    const QUuid task = QUuid::createUuid();
    const QUuid neverSaved = QUuid::createUuid();
    manager.savePrimitive(record(project, "project", {}, 0));
    manager.savePrimitive(record(task, "task", project, 0, QStringLiteral("task")));
    // Ids with no row are left out of the result, so three ids give two keys.
    QCOMPARE(manager.fetchPrimitives({project, task, neverSaved}).keys().size(), 2);

    change(manager, databasePath(), task);
    // A QVERIFY inside the change returns only from the lambda, so this stops the test before its
    // later checks mislead.
    if (QTest::currentTestFailed())
        return;

    const QHash<QUuid, PrimitiveRecord> found = manager.fetchPrimitives({task, neverSaved});
    // value() on a missing key yields a default record with an empty name, which matches the empty
    // expectation for "no row".
    QCOMPARE(found.value(task).name, nameFound);
    QCOMPARE(found.contains(task), !nameFound.isEmpty());
    QVERIFY(!found.contains(neverSaved));
}

// obstacle picks what blocks the store. In the texts, %1 stands for the folder and %2 for the
// database path. The explanation is what explain() should say for the failure.
void TestDatabaseManager::withoutConnection_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QStringList>("expectedLines");
    QTest::addColumn<QString>("explanation");

    const QString unwritable = QStringLiteral("“%2” cannot be opened for writing: the folder “%1” is not writable, or "
                                              "the path names no file that can be written.");
    // The folder cannot be created, so no "Connected" line comes before the error.
    QTest::newRow("folder cannot be created")
        << "parent" << QStringList({"ERROR] ❌ Database error: SQLite error 14: The folder “%1” could not be created."})
        << unwritable;
    QTest::newRow("folder is a file")
        << "folder" << QStringList({"INFO] 🗄️ Connected to database at: %2", "ERROR] ❌ Database error: SQLite error 14: unable to open database file"})
        << unwritable;
    QTest::newRow("database is a folder")
        << "database" << QStringList({"INFO] 🗄️ Connected to database at: %2", "ERROR] ❌ Database error: SQLite error 14: unable to open database file"})
        << unwritable;
    QTest::newRow("database is no database")
        << "garbage"
        << QStringList({"INFO] 🗄️ Connected to database at: %2",
                        "ERROR] ❌ Database error: SQLite error 26: file is not a database - while executing `SELECT * FROM sqlite_master LIMIT 1`"})
        << QStringLiteral("“%2” is not a database: the file holds other bytes.");
}

// Whatever keeps the store from opening, it is said in plain words and nothing passes for done: the version
// check is left out, and every read and write fails as the opening did. A file of other bytes stays as it was.
void TestDatabaseManager::withoutConnection()
{
    // Each branch puts the obstacle in place before the manager opens; only the last writes 4096
    // bytes that are no database.
    QFETCH(QString, obstacle);
    QFETCH(QStringList, expectedLines);
    QFETCH(QString, explanation);
    QByteArray otherBytes;
    if (obstacle == QLatin1String("parent")) {
        // A file named "share" blocks the folder from being created.
        QFile file(m_root.filePath(QStringLiteral("share")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (obstacle == QLatin1String("folder")) {
        QVERIFY(m_root.mkpath(QStringLiteral("share")));
        QFile file(folder());
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (obstacle == QLatin1String("database")) {
        // A directory at the database path.
        QVERIFY(QDir().mkpath(databasePath()));
    } else {
        QVERIFY(QDir().mkpath(folder()));
        QFile file(databasePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        otherBytes = QByteArray(4096, 'x');
        file.write(otherBytes);
    }
    // replace() is used instead of arg(), because arg() fills the lowest marker present, so a text
    // holding only %2 would get the folder.
    const auto withPaths = [this](QString text) {
        return text.replace(QStringLiteral("%1"), folder()).replace(QStringLiteral("%2"), databasePath());
    };
    for (QString &line : expectedLines)
        line = withPaths(line);

    LogCapture log;
    DatabaseManager manager(folder(), log.logger);
    QVERIFY(!manager.dbQueue());
    QCOMPARE(manager.explain(*manager.openFailure()), withPaths(explanation));
    const QString failure = manager.openFailure()->description();
    // True only when use() throws a DatabaseError with the opening's description. No throw, or
    // another description, gives false.
    const auto failsAsTheOpening = [&failure](const std::function<void()> &use) {
        try {
            use();
        } catch (const DatabaseError &error) {
            return error.description() == failure;
        }
        return false;
    };
    // checkAppVersion does not throw; it logs the one extra line appended below. The four calls
    // after it throw without logging, since the expected lines must match exactly.
    manager.checkAppVersion(QStringLiteral("1.0.0"), QStringLiteral("1"));
    QVERIFY(failsAsTheOpening([&] { manager.deletePrimitive(QUuid::createUuid()); }));
    QVERIFY(failsAsTheOpening([&] { manager.fetchAllPrimitives(); }));
    QVERIFY(failsAsTheOpening([&] { manager.fetchPrimitives({QUuid::createUuid()}); }));
    QVERIFY(failsAsTheOpening([&] { manager.savePrimitive(record(QUuid::createUuid(), "project", {}, 0)); }));
    expectedLines << QStringLiteral("ERROR] ❌ DatabaseManager: dbQueue is nil");
    QTRY_COMPARE(log.lines, expectedLines);
    // The foreign bytes are untouched and no other file appears beside them in the folder.
    if (!otherBytes.isEmpty()) {
        QFile file(databasePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), otherBytes);
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList({QStringLiteral("db.sqlite")}));
    }
}

// Another program locks the whole store (exclusive locking, an exclusive transaction) as the application opens
// it. Until the deadline for locks, the opening waits: a lock let go in time is no failure, one held past it
// is said as such, and the file stays as the other program has it. A later attempt opens it.
void TestDatabaseManager::openingWaitsOutALockUntilItsDeadline_data()
{
    // heldMs is how long the other program keeps its lock; -1 means it is never released while the
    // manager waits. With a lock held for 600 ms against a 5000 ms deadline the open succeeds;
    // with the lock never released the 300 ms deadline expires.
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("opened");
    QTest::newRow("let go in time") << 600 << true;
    QTest::newRow("held past the deadline") << -1 << false;
}

void TestDatabaseManager::openingWaitsOutALockUntilItsDeadline()
{
    QFETCH(int, heldMs);
    QFETCH(bool, opened);
    {
        LogCapture earlier;
        DatabaseManager made(folder(), earlier.logger);
        // Creates a database holding one row, closed when the scope ends, for the other program to
        // lock.
        made.savePrimitive(record(QUuid::createUuid(), "project", {}, 0));
    }
    // Reads the whole file, or gives empty bytes if it cannot be opened.
    const auto fileBytes = [this] {
        QFile file(databasePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    StoreLock otherProgram(databasePath());
    const QByteArray bytesWhileHeld = fileBytes();
    // Captures the lock by reference and is joined before any check, so an early return never
    // leaves it joinable.
    std::thread release([&otherProgram, heldMs] {
        if (heldMs < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(heldMs));
        otherProgram.letGo();
    });
    LogCapture log;
    const QDeadlineTimer deadline(heldMs < 0 ? 300 : 5000);
    // The deadline bounds the whole opening, separately from the connection's default busy
    // timeout.
    DatabaseManager manager(folder(), log.logger, SqliteConnection::defaultBusyTimeout, deadline);
    release.join();
    QCOMPARE(bool(manager.dbQueue()), opened);
    if (opened) {
        QCOMPARE(manager.fetchAllPrimitives().size(), 1);
        return;
    }
    QVERIFY(manager.openFailure()->isBusy());
    QCOMPARE(manager.explain(*manager.openFailure()),
             QStringLiteral("Another program holds “%1” locked.").arg(databasePath()));
    // The failed open changed nothing in the file.
    QCOMPARE(fileBytes(), bytesWhileHeld);

    otherProgram.letGo();
    // Once the lock is released, a retry through open() succeeds and sees the saved row.
    QVERIFY(manager.open());
    QCOMPARE(manager.fetchAllPrimitives().size(), 1);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDatabaseManager)
#include "tst_databasemanager.moc"
