/*
 * Tests the store that keeps a tree of projects, jobs and tasks in two places: one database row
 * per item (type, parent, name, description, tags, position, status) and one JSON property file
 * per item, named after its id. init gives each test a fresh temporary folder holding a database,
 * a logger that discards its lines and a PersistenceManager. Most tests save a tree, change it in
 * memory or behind the store's back, and save again. They then compare three things: the rows
 * written, recorded by temporary triggers; the property files replaced, seen as changed inodes;
 * and a reload, described line by line against the tree in memory.
 */
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadCore/Storage/PropertyFileError.h"
#include "support/FileSizeLimit.h"
#include "support/ProjectTrees.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/stat.h>

// A change made to a saved project, in memory or behind the store's back.
using Edit = std::function<void(Project &)>;
// Both types are registered so that Edit and Refusal values can travel in QTest data columns.
Q_DECLARE_METATYPE(Edit)

// What makes a save fail for a while.
enum class Refusal { diskFull, databaseBusy };
Q_DECLARE_METATYPE(Refusal)

namespace {

// An item of a class the store does not know.
class OtherItem final : public Primitive
{
public:
    // Type name `other` with a fresh id; saving it writes a row whose type is `unknown`, and the
    // tree never takes it in.
    OtherItem()
        : Primitive(QStringLiteral("other"), QUuid::createUuid())
    {
    }
    std::optional<QList<AnyHierarchyItem>> children() const override { return QList<AnyHierarchyItem>(); }
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A missing or unopenable file reads as the marker `<missing>`, which no expected content
    // equals, so a comparison fails visibly instead of matching an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed open or a short write aborts the run, since every later check depends on the exact
    // bytes written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Names in list order, so comparisons check order as well as membership.
QStringList namesOf(const QList<std::shared_ptr<Primitive>> &items)
{
    QStringList names;
    for (const auto &item : items)
        names << item->name();
    return names;
}

// Serves lists of jobs and tasks; for a list of Primitive the non-template overload above is the
// better match and is chosen.
template<class Item>
QStringList namesOf(const QList<std::shared_ptr<Item>> &items)
{
    QStringList names;
    for (const auto &item : items)
        names << item->name();
    return names;
}

// A project of two jobs with three tasks each, named P, J0, J1 and T0.0 to T1.2, each task with a bag.
std::shared_ptr<Project> sampleProject()
{
    QList<std::shared_ptr<Job>> jobs;
    for (int j = 0; j < 2; ++j) {
        QList<std::shared_ptr<JobTask>> tasks;
        for (int t = 0; t < 3; ++t) {
            // Every task gets one property, so each has a property file with content to compare
            // and replace.
            auto task = ProjectTrees::task(QStringLiteral("T%1.%2").arg(j).arg(t));
            task->setProperty(QStringLiteral("step %1").arg(t), QStringLiteral("note"));
            tasks << task;
        }
        jobs << ProjectTrees::job(QStringLiteral("J%1").arg(j), tasks);
    }
    auto project = ProjectTrees::project(QStringLiteral("P"), jobs);
    // Loading writes the derived source fields into a project's bag; a saved bag that holds them all
    // comes back unchanged.
    project->loadFromProperties();
    return project;
}

QList<Primitive *> itemsOf(Project &project)
{
    // Pointers into the tree in tree order: the project, then each job followed by its tasks. They
    // stay valid only while the project keeps those jobs and tasks.
    QList<Primitive *> items{&project};
    for (const auto &job : project.jobs()) {
        items << job.get();
        for (const auto &task : job->tasks())
            items << task.get();
    }
    return items;
}

QList<std::shared_ptr<Project>> asProjects(const QList<std::shared_ptr<Primitive>> &roots)
{
    QList<std::shared_ptr<Project>> projects;
    for (const auto &root : roots)
        projects << std::dynamic_pointer_cast<Project>(root);
    return projects;
}

QString describe(const Primitive &item)
{
    // Joins every persisted field, so two items describe alike only when id, name, description,
    // tags, status and property JSON all match.
    return QStringList{item.id().toString(), item.name(), item.description(), item.tags().join(u'|'),
                       item.statusValue(), item.propertiesJSON()}
        .join(QStringLiteral(" · "));
}

// Everything a tree holds, one line per item in tree order, for comparing two trees.
QStringList describe(const QList<std::shared_ptr<Project>> &projects)
{
    QStringList lines;
    for (const auto &project : projects) {
        if (!project) {
            lines << QStringLiteral("<a root that is no project>");
            continue;
        }
        lines << describe(*project);
        for (const auto &job : project->jobs()) {
            lines << QStringLiteral("  ") + describe(*job);
            for (const auto &task : job->tasks())
                lines << QStringLiteral("    ") + describe(*task)
                             + (task->parentJob() == job ? QString() : QStringLiteral(" <not linked to its job>"));
        }
    }
    return lines;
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
    void deletingAnItemRemovesTheFilesUnderIt();
    void fileWriteFailureWritesNoRow();
    void failedSavesAreExplainedInTheUsersWords_data();
    void failedSavesAreExplainedInTheUsersWords();
    void databaseFailuresAreThrown();
    void withoutDatabaseEverySaveFails();
    void onlyChangedItemsAreWritten_data();
    void onlyChangedItemsAreWritten();
    void itemsChangedBehindTheStoreAreWrittenAgain_data();
    void itemsChangedBehindTheStoreAreWrittenAgain();
    void savingChangesWritesWhatChangedSinceTheLastSave_data();
    void savingChangesWritesWhatChangedSinceTheLastSave();
    void savingChangesAfterALoadWritesWhatChangedSince();
    void aFailedSaveStopsAtTheFailingItem();
    void whatAFailedSaveLeftIsWrittenByTheNext_data();
    void whatAFailedSaveLeftIsWrittenByTheNext();
    void aLoadedTreeIsWrittenOnlyWhereItDiffersFromItsFiles();
    void editSequencesReloadAsTheTreeInMemory_data();
    void editSequencesReloadAsTheTreeInMemory();

private:
    // These paths follow from init: the database lives under ClipsteadBasic, and property files
    // live in the folder given to the PropertyStore.
    QString databasePath() const { return m_folder->filePath(QStringLiteral("ClipsteadBasic/db.sqlite")); }
    QString propertyFolder() const { return m_folder->filePath(QStringLiteral("Clipstead/properties")); }
    QString propertyFile(const QUuid &id) const
    {
        // The file name is the id without braces, upper-cased, plus .json, matching where the
        // store writes each item's bag.
        return propertyFolder() + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
    }
    // Runs raw SQL on the store's own connection through its queue, so TEMP triggers and tables
    // created here see the store's later writes.
    void execute(const QString &sql) { m_database->dbQueue()->inDatabase([&](SqliteConnection &c) { c.execute(sql); }); }
    // From here on, every row that is inserted or updated is recorded by its name.
    void recordRowWrites();
    // The names recorded since the last call, in alphabetical order.
    QStringList takeRowWrites();
    // The inode of each item's property file, 0 when it is missing.
    QHash<QUuid, quint64> fileInodes(Project &project) const;
    // The names of the items whose property file was put in place since (a save puts a new file in place).
    QStringList filesReplacedSince(const QHash<QUuid, quint64> &inodes, Project &project) const;

    // Declared in the order init creates them; cleanup resets them in reverse, since the manager
    // uses the database and the database uses the logger.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<ConsoleLogger> m_logger;
    std::unique_ptr<DatabaseManager> m_database;
    std::unique_ptr<PersistenceManager> m_persistence;
};

void TestPersistenceManager::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // The sink drops every line, so tests run quietly.
    m_logger = std::make_unique<ConsoleLogger>([](const QByteArray &) {});
    // Short, so that a test can hold another connection's lock past it without waiting long.
    constexpr std::chrono::milliseconds busyTimeout(200);
    m_database = std::make_unique<DatabaseManager>(m_folder->filePath(QStringLiteral("ClipsteadBasic")), *m_logger,
                                                   busyTimeout);
    // A null queue means the database could not be opened; every test after this depends on it.
    QVERIFY(m_database->dbQueue());
    // Each test gets a manager that has written and read nothing, so no knowledge of earlier saves
    // carries over.
    m_persistence = std::make_unique<PersistenceManager>(*m_database, PropertyStore(propertyFolder()));
}

void TestPersistenceManager::cleanup()
{
    m_persistence.reset();
    m_database.reset();
    m_logger.reset();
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
        // The extra spaces and the nested array show that the bag text is stored as written, not
        // re-serialised: the loaded text must match it exactly.
        job->setPropertiesJSON(QStringLiteral("{\"cs_video_id\":\"v%1\",  \"z\": [1,2]}").arg(j));
        for (int t = 0; t < 3; ++t) {
            auto task = std::make_shared<JobTask>(QStringLiteral("Task %1.%2").arg(j).arg(t), QUuid::createUuid());
            task->setStatus(statuses.at(t));
            task->setTags({QStringLiteral("t%1").arg(t)});
            task->setDescription(QStringLiteral("step %1").arg(t));
            // Newlines, non-ASCII text and escaped quotes in the bag must come back byte for byte,
            // both in the file and on reload.
            task->setPropertiesJSON(QStringLiteral("{\n  \"command_template\" : \"echo 'ü' \\\"%1\\\"\"\n}\n").arg(t));
            job->appendTask(task);
            task->setParentJob(job);
        }
        project->appendJob(job);
    }
    auto second = std::make_shared<Project>(QStringLiteral("Second"), QUuid::createUuid());
    // The second project is saved first but at position 1, so seeing `Interviews` first after
    // loading shows roots are ordered by position, not by save order.
    m_persistence->saveProject(*second, 1);
    m_persistence->saveProject(*project, 0);

