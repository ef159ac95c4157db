#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadCore/Storage/PropertyFileError.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An item of a class the store does not know.
class OtherItem final : public Primitive
{
public:
    OtherItem()
        : Primitive(QStringLiteral("other"), QUuid::createUuid())
    {
    }
    std::optional<QList<AnyHierarchyItem>> children() const override { return QList<AnyHierarchyItem>(); }
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QStringList namesOf(const QList<std::shared_ptr<Primitive>> &items)
{
    QStringList names;
    for (const auto &item : items)
        names << item->name();
    return names;
}

template<class Item>
QStringList namesOf(const QList<std::shared_ptr<Item>> &items)
{
    QStringList names;
    for (const auto &item : items)
        names << item->name();
    return names;
}

}

class TestPersistenceManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void treeRoundTrips();
    void equalSortOrdersKeepTheReadOrder();
    void unreadablePropertyFilesReadAsEmptyBags_data();
    void unreadablePropertyFilesReadAsEmptyBags();
    void unusableRowTextsReadAsDefaults_data();
    void unusableRowTextsReadAsDefaults();
    void onlyKnownPairingsEnterTheTree();
    void savingAgainUpdatesTheRow();
    void deletingAProjectLeavesItsChildrensFiles();
    void fileWriteFailureWritesNoRow();
    void databaseFailuresAreThrown();
    void withoutDatabaseOnlyFilesAreWritten();

private:
    // Saves a project the way the application does: the project, then each job followed by its tasks.
    void saveProject(const Project &project, qint64 sortOrder);
    QString propertyFolder() const { return m_folder->filePath(QStringLiteral("Clipstead/properties")); }
    QString propertyFile(const QUuid &id) const
    {
        return propertyFolder() + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
    }
    void execute(const QString &sql) { m_database->dbQueue()->inDatabase([&](SqliteConnection &c) { c.execute(sql); }); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ConsoleLogger> m_logger;
    std::unique_ptr<DatabaseManager> m_database;
    std::unique_ptr<PersistenceManager> m_persistence;
};

void TestPersistenceManager::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_logger = std::make_unique<ConsoleLogger>([](const QByteArray &) {});
    m_database = std::make_unique<DatabaseManager>(m_folder->filePath(QStringLiteral("ClipsteadBasic")), *m_logger);
    QVERIFY(m_database->dbQueue());
    m_persistence = std::make_unique<PersistenceManager>(*m_database, PropertyStore(propertyFolder()));
}

void TestPersistenceManager::cleanup()
{
    m_persistence.reset();
    m_database.reset();
    m_logger.reset();
}

void TestPersistenceManager::saveProject(const Project &project, qint64 sortOrder)
{
    m_persistence->save(project, std::nullopt, sortOrder);
    for (qsizetype jobIndex = 0; jobIndex < project.jobs().size(); ++jobIndex) {
        const Job &job = *project.jobs().at(jobIndex);
        m_persistence->save(job, project.id(), jobIndex);
        for (qsizetype taskIndex = 0; taskIndex < job.tasks().size(); ++taskIndex)
            m_persistence->save(*job.tasks().at(taskIndex), job.id(), taskIndex);
    }
}