    QVERIFY(QFileInfo::exists(propertyFile(project->id())));
    // The task's property file holds exactly the UTF-8 bytes of its bag text.
    QCOMPARE(fileBytes(propertyFile(project->jobs().at(1)->tasks().at(2)->id())),
             project->jobs().at(1)->tasks().at(2)->propertiesJSON().toUtf8());

    const QList<std::shared_ptr<Primitive>> roots = m_persistence->loadAll();
    QCOMPARE(namesOf(roots), QStringList({"Interviews 🎙", "Second"}));
    const auto loaded = std::dynamic_pointer_cast<Project>(roots.at(0));
    QVERIFY(loaded);
    QCOMPARE(loaded->id(), project->id());
    QCOMPARE(loaded->description(), project->description());
    QCOMPARE(loaded->tags(), project->tags());
    // The project's status was never set, and it loads as Pending.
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
            // The loaded task points back to the loaded job it sits under, not to the original
            // tree.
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
        // `zero` gets position 0 and both others position 1. The expected order shows lower
        // positions come first, and ties keep the order the rows are read in, here the order they
        // were saved.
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
    // Empty content means the file is deleted and not written again.
    QTest::newRow("missing") << QByteArray() << "{}";
    QTest::newRow("not UTF-8") << QByteArray("{\"a\": \"\xff\xfe\"}") << "{}";
    QTest::newRow("cut-off character") << QByteArray("{\"a\": \"\xc3") << "{}";
    // `<folder>` is replaced by a directory made where the file belongs.
    QTest::newRow("folder in its place") << QByteArray("<folder>") << "{}";
    // Valid UTF-8 that is not JSON is kept as it is; only undecodable bytes, a missing file or a
    // directory give `{}`.
    QTest::newRow("not JSON, but text") << QByteArray("plain text é") << "plain text é";
    // A UTF-8 byte-order mark is not stripped: it stays as U+FEFF at the start of the text.
    QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbf{}") << QStringLiteral("\uFEFF{}");
}

void TestPersistenceManager::unreadablePropertyFilesReadAsEmptyBags()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    Job job(QStringLiteral("J"), QUuid::createUuid());
    // None of the rows expects this bag, so each result shows the text came from the file state
    // set up below.
    job.setPropertiesJSON(QStringLiteral("{\"kept\": false}"));
    m_persistence->save(job, std::nullopt, 0);
    const QString file = propertyFile(job.id());
    // Removes the file the save wrote, so every row starts from no file before setting its own
    // content.
    QVERIFY(QFile::remove(file));
    if (content == "<folder>")
        QVERIFY(QDir().mkpath(file));
    else if (!content.isEmpty())
        writeBytes(file, content);

    const QList<std::shared_ptr<Primitive>> roots = m_persistence->loadAll();
    QCOMPARE(roots.size(), 1);
    QCOMPARE(roots.at(0)->propertiesJSON(), expected);
    // Loading the file directly through the PropertyStore gives the same text as the loaded item.
    QCOMPARE(m_persistence->propertyStore().load(job.id()), expected);
}

void TestPersistenceManager::unusableRowTextsReadAsDefaults_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("expectedStatus");
    QTest::addColumn<QStringList>("expectedTags");
    // Task statuses must match a known name exactly, case included; anything else falls back to
    // Pending. A job keeps any status text.
    QTest::newRow("task, unknown status") << "task" << "Running" << R"(["x"])" << "Pending" << QStringList{"x"};
    QTest::newRow("task, wrong case") << "task" << "completed" << "[]" << "Pending" << QStringList();
    QTest::newRow("task, known status") << "task" << "Completed" << "[]" << "Completed" << QStringList();
    QTest::newRow("job keeps free text") << "job" << "Running" << "[]" << "Running" << QStringList();
    // Tags must be a JSON array made only of strings; a non-JSON text, an object or a mixed array
    // all give an empty list.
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
    // Writes the row straight into the database with no property file, so every row's bag loads as
    // `{}`.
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

    // Only project→job and job→task links enter the tree. The other item, the job under it, the
    // job under a job, the task under the project and the task under that task all stay out. The
    // parentless job becomes a second root.
    m_persistence->save(project, std::nullopt, 0);
    m_persistence->save(other, std::nullopt, 1);
    m_persistence->save(lostJob, other.id(), 0);
    m_persistence->save(jobUnderProject, projectId, 0);
    m_persistence->save(jobUnderJob, jobUnderProject.id(), 0);
    m_persistence->save(taskUnderProject, projectId, 1);
    m_persistence->save(taskUnderTask, taskUnderProject.id(), 0);
    m_persistence->save(parentless, std::nullopt, 2);

    const QList<PrimitiveRecord> rows = m_database->fetchAllPrimitives();
    // All eight items have rows, including those the tree will leave out.
    QCOMPARE(rows.size(), 8);
    // The second row fetched is the other item's; its class is stored as `unknown`.
    QCOMPARE(rows.at(1).type, QStringLiteral("unknown"));

    const QList<std::shared_ptr<Primitive>> roots = m_persistence->loadAll();
    QCOMPARE(namesOf(roots), QStringList({"project", "parentless job"}));
    const auto loaded = std::dynamic_pointer_cast<Project>(roots.at(0));
    QCOMPARE(namesOf(loaded->jobs()), QStringList({"job"}));
    // The task saved under the project, not under a job, does not end up under the job, which
    // loads with no tasks.
    QVERIFY(loaded->jobs().at(0)->tasks().isEmpty());
}

void TestPersistenceManager::savingAgainUpdatesTheRow()
{
    JobTask task(QStringLiteral("before"), QUuid::createUuid());
    m_persistence->save(task, std::nullopt, 0);
    task.setName(QStringLiteral("after"));
    task.setStatus(JobTaskStatus::Completed);
    task.setPropertiesJSON(QStringLiteral("{\"out\": 1}"));
    // Saving the same id again with a new position updates the one existing row in every column
    // and rewrites the file.
    m_persistence->save(task, std::nullopt, 4);

    const QList<PrimitiveRecord> rows = m_database->fetchAllPrimitives();
    QCOMPARE(rows.size(), 1);
    // An empty tag list is stored as the text `[]`, and an unset description as an empty string.
    QCOMPARE(rows.at(0), (PrimitiveRecord{task.id(), QStringLiteral("task"), std::nullopt, QStringLiteral("after"),
                                          QString(), QStringLiteral("[]"), 4, QStringLiteral("Completed")}));
    QCOMPARE(fileBytes(propertyFile(task.id())), QByteArray("{\"out\": 1}"));
}

void TestPersistenceManager::deletingAnItemRemovesTheFilesUnderIt()
{
    const std::shared_ptr<Project> project = sampleProject();
    const std::shared_ptr<Project> kept = sampleProject();
    m_persistence->saveProject(*project, 0);
    m_persistence->saveProject(*kept, 1);
    // Hidden files are listed too, so a leftover temporary file from a write would make the
    // comparison fail.
    const auto filesInFolder = [this] { return QDir(propertyFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    // Expected file names for every item still in the given trees, sorted to match the folder
    // listing.
    const auto filesOf = [this](const QList<std::shared_ptr<Project>> &projects) {
        QStringList names;
        for (const auto &each : projects) {
            for (const Primitive *item : itemsOf(*each))
                names << QFileInfo(propertyFile(item->id())).fileName();
        }
        names.sort();
        return names;
    };

    // A job: its tasks' files go with its own; those of its project and of the other job stay.
    const std::shared_ptr<Job> job = project->jobs().at(0);
    m_persistence->remove(*job);
    // Removing through the store does not change the tree in memory; the job is dropped from the
    // project here so that filesOf lists only what should remain.
    project->removeJob(job->id());
    QCOMPARE(filesInFolder(), filesOf({project, kept}));

    // A project: every file under it goes.
    m_persistence->remove(*project);
    QCOMPARE(filesInFolder(), filesOf({kept}));
    // One row per remaining item: the deleted project's rows, and those under it, are gone.
    QCOMPARE(m_database->fetchAllPrimitives().size(), itemsOf(*kept).size());
    // The remaining project reloads unchanged, with its jobs and tasks linked.
    QCOMPARE(describe(asProjects(m_persistence->loadAll())), describe({kept}));

    m_persistence->remove(*project); // already gone: nothing to do, nothing thrown
}

void TestPersistenceManager::fileWriteFailureWritesNoRow()
{
    // A file where the property folder should be: the folder cannot be made, so no file can be written.
    const QString blocked = m_folder->filePath(QStringLiteral("blocked"));
    writeBytes(blocked, "x");
    PersistenceManager persistence(*m_database, PropertyStore(blocked + QStringLiteral("/properties")));
    Job job(QStringLiteral("J"), QUuid::createUuid());
    // The file is written before the row, so the file error is thrown and no row is written.
    QVERIFY_THROWS_EXCEPTION(PropertyFileError, persistence.save(job, std::nullopt, 0));
    QVERIFY(m_database->fetchAllPrimitives().isEmpty());
}

void TestPersistenceManager::failedSavesAreExplainedInTheUsersWords_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("forWantOfRoom");
    // A file may grow no further than the process's limit: the property file refused first, or the database's log,
    // which SQLite calls an I/O error when the write is refused outright.
    QTest::newRow("a property file too large") << u"property file"_qs << true;
    QTest::newRow("the database's log too large") << u"database"_qs << true;
    QTest::newRow("the property folder cannot be made") << u"folder"_qs << false;
}

// Whatever part of the store refused a save, the user reads why in one sentence that names no file they never chose;
// a full disk is one reason however it was met, so that every project it keeps from being saved is named together.
void TestPersistenceManager::failedSavesAreExplainedInTheUsersWords()
{
    QFETCH(QString, refusal);
    QFETCH(bool, forWantOfRoom);
    const QString blocked = m_folder->filePath(QStringLiteral("blocked"));
    writeBytes(blocked, "x");
    PersistenceManager persistence(*m_database,
                                   PropertyStore(refusal == u"folder" ? blocked + u"/properties"_qs : propertyFolder()));
    // 16 KiB: small enough that the prepared bag or log write in each row goes past it.
    constexpr rlim_t limit = 16 * 1024;
    Job job(QStringLiteral("J"), QUuid::createUuid());
    if (refusal == u"database") {
        // The log already longer than the limit: the next write into it is refused outright.
        job.setDescription(QString(8 * limit, u'd'));
        persistence.save(job, std::nullopt, 0);
        QVERIFY(QFileInfo(m_database->path() + u"-wal"_qs).size() > qint64(limit));
        // A different description, so the second save must write the row again.
        job.setDescription(QString(8 * limit, u'e'));
    } else if (refusal == u"property file") {
        // A bag of 16 KiB of characters plus its JSON wrapper, so its file is just over the limit.
        job.setPropertiesJSON(u"{\"v\": \"%1\"}"_qs.arg(QString(limit, u'v')));
    }

    QString explained;
    try {
        // The limit object lives only inside this block, so the checks below run without it.
        const FileSizeLimit fileSizeLimit(limit);
        persistence.save(job, std::nullopt, 0);
        QFAIL("the save went through");
    } catch (const ClipsteadError &failure) {
        // Only the database refusal surfaces as a DatabaseError; the property file and the folder
        // fail as other kinds of ClipsteadError.
        QCOMPARE(dynamic_cast<const DatabaseError *>(&failure) != nullptr, refusal == u"database");
        explained = persistence.explain(failure);
    }
    // Both size refusals are explained as a full disk and name the database path, even when the
    // property file was the one refused. A folder that cannot be made names the folder and gives
    // the system's reason.
    if (forWantOfRoom)
        QCOMPARE(explained, u"The disk that holds “%1” is full."_qs.arg(m_database->path()));
    else
        QCOMPARE(explained, u"The folder “%1/properties” cannot be written: Not a directory."_qs.arg(blocked));
}

void TestPersistenceManager::databaseFailuresAreThrown()
{
    Job job(QStringLiteral("J"), QUuid::createUuid());
    job.setPropertiesJSON(QStringLiteral("{\"v\": 1}"));
    m_persistence->save(job, std::nullopt, 0);

    // These triggers abort every update and deletion of a row, while inserts and reads still work.
    execute(QStringLiteral("CREATE TRIGGER refuseUpdates BEFORE UPDATE ON primitives BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    execute(QStringLiteral("CREATE TRIGGER refuseDeletes BEFORE DELETE ON primitives BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    // The file is written before the row fails; the row keeps its old values.
    job.setName(QStringLiteral("renamed"));
    job.setPropertiesJSON(QStringLiteral("{\"v\": 2}"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_persistence->save(job, std::nullopt, 0));
    QCOMPARE(fileBytes(propertyFile(job.id())), QByteArray("{\"v\": 2}"));
    // value(0) gives a default record if no row were left, so the name check also fails in that
    // case.
    QCOMPARE(m_database->fetchAllPrimitives().value(0).name, QStringLiteral("J"));

    // A failed deletion keeps the file.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_persistence->remove(job));
    QVERIFY(QFileInfo::exists(propertyFile(job.id())));

    // A failed load returns nothing.
    execute(QStringLiteral("DROP TRIGGER refuseUpdates"));
    // With updates allowed again, an id that is not a UUID makes the load throw.
    execute(QStringLiteral("UPDATE primitives SET id = 'not a uuid'"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_persistence->loadAll());
}

// A store that could not be opened fails every save as the opening failed, so that the save is tried again and
// the user hears of it; the rows are never taken for written.
void TestPersistenceManager::withoutDatabaseEverySaveFails()
{
    const QString blocked = m_folder->filePath(QStringLiteral("blocked"));
    writeBytes(blocked, "x");
    QStringList lines;
    // Captures each logged line without its final character, the line ending, for the endsWith
    // check below.
    ConsoleLogger logger([&lines](const QByteArray &line) { lines << QString::fromUtf8(line).chopped(1); });
    // The database folder would lie under a plain file, so opening fails and dbQueue is null.
    DatabaseManager database(blocked + QStringLiteral("/ClipsteadBasic"), logger);
    QVERIFY(!database.dbQueue());
    const QString openFailure = database.openFailure()->description();
    PersistenceManager persistence(database, PropertyStore(propertyFolder()));
    // True only when the call throws a DatabaseError whose description is exactly the opening
    // failure's; no throw, or a different error, gives false.
    const auto failsAsTheOpening = [&openFailure](const std::function<void()> &use) {
        try {
            use();
        } catch (const DatabaseError &error) {
            return error.description() == openFailure;
        }
        return false;
    };

    Job job(QStringLiteral("J"), QUuid::createUuid());
    job.setPropertiesJSON(QStringLiteral("{\"v\": 3}"));
    QVERIFY(failsAsTheOpening([&] { persistence.save(job, std::nullopt, 0); }));
    const auto project = ProjectTrees::project(QStringLiteral("P"), {ProjectTrees::job(QStringLiteral("J"))});
    QVERIFY(failsAsTheOpening([&] { persistence.saveProject(*project, 0); }));
    QVERIFY(failsAsTheOpening([&] { persistence.loadAll(); }));
    // The file of an item whose row cannot be deleted stays.
    QVERIFY(failsAsTheOpening([&] { persistence.remove(job); }));
    // The failed save had already written this file, since a file goes before its row.
    QVERIFY(QFileInfo::exists(propertyFile(job.id())));
    // QTRY_VERIFY waits for the lines to arrive; the last one must report the missing queue.
    QTRY_VERIFY(lines.size() >= 2);
    QVERIFY(lines.last().endsWith(QStringLiteral(" [ERROR] ❌ DatabaseManager: dbQueue is nil")));
}

void TestPersistenceManager::recordRowWrites()
{
    // TEMP objects exist only on this connection, so only writes made through the store's own
    // connection are recorded; the `main.` prefix lets the temporary triggers watch the real
    // table.
    execute(QStringLiteral("CREATE TEMP TABLE rowWrites (name TEXT)"));
    for (const char *event : {"INSERT", "UPDATE"})
        execute(QStringLiteral("CREATE TEMP TRIGGER record%1 AFTER %1 ON main.primitives "
                               "BEGIN INSERT INTO rowWrites VALUES (NEW.name); END")
                    .arg(QLatin1String(event)));
}

QStringList TestPersistenceManager::takeRowWrites()
{
    QStringList names;
    m_database->dbQueue()->inDatabase([&names](SqliteConnection &connection) {
        {
            // Sorting by name makes the result independent of the order in which rows were
            // written.
            SqliteStatement select = connection.prepare(QStringLiteral("SELECT name FROM rowWrites ORDER BY name"));
            // The statement ends with this inner block, before the table is cleared on the same
            // connection.
            while (select.step())
                names << select.text(0);
        }
        connection.execute(QStringLiteral("DELETE FROM rowWrites"));
    });
    return names;
}

QHash<QUuid, quint64> TestPersistenceManager::fileInodes(Project &project) const
{
    QHash<QUuid, quint64> inodes;
    for (const Primitive *item : itemsOf(project)) {
        struct stat status;
        // stat fails for a missing file, which is recorded as 0; results are keyed by id, so tree
        // order does not matter.
        const bool exists = ::stat(QFile::encodeName(propertyFile(item->id())).constData(), &status) == 0;
        inodes.insert(item->id(), exists ? quint64(status.st_ino) : 0);
    }
    return inodes;
}

QStringList TestPersistenceManager::filesReplacedSince(const QHash<QUuid, quint64> &inodes, Project &project) const
{
    QStringList names;
    const QHash<QUuid, quint64> now = fileInodes(project);
    for (const Primitive *item : itemsOf(project)) {
        // A file that is gone now is never listed. An item missing from the old map, such as a
        // task added since, reads as 0 there and counts as replaced once its file exists.
        if (now.value(item->id()) != 0 && inodes.value(item->id()) != now.value(item->id()))
            names << item->name();
    }
    names.sort();
    return names;
}

void TestPersistenceManager::onlyChangedItemsAreWritten_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QStringList>("rowsWritten");
    QTest::addColumn<QStringList>("filesWritten");

    // Looks the task up in the project passed in, so each Edit reaches whichever tree it is
    // applied to.
    const auto task = [](Project &project, int job, int task) { return project.jobs().at(job)->tasks().at(task); };
    QTest::newRow("nothing changed") << Edit([](Project &) {}) << qint64(0) << QStringList() << QStringList();
    QTest::newRow("the same texts assigned again") << Edit([task](Project &project) {
        const QString bag = task(project, 0, 1)->propertiesJSON();
        // A new string with the same characters: equal content alone must keep the file from being
        // written.
        task(project, 0, 1)->setPropertiesJSON(QString(bag.constData(), bag.size()));
        project.jobs().at(1)->setTags(QStringList());
        // J1's tags were already empty and the project was already named `P`, so no row changes.
        project.setName(QStringLiteral("P"));
    }) << qint64(0) << QStringList() << QStringList();
    QTest::newRow("a task's property") << Edit([task](Project &project) {
        task(project, 0, 1)->setProperty(QStringLiteral("edited"), QStringLiteral("note"));
    }) << qint64(0) << QStringList() << QStringList{"T0.1"};
    QTest::newRow("the project's property") << Edit([](Project &project) {
        project.setProperty(QStringLiteral("x"), QStringLiteral("cs_note"));
    }) << qint64(0) << QStringList() << QStringList{"P"};
    QTest::newRow("a task renamed") << Edit([task](Project &project) {
        // A rename writes only the row, and the row write is recorded under the new name.
        task(project, 1, 2)->setName(QStringLiteral("renamed"));
    }) << qint64(0) << QStringList{"renamed"} << QStringList();
    QTest::newRow("a task's status") << Edit([task](Project &project) {
        task(project, 1, 0)->setStatus(JobTaskStatus::Completed);
    }) << qint64(0) << QStringList{"T1.0"} << QStringList();
    QTest::newRow("a job's tags and description") << Edit([](Project &project) {
        project.jobs().at(1)->setTags({QStringLiteral("t")});
        project.jobs().at(0)->setDescription(QStringLiteral("d"));
    }) << qint64(0) << QStringList{"J0", "J1"} << QStringList();
    // Only the position changes: the project's row is written for its new sort position, and
    // nothing under it.
    QTest::newRow("the project at another position")
        << Edit([](Project &) {}) << qint64(3) << QStringList{"P"} << QStringList();
    QTest::newRow("two tasks swapped") << Edit([](Project &project) {
        Job &job = *project.jobs().at(0);
        // Swapping the last two tasks rewrites only T0.1 and T0.2 for their new positions; T0.0
        // keeps index 0.
        job.setTasks({job.tasks().at(0), job.tasks().at(2), job.tasks().at(1)});
    }) << qint64(0) << QStringList{"T0.1", "T0.2"} << QStringList();
    QTest::newRow("jobs swapped") << Edit([](Project &project) {
        project.setJobs({project.jobs().at(1), project.jobs().at(0)});
    }) << qint64(0) << QStringList{"J0", "J1"} << QStringList();
    QTest::newRow("a task moved to the other job") << Edit([](Project &project) {
        const std::shared_ptr<Job> target = project.jobs().at(1);
        const std::shared_ptr<JobTask> moved = project.jobs().at(0)->tasks().at(2);
        project.jobs().at(0)->removeTask(moved->id());
        target->appendTask(moved);
        // Appended at index 3 of J1, T0.2 gets a new parent and position; J0's remaining tasks
        // keep indexes 0 and 1, so no other row changes.
        moved->setParentJob(target);
    }) << qint64(0) << QStringList{"T0.2"} << QStringList();
    QTest::newRow("a task inserted") << Edit([](Project &project) {
        const std::shared_ptr<Job> job = project.jobs().at(1);
        const auto added = ProjectTrees::task(QStringLiteral("new"));
        job->insertTask(1, added);
        added->setParentJob(job);
    }) << qint64(0) << QStringList{"T1.1", "T1.2", "new"} << QStringList{"new"};
    QTest::newRow("the first task deleted") << Edit([this](Project &project) {
        const std::shared_ptr<JobTask> deleted = project.jobs().at(0)->tasks().at(0);
        // Deleting T0.0 through the store removes its row; T0.1 and T0.2 move up one place each,
        // so their rows are written again.
        m_persistence->remove(*deleted);
        project.jobs().at(0)->removeTask(deleted->id());
    }) << qint64(0) << QStringList{"T0.1", "T0.2"} << QStringList();
}

void TestPersistenceManager::onlyChangedItemsAreWritten()
{
    QFETCH(Edit, edit);
    QFETCH(qint64, position);
    QFETCH(QStringList, rowsWritten);
    QFETCH(QStringList, filesWritten);
    const std::shared_ptr<Project> project = sampleProject();
    m_persistence->saveProject(*project, 0);
    // Recording starts after the first save, so only the second save's writes are compared.
    recordRowWrites();
    // Inodes are taken before the edit, so files added or replaced by the second save show up.
    const QHash<QUuid, quint64> inodes = fileInodes(*project);

    edit(*project);
    m_persistence->saveProject(*project, position);

    QCOMPARE(takeRowWrites(), rowsWritten);
    QCOMPARE(filesReplacedSince(inodes, *project), filesWritten);
    // Whatever was skipped, the reload must match the tree in memory.
    QCOMPARE(describe(asProjects(m_persistence->loadAll())), describe({project}));
}

void TestPersistenceManager::itemsChangedBehindTheStoreAreWrittenAgain_data()
{
    QTest::addColumn<Edit>("change");
    QTest::addColumn<QStringList>("rowsWritten");
    QTest::addColumn<QStringList>("filesWritten");

    const auto task = [](Project &project, int job, int task) { return project.jobs().at(job)->tasks().at(task); };
    QTest::newRow("property file removed") << Edit([this, task](Project &project) {
        // A failing QVERIFY in the Edit returns only from the lambda; the test checks
        // currentTestFailed afterwards.
        QVERIFY(QFile::remove(propertyFile(task(project, 0, 1)->id())));
    }) << QStringList() << QStringList{"T0.1"};
    QTest::newRow("property file rewritten") << Edit([this, task](Project &project) {
        // `{}` differs from the bag in memory; the next save replaces the file although nothing
        // changed in memory.
        writeBytes(propertyFile(task(project, 1, 0)->id()), "{}");
    }) << QStringList() << QStringList{"T1.0"};
    QTest::newRow("a task's row deleted") << Edit([this, task](Project &project) {
        // Only the row goes, so the save writes the row back and leaves the untouched file alone.
        m_database->deletePrimitive(task(project, 0, 2)->id());
    }) << QStringList{"T0.2"} << QStringList();
    QTest::newRow("a job's row deleted, its tasks' rows with it") << Edit([this](Project &project) {
        // Deleting a job's row removes its tasks' rows too, as the expected rewrite of all four
        // shows.
        m_database->deletePrimitive(project.jobs().at(1)->id());
    }) << QStringList{"J1", "T1.0", "T1.1", "T1.2"} << QStringList();
    QTest::newRow("a job removed through the store, still in the tree") << Edit([this](Project &project) {
        // Removing through the store takes both rows and files, but the tree still holds the job,
        // so the next save writes all four rows and files again.
        m_persistence->remove(*project.jobs().at(0));
    }) << QStringList{"J0", "T0.0", "T0.1", "T0.2"} << QStringList{"J0", "T0.0", "T0.1", "T0.2"};
    QTest::newRow("the project's rows deleted") << Edit([this](Project &project) {
        // Deleting the project's row takes every row under it; all nine rows are written again,
        // and no file.
        m_database->deletePrimitive(project.id());
    }) << QStringList{"J0", "J1", "P", "T0.0", "T0.1", "T0.2", "T1.0", "T1.1", "T1.2"} << QStringList();
}

void TestPersistenceManager::itemsChangedBehindTheStoreAreWrittenAgain()
{
    QFETCH(Edit, change);
    QFETCH(QStringList, rowsWritten);
    QFETCH(QStringList, filesWritten);
    const std::shared_ptr<Project> project = sampleProject();
    m_persistence->saveProject(*project, 0);
    change(*project);
    // A failed check inside change returned from the lambda only; stopping here keeps the test
    // from going on.
    if (QTest::currentTestFailed())
        return;
    recordRowWrites();
    const QHash<QUuid, quint64> inodes = fileInodes(*project);

    m_persistence->saveProject(*project, 0);

    QCOMPARE(takeRowWrites(), rowsWritten);
    QCOMPARE(filesReplacedSince(inodes, *project), filesWritten);
    QCOMPARE(describe(asProjects(m_persistence->loadAll())), describe({project}));
}

void TestPersistenceManager::savingChangesWritesWhatChangedSinceTheLastSave_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<qint64>("position");
    // `saved` is what saveChanges returns: false when the changes cannot be written on their own,
    // and a whole project's save is needed.
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QStringList>("rowsWritten");
    QTest::addColumn<QStringList>("filesWritten");

    const auto task = [](Project &project, int job, int task) { return project.jobs().at(job)->tasks().at(task); };
    QTest::newRow("nothing changed") << Edit([](Project &) {}) << qint64(0) << true << QStringList() << QStringList();
    QTest::newRow("properties of tasks in two jobs") << Edit([task](Project &project) {
        task(project, 0, 1)->setProperty(QStringLiteral("edited"), QStringLiteral("note"));
        task(project, 1, 0)->setProperty(QStringLiteral("edited"), QStringLiteral("note"));
    }) << qint64(0) << true << QStringList() << QStringList{"T0.1", "T1.0"};
    QTest::newRow("a status, a job's name, the project's description") << Edit([task](Project &project) {
        task(project, 1, 2)->setStatus(JobTaskStatus::Completed);
        project.jobs().at(0)->setName(QStringLiteral("J0 renamed"));
        project.setDescription(QStringLiteral("d"));
    }) << qint64(0) << true << QStringList{"J0 renamed", "P", "T1.2"} << QStringList();
    QTest::newRow("the project at another position")
        << Edit([](Project &) {}) << qint64(3) << true << QStringList{"P"} << QStringList();
    QTest::newRow("two tasks swapped") << Edit([](Project &project) {
        Job &job = *project.jobs().at(0);
        QList<std::shared_ptr<JobTask>> tasks = job.tasks();
        tasks.swapItemsAt(0, 2);
        // Swapping T0.0 and T0.2 writes both their rows, while T0.1 stays at index 1.
        job.setTasks(tasks);
    }) << qint64(0) << true << QStringList{"T0.0", "T0.2"} << QStringList();
    QTest::newRow("a task deleted, the ones after it move up") << Edit([this, task](Project &project) {
        m_persistence->remove(*task(project, 0, 0));
        project.jobs().at(0)->removeTask(task(project, 0, 0)->id());
    }) << qint64(0) << true << QStringList{"T0.1", "T0.2"} << QStringList();
    // What was not changed in memory is not looked at: the whole project's save brings it back.
    QTest::newRow("a file removed behind the store's back") << Edit([this, task](Project &project) {
        QVERIFY(QFile::remove(propertyFile(task(project, 0, 1)->id())));
    }) << qint64(0) << true << QStringList() << QStringList();
    QTest::newRow("a row deleted behind the store's back") << Edit([this, task](Project &project) {
        m_database->deletePrimitive(task(project, 1, 1)->id());
    }) << qint64(0) << true << QStringList() << QStringList();
    // A changed item without its row, or with one under another parent, needs the whole project's save.
    QTest::newRow("an edited task whose row was deleted") << Edit([this, task](Project &project) {
        task(project, 0, 1)->setProperty(QStringLiteral("edited"), QStringLiteral("note"));
        m_database->deletePrimitive(task(project, 0, 1)->id());
    }) << qint64(0) << false << QStringList() << QStringList();
    QTest::newRow("an edited task whose job's row was deleted") << Edit([this, task](Project &project) {
        task(project, 0, 1)->setProperty(QStringLiteral("edited"), QStringLiteral("note"));
        m_database->deletePrimitive(project.jobs().at(0)->id());
    }) << qint64(0) << false << QStringList() << QStringList();
    QTest::newRow("a task moved to another job") << Edit([task](Project &project) {
        const std::shared_ptr<JobTask> moved = task(project, 0, 1);
        project.jobs().at(0)->removeTask(moved->id());
        project.jobs().at(1)->appendTask(moved);
        moved->setParentJob(project.jobs().at(1));
    }) << qint64(0) << false << QStringList() << QStringList();
    QTest::newRow("a new task") << Edit([](Project &project) {
        const auto added = ProjectTrees::task(QStringLiteral("new"));
        project.jobs().at(1)->appendTask(added);
        added->setParentJob(project.jobs().at(1));
    }) << qint64(0) << false << QStringList() << QStringList();
}

void TestPersistenceManager::savingChangesWritesWhatChangedSinceTheLastSave()
{
    QFETCH(Edit, edit);
    QFETCH(qint64, position);
    QFETCH(bool, saved);
    QFETCH(QStringList, rowsWritten);
    QFETCH(QStringList, filesWritten);
    const std::shared_ptr<Project> project = sampleProject();
    m_persistence->saveProject(*project, 0);
    // Changes saved once are not written again.
    project->jobs().at(1)->tasks().at(1)->setProperty(QStringLiteral("saved before"), QStringLiteral("note"));
    // This first saveChanges writes the earlier property change, so the edit's comparison starts
    // from a store that holds everything in memory.
    QVERIFY(m_persistence->saveChanges(*project, 0));
    recordRowWrites();
    const QHash<QUuid, quint64> inodes = fileInodes(*project);

    edit(*project);
    if (QTest::currentTestFailed())
        return;
    // A false result must come with no writes at all, as the empty expected lists show for those
    // rows.
    QCOMPARE(m_persistence->saveChanges(*project, position), saved);

    QCOMPARE(takeRowWrites(), rowsWritten);
    QCOMPARE(filesReplacedSince(inodes, *project), filesWritten);
    // Whatever the cheap save left out, the whole project's save puts right.
    m_persistence->saveProject(*project, position);
    QCOMPARE(describe(asProjects(m_persistence->loadAll())), describe({project}));
}

void TestPersistenceManager::savingChangesAfterALoadWritesWhatChangedSince()
{
    const std::shared_ptr<Project> project = sampleProject();
    m_persistence->saveProject(*project, 0);
    // As after a restart: the store knows only what it reads.
    m_persistence = std::make_unique<PersistenceManager>(*m_database, PropertyStore(propertyFolder()));
    const std::shared_ptr<Project> loaded = asProjects(m_persistence->loadAll()).value(0);
    QVERIFY(loaded);
    recordRowWrites();
    const QHash<QUuid, quint64> inodes = fileInodes(*loaded);

    loaded->jobs().at(1)->tasks().at(0)->setStatus(JobTaskStatus::Error);
    loaded->jobs().at(0)->tasks().at(2)->setProperty(QStringLiteral("edited"), QStringLiteral("note"));
    QVERIFY(m_persistence->saveChanges(*loaded, 0));

    // Only the row of the task whose status changed and the file of the task whose bag changed are
    // written. This manager never saved the tree, so what it loaded counts as last saved.
    QCOMPARE(takeRowWrites(), QStringList{"T1.0"});
    QCOMPARE(filesReplacedSince(inodes, *loaded), QStringList{"T0.2"});
    QCOMPARE(describe(asProjects(m_persistence->loadAll())), describe({loaded}));
}

void TestPersistenceManager::aFailedSaveStopsAtTheFailingItem()
{
    const std::shared_ptr<Project> project = sampleProject();
    m_persistence->saveProject(*project, 0);
    // Every item gets a new name and a bag change, so each needs both its row and its file
    // written.
    for (Primitive *item : itemsOf(*project)) {
        item->setName(item->name() + QStringLiteral("*"));
        item->setProperty(QStringLiteral("edited"), QStringLiteral("cs_note"));
    }
    // Refuses only the update of T0.1's row, whose new name is `T0.1*`.
    execute(QStringLiteral("CREATE TRIGGER refuseOne BEFORE UPDATE ON primitives WHEN NEW.name = 'T0.1*' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    recordRowWrites();
    const QHash<QUuid, quint64> inodes = fileInodes(*project);

    // The items before the failing one are saved; its file is written but not its row; nothing after it.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, m_persistence->saveProject(*project, 0));
    // In tree order P, J0, T0.0, T0.1, and so on: the first three got their rows, T0.1's file was
    // replaced before its row failed, and nothing later was touched.
    QCOMPARE(takeRowWrites(), QStringList({"J0*", "P*", "T0.0*"}));
    QCOMPARE(filesReplacedSince(inodes, *project), QStringList({"J0*", "P*", "T0.0*", "T0.1*"}));

    // Saving again writes what is missing, and only that.
    execute(QStringLiteral("DROP TRIGGER refuseOne"));
    const QHash<QUuid, quint64> inodesAfterFailure = fileInodes(*project);
    m_persistence->saveProject(*project, 0);
    // T0.1's row is written now, but not its file, which the failed save had already replaced; P,
    // J0 and T0.0 are not written again.
    QCOMPARE(takeRowWrites(), QStringList({"J1*", "T0.1*", "T0.2*", "T1.0*", "T1.1*", "T1.2*"}));
    QCOMPARE(filesReplacedSince(inodesAfterFailure, *project), QStringList({"J1*", "T0.2*", "T1.0*", "T1.1*", "T1.2*"}));
    QCOMPARE(describe(asProjects(m_persistence->loadAll())), describe({project}));
}

void TestPersistenceManager::whatAFailedSaveLeftIsWrittenByTheNext_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<bool>("failingSaveIsWhole");
    QTest::addColumn<bool>("nextSaveIsWhole");
    const auto kind = [](bool whole) { return whole ? "whole-project save" : "save of changes"; };
    // Eight rows: each refusal, with each kind of failing save, followed by each kind of next
    // save.
    for (const auto &[refusal, name] : {std::pair(Refusal::diskFull, "disk full"), std::pair(Refusal::databaseBusy, "database busy")}) {
        for (const bool failingSaveIsWhole : {false, true}) {
            for (const bool nextSaveIsWhole : {false, true})
                QTest::addRow("%s, %s fails, then a %s", name, kind(failingSaveIsWhole), kind(nextSaveIsWhole))
                    << refusal << failingSaveIsWhole << nextSaveIsWhole;
        }
    }
}

void TestPersistenceManager::whatAFailedSaveLeftIsWrittenByTheNext()
{
    QFETCH(Refusal, refusal);
    QFETCH(bool, failingSaveIsWhole);
    QFETCH(bool, nextSaveIsWhole);
    const std::shared_ptr<Project> project = sampleProject();
    m_persistence->saveProject(*project, 0);
    // A whole-project save returns true, so both kinds report success the same way.
    const auto save = [this, &project](bool whole) {
        if (!whole)
            return m_persistence->saveChanges(*project, 0);
        m_persistence->saveProject(*project, 0);
        return true;
    };
    const QList<PrimitiveRecord> rowsBefore = m_database->fetchAllPrimitives();
    QHash<QUuid, QByteArray> filesBefore;
    for (const Primitive *item : itemsOf(*project))
        filesBefore.insert(item->id(), fileBytes(propertyFile(item->id())));
    // The folder's names are compared too, so a failed write leaves no stray file behind.
    const QStringList namesBefore = QDir(propertyFolder()).entryList(QDir::Files | QDir::Hidden);

    // A task's bag grows past what the disk still takes (yet less than a buffering writer holds back until it
    // closes the file); a task after it is renamed, which only its row shows.
    const std::shared_ptr<JobTask> grown = project->jobs().at(0)->tasks().at(1);
    // The 8 KiB text makes the file larger than the 4096 bytes allowed below.
    grown->setProperty(QString(8 * 1024, u'w'), QStringLiteral("transcript"));
    project->jobs().at(1)->tasks().at(0)->setName(QStringLiteral("renamed"));
    {
        std::optional<FileSizeLimit> fullDisk;
        std::optional<SqliteConnection> otherWriter;
        if (refusal == Refusal::diskFull) {
            // 4096 bytes is the largest file allowed while this object exists, so the grown task's
            // file is refused.
            fullDisk.emplace(4096);
        } else {
            // A second connection takes the write lock with BEGIN IMMEDIATE; with the 200 ms busy
            // timeout set in init, the store's write fails as locked.
            otherWriter.emplace(databasePath());
            otherWriter->execute(QStringLiteral("BEGIN IMMEDIATE"));
        }
        try {
            save(failingSaveIsWhole);
            QFAIL("the save did not fail");
        } catch (const ClipsteadError &error) {
            const QString reason = refusal == Refusal::diskFull
                ? QStringLiteral("The property file “%1” could not be saved: File too large").arg(propertyFile(grown->id()))
                : QStringLiteral("SQLite error 5: database is locked");
            QVERIFY2(error.description().startsWith(reason), qPrintable(error.description()));
        }
        // The limit is dropped before the checks below.
        fullDisk.reset();
        if (otherWriter) {
            // The connection reads on while the other writer holds its lock, and writes once it is gone.
            QCOMPARE(m_database->fetchAllPrimitives(), rowsBefore);
            // The other connection commits a row of its own before closing, so the database has
            // changed by the time the next save runs.
            otherWriter->execute(QStringLiteral("INSERT INTO appVersion (version, build, createdAt) "
                                                "VALUES ('2.0', '7', '2024-05-01 10:00:00.000')"));
            otherWriter->execute(QStringLiteral("COMMIT"));
        }
    }

    // Nothing is half-written: every row is as it was, and so is every file but the grown task's, which a
    // busy database finds written already (a file goes before its row).
    QCOMPARE(m_database->fetchAllPrimitives(), rowsBefore);
    for (const Primitive *item : itemsOf(*project)) {
        // With a busy database, the grown task's file was written before its row failed and
        // already holds the new bag. A full disk refused that very file, so it keeps its old
        // bytes.
        const bool writtenFirst = refusal == Refusal::databaseBusy && item == grown.get();
        QCOMPARE(fileBytes(propertyFile(item->id())), writtenFirst ? grown->propertiesJSON().toUtf8() : filesBefore.value(item->id()));
    }
    QCOMPARE(QDir(propertyFolder()).entryList(QDir::Files | QDir::Hidden), namesBefore);

    // The next save, of either kind, writes everything changed since the last one that succeeded.
    QVERIFY(save(nextSaveIsWhole));
    // A fresh reader checks the store, so the result does not depend on what the writing manager
    // remembers.
    PersistenceManager reader(*m_database, PropertyStore(propertyFolder()));
    QCOMPARE(describe(asProjects(reader.loadAll())), describe({project}));
}

void TestPersistenceManager::aLoadedTreeIsWrittenOnlyWhereItDiffersFromItsFiles()
{
    const std::shared_ptr<Project> project = sampleProject();
    m_persistence->saveProject(*project, 0);
    const QUuid unreadable = project->jobs().at(0)->tasks().at(1)->id();
    // These bytes are not valid UTF-8, so the load gives the task the bag `{}`.
    writeBytes(propertyFile(unreadable), "{\"a\": \"\xff\"}");
    // As after a restart: the store knows only what it reads.
    m_persistence = std::make_unique<PersistenceManager>(*m_database, PropertyStore(propertyFolder()));
    const std::shared_ptr<Project> loaded = asProjects(m_persistence->loadAll()).value(0);
    QVERIFY(loaded);
    recordRowWrites();
    const QHash<QUuid, quint64> inodes = fileInodes(*loaded);

    // A whole project's save right after a load, with nothing changed in memory.
    m_persistence->saveProject(*loaded, 0);

    // The file that could not be read holds what the loaded task holds now; nothing else is written.
    QCOMPARE(takeRowWrites(), QStringList());
    QCOMPARE(filesReplacedSince(inodes, *loaded), QStringList{"T0.1"});
    QCOMPARE(fileBytes(propertyFile(unreadable)), QByteArray("{}"));
}

void TestPersistenceManager::editSequencesReloadAsTheTreeInMemory_data()
{
    QTest::addColumn<quint32>("seed");
    // Six fixed seeds keep each random sequence of edits reproducible.
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void TestPersistenceManager::editSequencesReloadAsTheTreeInMemory()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    // bounded returns 0 to count − 1; every call here passes a count of at least 1, thanks to the
    // emptiness checks around it.
    const auto pick = [&random](qsizetype count) { return qsizetype(random.bounded(quint32(count))); };
    // The empty text lets names, descriptions and tags also be set empty.
    const QStringList texts{"a", "b", "c: ü", ""};
    const QStringList statuses{"Pending", "Ready", "Completed", "Error"};

    // Reads the store for the checks; reading through the manager that writes would refresh what it knows
    // of its files.
    PersistenceManager reader(*m_database, PropertyStore(propertyFolder()));
    // Describes the project as the store holds it, or an empty list when no root has that id.
    const auto storedTree = [&reader](const Project &project) {
        const QList<std::shared_ptr<Project>> loaded = asProjects(reader.loadAll());
        const auto found = std::find_if(loaded.cbegin(), loaded.cend(),
                                        [&project](const auto &each) { return each && each->id() == project.id(); });
        return found == loaded.cend() ? QStringList() : describe({*found});
    };

    QList<std::shared_ptr<Project>> projects{sampleProject(), sampleProject()};
    // As the application saves: at the project's position among the projects; as after a keystroke, what
    // changed since the last save, and the whole project where that cannot be done.
    const auto save = [&](const Project &project, bool onlyChanges = false) {
        // The position is the project's index in `projects`; the second project, for example,
        // saves at position 1.
        const qint64 position = std::find_if(projects.cbegin(), projects.cend(),
                                             [&project](const auto &each) { return each.get() == &project; })
                                - projects.cbegin();
        // When saveChanges returns false, the whole project's save follows.
        if (!onlyChanges || !m_persistence->saveChanges(project, position))
            m_persistence->saveProject(project, position);
    };
    for (const auto &project : std::as_const(projects))
        save(*project);

    // 90 steps, each one random edit to one project, usually followed by a save of that project
    // and a check of what the store holds.
    for (int step = 0; step < 90; ++step) {
        if (projects.isEmpty()) {
            projects << sampleProject();
            save(*projects.constFirst());
        }
        std::shared_ptr<Project> project = projects.at(pick(projects.size()));
        const QList<std::shared_ptr<Job>> jobs = project->jobs();
        const std::shared_ptr<Job> job = jobs.isEmpty() ? nullptr : jobs.at(pick(jobs.size()));
        const std::shared_ptr<JobTask> task =
            job && !job->tasks().isEmpty() ? job->tasks().at(pick(job->tasks().size())) : nullptr;
        // The project, the job or the task, whichever of them there is.
        Primitive *item = QList<Primitive *>{project.get(), job.get(), task.get()}.at(pick(3));
        // Null when the pick fell on a job or task the project does not have.
        if (!item)
            item = project.get();

        switch (random.bounded(15)) {
        case 0:
            item->setName(texts.at(pick(texts.size())));
            break;
        case 1:
            if (random.bounded(3) == 0)
                item->removeProperty(QStringLiteral("note"));
            else
                item->setProperty(texts.at(pick(texts.size())), QStringLiteral("note"));
            break;
        case 2:
            item->setDescription(texts.at(pick(texts.size())));
            break;
        case 3:
            // A tail of the text list: starting at index 0 to 3 gives four down to one tag.
            item->setTags(texts.mid(pick(texts.size())));
            break;
        case 4:
            // A status change reaches the store with the next save of its project, not by itself.
            item->setStatusValue(statuses.at(pick(statuses.size())));
            project = nullptr;
            break;
        case 5:
            item->setStatusValue(statuses.at(pick(statuses.size())));
            break;
        case 6:
            if (task) {
                QList<std::shared_ptr<JobTask>> tasks = job->tasks();
                // Moves the task to a random index in its own job, possibly the one it already
                // has.
                tasks.move(tasks.indexOf(task), pick(tasks.size()));
                job->setTasks(tasks);
            }
            break;
        case 7:
            if (job) {
                QList<std::shared_ptr<Job>> reordered = jobs;
                reordered.move(reordered.indexOf(job), pick(reordered.size()));
                project->setJobs(reordered);
            }
            break;
        case 8:
            if (task) {
                // The target may be the task's own job, in which case the task goes back in at a
                // random index.
                const std::shared_ptr<Job> target = jobs.at(pick(jobs.size()));
                job->removeTask(task->id());
                // size + 1 allows the end as an insertion point.
                target->insertTask(pick(target->tasks().size() + 1), task);
                task->setParentJob(target);
            }
            break;
        case 9:
            if (job) {
                const auto added = ProjectTrees::task(QStringLiteral("new %1").arg(step));
                job->insertTask(pick(job->tasks().size() + 1), added);
                added->setParentJob(job);
            }
            break;
        case 10:
            // jobs.size() + 1 lets the new job go at the end too.
            project->insertJob(pick(jobs.size() + 1),
                               ProjectTrees::job(QStringLiteral("new %1").arg(step),
                                                 {ProjectTrees::task(QStringLiteral("first")),
                                                  ProjectTrees::task(QStringLiteral("second"))}));
            break;
        case 11:
            if (task) {
                // Removed from the store first, then from the tree; the save below then checks
                // that the store matches the tree.
                m_persistence->remove(*task);
                job->removeTask(task->id());
            }
            break;
        case 12:
            if (job) {
                m_persistence->remove(*job);
                project->removeJob(job->id());
            }
            break;
        case 13:
            // A deleted project's rows go at once; the others keep their positions until they are saved.
            m_persistence->remove(*project);
            projects.removeAll(project);
            project = nullptr;
            break;
        case 14:
            // Appended last, so the save below gives it its first rows at the last position.
            project = sampleProject();
            projects << project;
            break;
        }
        // After a save the store holds the project as it is, whatever was written before.
        if (project) {
            // A coin flip between a save of changes and a whole project's save.
            save(*project, random.bounded(2) == 0);
            QCOMPARE(storedTree(*project), describe({project}));
        }

        // At steps 29, 59 and 89 every project is saved and reloaded, and the loaded trees must
        // equal those in memory; at step 59 the manager is replaced first.
        if (step % 30 == 29) {
            for (const auto &each : std::as_const(projects))
                save(*each);
            // Every other time as after a restart: a store that has written and read nothing yet.
            if (step % 60 == 59)
                m_persistence = std::make_unique<PersistenceManager>(*m_database, PropertyStore(propertyFolder()));
            const QList<std::shared_ptr<Project>> loaded = asProjects(m_persistence->loadAll());
            QCOMPARE(describe(loaded), describe(projects));
            // Editing goes on with the loaded tree, as the application's would.
            projects = loaded;
        }
    }
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPersistenceManager)
#include "tst_persistencemanager.moc"