void TestPersistenceManager::treeRoundTrips()
{
    auto project = std::make_shared<Project>(QStringLiteral("Interviews 🎙"), QUuid::createUuid());
    project->setDescription(QStringLiteral("Line one\nline \"two\""));
    project->setTags({QStringLiteral("a/b"), QStringLiteral("ünï"), QStringLiteral("with \"quotes\"")});
    project->setYoutubeURL(QUrl(QStringLiteral("https://example.com/watch?v=1")));
    project->setHasLocalSource(true);
    // Loading re-derives the mirror keys; a bag that already holds them all comes back unchanged.
    project->setPlaylistEntries({});
    const QList<JobTaskStatus> statuses = {JobTaskStatus::Pending, JobTaskStatus::Completed, JobTaskStatus::Error};
    for (int j = 0; j < 2; ++j) {
        auto job = std::make_shared<Job>(QStringLiteral("Job %1").arg(j), QUuid::createUuid());
        job->setStatusValue(j == 0 ? QStringLiteral("Error") : QStringLiteral("Pending"));
        job->setPropertiesJSON(QStringLiteral("{\"cs_video_id\":\"v%1\",  \"z\": [1,2]}").arg(j));
        for (int t = 0; t < 3; ++t) {
            auto task = std::make_shared<JobTask>(QStringLiteral("Task %1.%2").arg(j).arg(t), QUuid::createUuid());
            task->setStatus(statuses.at(t));
            task->setTags({QStringLiteral("t%1").arg(t)});
            task->setDescription(QStringLiteral("step %1").arg(t));
            task->setPropertiesJSON(QStringLiteral("{\n  \"command_template\" : \"echo 'ü' \\\"%1\\\"\"\n}\n").arg(t));
            job->appendTask(task);
            task->setParentJob(job);
        }
        project->appendJob(job);
    }
    auto second = std::make_shared<Project>(QStringLiteral("Second"), QUuid::createUuid());
    saveProject(*second, 1);
    saveProject(*project, 0);

    QVERIFY(QFileInfo::exists(propertyFile(project->id())));
    QCOMPARE(fileBytes(propertyFile(project->jobs().at(1)->tasks().at(2)->id())),
             project->jobs().at(1)->tasks().at(2)->propertiesJSON().toUtf8());

    const QList<std::shared_ptr<Primitive>> roots = m_persistence->loadAll();
    QCOMPARE(namesOf(roots), QStringList({"Interviews 🎙", "Second"}));
    const auto loaded = std::dynamic_pointer_cast<Project>(roots.at(0));
    QVERIFY(loaded);
    QCOMPARE(loaded->id(), project->id());
    QCOMPARE(loaded->description(), project->description());
    QCOMPARE(loaded->tags(), project->tags());
    QCOMPARE(loaded->statusValue(), QStringLiteral("Pending"));
    QCOMPARE(loaded->propertiesJSON(), project->propertiesJSON());
    QCOMPARE(loaded->youtubeURL(), project->youtubeURL());
    QCOMPARE(loaded->hasLocalSource(), true);
    QCOMPARE(namesOf(loaded->jobs()), namesOf(project->jobs()));
    for (int j = 0; j < 2; ++j) {
        const auto &job = loaded->jobs().at(j);
        const auto &original = project->jobs().at(j);
        QCOMPARE(job->id(), original->id());
        QCOMPARE(job->statusValue(), original->statusValue());
        QCOMPARE(job->propertiesJSON(), original->propertiesJSON());
        QCOMPARE(namesOf(job->tasks()), namesOf(original->tasks()));
        for (int t = 0; t < 3; ++t) {
            const auto &task = job->tasks().at(t);
            const auto &expected = original->tasks().at(t);
            QCOMPARE(task->id(), expected->id());
            QCOMPARE(task->status(), expected->status());
            QCOMPARE(task->tags(), expected->tags());
            QCOMPARE(task->description(), expected->description());
            QCOMPARE(task->propertiesJSON(), expected->propertiesJSON());
            QCOMPARE(task->parentJob(), job);
        }
    }
}

void TestPersistenceManager::equalSortOrdersKeepTheReadOrder()
{
    const QUuid projectId = QUuid::createUuid();
    Project project(QStringLiteral("P"), projectId);
    m_persistence->save(project, std::nullopt, 0);
    for (const char *name : {"second saved first", "zero", "second saved last"}) {
        Job job(QString::fromLatin1(name), QUuid::createUuid());
        m_persistence->save(job, projectId, name == QByteArray("zero") ? 0 : 1);
    }
    const auto loaded = std::dynamic_pointer_cast<Project>(m_persistence->loadAll().value(0));
    QVERIFY(loaded);
    QCOMPARE(namesOf(loaded->jobs()), QStringList({"zero", "second saved first", "second saved last"}));
}

void TestPersistenceManager::unreadablePropertyFilesReadAsEmptyBags_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << QByteArray() << "{}";
    QTest::newRow("not UTF-8") << QByteArray("{\"a\": \"\xff\xfe\"}") << "{}";
    QTest::newRow("cut-off character") << QByteArray("{\"a\": \"\xc3") << "{}";
    QTest::newRow("folder in its place") << QByteArray("<folder>") << "{}";
    QTest::newRow("not JSON, but text") << QByteArray("plain text é") << "plain text é";
    QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbf{}") << QStringLiteral("\uFEFF{}");
}

void TestPersistenceManager::unreadablePropertyFilesReadAsEmptyBags()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    Job job(QStringLiteral("J"), QUuid::createUuid());
    job.setPropertiesJSON(QStringLiteral("{\"kept\": false}"));
    m_persistence->save(job, std::nullopt, 0);
    const QString file = propertyFile(job.id());
    QVERIFY(QFile::remove(file));
    if (content == "<folder>")
        QVERIFY(QDir().mkpath(file));
    else if (!content.isEmpty())
        writeBytes(file, content);

    const QList<std::shared_ptr<Primitive>> roots = m_persistence->loadAll();
    QCOMPARE(roots.size(), 1);
    QCOMPARE(roots.at(0)->propertiesJSON(), expected);
    QCOMPARE(m_persistence->propertyStore().load(job.id()), expected);
}

void TestPersistenceManager::unusableRowTextsReadAsDefaults_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<QStringList>("expectedTags");
    QTest::newRow("task, unknown status") << "task" << "Running" << R"(["x"])" << "Pending" << QStringList{"x"};
    QTest::newRow("task, wrong case") << "task" << "completed" << "[]" << "Pending" << QStringList();
    QTest::newRow("task, known status") << "task" << "Completed" << "[]" << "Completed" << QStringList();
    QTest::newRow("job keeps free text") << "job" << "Running" << "[]" << "Running" << QStringList();
    QTest::newRow("tags not JSON") << "job" << "Pending" << "a,b" << "Pending" << QStringList();
    QTest::newRow("tags an object") << "job" << "Pending" << R"({"a":"b"})" << "Pending" << QStringList();
    QTest::newRow("tags not all texts") << "job" << "Pending" << R"(["a",2])" << "Pending" << QStringList();
}

void TestPersistenceManager::unusableRowTextsReadAsDefaults()
{
    QFETCH(QString, type);
    QFETCH(QString, status);
    QFETCH(QString, tags);
    QFETCH(QString, expectedStatus);
    QFETCH(QStringList, expectedTags);
    m_database->savePrimitive(PrimitiveRecord{QUuid::createUuid(), type, std::nullopt, QStringLiteral("row"), QString(),
                                              tags, 0, status});
    const QList<std::shared_ptr<Primitive>> roots = m_persistence->loadAll();
    QCOMPARE(roots.size(), 1);
    QCOMPARE(roots.at(0)->statusValue(), expectedStatus);
    QCOMPARE(roots.at(0)->tags(), expectedTags);
    QCOMPARE(roots.at(0)->propertiesJSON(), QStringLiteral("{}"));
}

void TestPersistenceManager::onlyKnownPairingsEnterTheTree()
{
    const QUuid projectId = QUuid::createUuid();
    Project project(QStringLiteral("project"), projectId);
    OtherItem other;
    Job lostJob(QStringLiteral("job under the other item"), QUuid::createUuid());
    Job jobUnderProject(QStringLiteral("job"), QUuid::createUuid());
    Job jobUnderJob(QStringLiteral("job under job"), QUuid::createUuid());
    JobTask taskUnderProject(QStringLiteral("task under project"), QUuid::createUuid());
    JobTask taskUnderTask(QStringLiteral("task under task"), QUuid::createUuid());
    Job parentless(QStringLiteral("parentless job"), QUuid::createUuid());

    m_persistence->save(project, std::nullopt, 0);
    m_persistence->save(other, std::nullopt, 1);
    m_persistence->save(lostJob, other.id(), 0);
    m_persistence->save(jobUnderProject, projectId, 0);
    m_persistence->save(jobUnderJob, jobUnderProject.id(), 0);
    m_persistence->save(taskUnderProject, projectId, 1);
    m_persistence->save(taskUnderTask, taskUnderProject.id(), 0);
    m_persistence->save(parentless, std::nullopt, 2);

    const QList<PrimitiveRecord> rows = m_database->fetchAllPrimitives();
    QCOMPARE(rows.size(), 8);
    QCOMPARE(rows.at(1).type, QStringLiteral("unknown"));

    const QList<std::shared_ptr<Primitive>> roots = m_persistence->loadAll();
    QCOMPARE(namesOf(roots), QStringList({"project", "parentless job"}));
    const auto loaded = std::dynamic_pointer_cast<Project>(roots.at(0));
    QCOMPARE(namesOf(loaded->jobs()), QStringList({"job"}));
    QVERIFY(loaded->jobs().at(0)->tasks().isEmpty());
}

void TestPersistenceManager::savingAgainUpdatesTheRow()
{
    JobTask task(QStringLiteral("before"), QUuid::createUuid());
    m_persistence->save(task, std::nullopt, 0);
    task.setName(QStringLiteral("after"));
    task.setStatus(JobTaskStatus::Completed);
    task.setPropertiesJSON(QStringLiteral("{\"out\": 1}"));
    m_persistence->save(task, std::nullopt, 4);

    const QList<PrimitiveRecord> rows = m_database->fetchAllPrimitives();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0), (PrimitiveRecord{task.id(), QStringLiteral("task"), std::nullopt, QStringLiteral("after"),
                                          QString(), QStringLiteral("[]"), 4, QStringLiteral("Completed")}));
    QCOMPARE(fileBytes(propertyFile(task.id())), QByteArray("{\"out\": 1}"));
}

void TestPersistenceManager::deletingAProjectLeavesItsChildrensFiles()
{
    Project project(QStringLiteral("P"), QUuid::createUuid());
    auto job = std::make_shared<Job>(QStringLiteral("J"), QUuid::createUuid());
    auto task = std::make_shared<JobTask>(QStringLiteral("T"), QUuid::createUuid());
    job->appendTask(task);
    project.appendJob(job);
    Project kept(QStringLiteral("K"), QUuid::createUuid());
    saveProject(project, 0);
    saveProject(kept, 1);

    m_persistence->remove(project);
    QCOMPARE(m_database->fetchAllPrimitives().size(), 1);
    QVERIFY(!QFileInfo::exists(propertyFile(project.id())));
    QVERIFY(QFileInfo::exists(propertyFile(job->id())));
    QVERIFY(QFileInfo::exists(propertyFile(task->id())));
    QCOMPARE(namesOf(m_persistence->loadAll()), QStringList({"K"}));

    m_persistence->remove(project); // already gone: nothing to do, nothing thrown
}

void TestPersistenceManager::fileWriteFailureWritesNoRow()
{
    // A file where the property folder should be: the folder cannot be made, so no file can be written.
    const QString blocked = m_folder->filePath(QStringLiteral("blocked"));
    writeBytes(blocked, "x");
    PersistenceManager persistence(*m_database, PropertyStore(blocked + QStringLiteral("/properties")));
    Job job(QStringLiteral("J"), QUuid::createUuid());
    QVERIFY_THROWS_EXCEPTION(PropertyFileError, persistence.save(job, std::nullopt, 0));
    QVERIFY(m_database->fetchAllPrimitives().isEmpty());
}

void TestPersistenceManager::databaseFailuresAreThrown()
{
    Job job(QStringLiteral("J"), QUuid::createUuid());
    job.setPropertiesJSON(QStringLiteral("{\"v\": 1}"));
    m_persistence->save(job, std::nullopt, 0);

    execute(QStringLiteral("CREATE TRIGGER refuseUpdates BEFORE UPDATE ON primitives BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    execute(QStringLiteral("CREATE TRIGGER refuseDeletes BEFORE DELETE ON primitives BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    // The file is written before the row fails; the row keeps its old values.
    job.setName(QStringLiteral("renamed"));
    job.setPropertiesJSON(QStringLiteral("{\"v\": 2}"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_persistence->save(job, std::nullopt, 0));
    QCOMPARE(fileBytes(propertyFile(job.id())), QByteArray("{\"v\": 2}"));
    QCOMPARE(m_database->fetchAllPrimitives().value(0).name, QStringLiteral("J"));

    // A failed deletion keeps the file.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_persistence->remove(job));
    QVERIFY(QFileInfo::exists(propertyFile(job.id())));

    // A failed load returns nothing.
    execute(QStringLiteral("DROP TRIGGER refuseUpdates"));
    execute(QStringLiteral("UPDATE primitives SET id = 'not a uuid'"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_persistence->loadAll());
}

void TestPersistenceManager::withoutDatabaseOnlyFilesAreWritten()
{
    const QString blocked = m_folder->filePath(QStringLiteral("blocked"));
    writeBytes(blocked, "x");
    QStringList lines;
    ConsoleLogger logger([&lines](const QByteArray &line) { lines << QString::fromUtf8(line).chopped(1); });
    DatabaseManager database(blocked + QStringLiteral("/ClipsteadBasic"), logger);
    QVERIFY(!database.dbQueue());
    PersistenceManager persistence(database, PropertyStore(propertyFolder()));

    Job job(QStringLiteral("J"), QUuid::createUuid());
    job.setPropertiesJSON(QStringLiteral("{\"v\": 3}"));
    persistence.save(job, std::nullopt, 0);
    QCOMPARE(fileBytes(propertyFile(job.id())), QByteArray("{\"v\": 3}"));
    QVERIFY(persistence.loadAll().isEmpty());
    persistence.remove(job);
    QVERIFY(!QFileInfo::exists(propertyFile(job.id())));
    QTRY_COMPARE(lines.size(), 2);
    QVERIFY(lines.at(1).endsWith(QStringLiteral(" [ERROR] ❌ DatabaseManager: dbQueue is nil")));
}

QTEST_GUILESS_MAIN(TestPersistenceManager)
#include "tst_persistencemanager.moc"
