// Saving and loading the project tree, as the application does, against the plainest program keeping the
// same files and rows with the same promises (support/PlainStorage.h); folding a command's result into a
// task, against parsing the result alone.

#include "support/BenchAppState.h"
#include "support/BenchReport.h"
#include "support/PlainStorage.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadShared/Engine/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int repetitions = 6;

// A property bag of about 2 KB, shaped like a task's.
QString bag(int index)
{
    QString text = QStringLiteral("{\n    \"command_template\": \"{{ffmpegPath}} -y -i \\\"{{cs_input_file}}\\\" -vf "
                                  "scale=-2:720 \\\"{{cs_shadow_file}}\\\"\",\n    \"cs_index\": %1,\n")
                       .arg(index);
    text += QStringLiteral("    \"ui_definition\": \"") + QString(1700, u'u') + QStringLiteral("\"\n}\n");
    return text;
}

std::string bytesOf(const QString &text)
{
    return text.toStdString();
}

std::string bytesOf(const QUuid &id)
{
    return id.toRfc4122().toStdString();
}

PlainStorage::Row plainRow(const Primitive &item, const char *type, const std::optional<QUuid> &parentId, qint64 sortOrder)
{
    return PlainStorage::Row{bytesOf(item.id()), parentId ? bytesOf(*parentId) : std::string(), type,
                             bytesOf(item.name()), bytesOf(item.description()), "[]", sortOrder,
                             bytesOf(item.statusValue()), bytesOf(item.propertiesJSON())};
}

// The rows and file bytes the store holds for the project, as the plain program is given them.
std::vector<PlainStorage::Row> plainRows(const Project &project)
{
    std::vector<PlainStorage::Row> rows{plainRow(project, "project", std::nullopt, 0)};
    for (qsizetype j = 0; j < project.jobs().size(); ++j) {
        const Job &job = *project.jobs().at(j);
        rows.push_back(plainRow(job, "job", project.id(), j));
        for (qsizetype t = 0; t < job.tasks().size(); ++t)
            rows.push_back(plainRow(*job.tasks().at(t), "task", job.id(), t));
    }
    return rows;
}

// Each side goes first in half the runs: the disk's write-back of the run before weighs on whichever starts.
void measureInTurn(int run, const std::function<void()> &ours, const std::function<void()> &baseline)
{
    if (run % 2 == 0) {
        ours();
        baseline();
    } else {
        baseline();
        ours();
    }
}

// A project of one job with 1,000 tasks, each with a bag of its own.
std::shared_ptr<Project> projectOf1000Tasks()
{
    auto project = std::make_shared<Project>(QStringLiteral("Bench"), QUuid::createUuid());
    auto job = std::make_shared<Job>(QStringLiteral("Job"), QUuid::createUuid());
    for (int i = 0; i < 1000; ++i) {
        auto task = std::make_shared<JobTask>(QStringLiteral("Task %1").arg(i), QUuid::createUuid());
        task->setPropertiesJSON(bag(i));
        task->setParentJob(job);
        job->appendTask(task);
    }
    project->appendJob(job);
    return project;
}

// A database file opened by the plain program, closed with the object.
struct PlainDatabase
{
    explicit PlainDatabase(const std::string &path)
        : handle(PlainStorage::openDatabase(path))
    {
    }
    ~PlainDatabase() { sqlite3_close(handle); }
    PlainDatabase(const PlainDatabase &) = delete;
    PlainDatabase &operator=(const PlainDatabase &) = delete;

    sqlite3 *const handle;
};

// The plain program's own folder and database inside `folder`.
struct PlainStore
{
    explicit PlainStore(const QTemporaryDir &folder)
        : properties(bytesOf(folder.filePath(QStringLiteral("plain-properties"))))
        , database(bytesOf(folder.filePath(QStringLiteral("plain.sqlite"))))
    {
        QDir().mkpath(QString::fromStdString(properties));
    }

    const std::string properties;
    const PlainDatabase database;
    sqlite3 *const db = database.handle;
};

// save_project_1000_tasks: the first save of a project of 1,000 tasks, as the application saves a project
// (AppState::saveProject), against the plain program writing the same files and rows.
void saveProject1000Tasks()
{
    const std::shared_ptr<Project> project = projectOf1000Tasks();
    const std::vector<PlainStorage::Row> rows = plainRows(*project);
    GeminiAPI gemini;
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int run = 0; run < repetitions; ++run) {
        QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-storage-XXXXXX"));
        BenchAppState bench(folder.path(), gemini);
        bench.appState.setRootItems({AnyHierarchyItem(project)});
        const PlainStore plain(folder);
        measureInTurn(
            run, [&] { ours.push_back(BenchReport::measure([&] { bench.appState.saveProject(*project); })); },
            [&] { baseline.push_back(BenchReport::measure([&] { PlainStorage::save(plain.properties, plain.db, rows); })); });
        if (bench.database.fetchAllPrimitives().size() != qsizetype(rows.size()))
            std::exit(1);
    }
    BenchReport::print("save_project_1000_tasks", BenchReport::median(ours), BenchReport::median(baseline));
}

// save_project_1000_tasks_one_edit: one edit of one task's properties in a saved project of 1,000 tasks, then
// the project saved as the application saves it, against the plain program saving what changed with the
// same promise: it reads back every row (one SELECT) and takes every file's stamp (one fstatat each), so that
// rows and files removed or changed behind its back are written again, and replaces the edited task's file.
void saveProject1000TasksOneEdit()
{
    const std::shared_ptr<Project> project = projectOf1000Tasks();
    const QList<std::shared_ptr<JobTask>> &tasks = project->jobs().constFirst()->tasks();
    GeminiAPI gemini;
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int run = 0; run < repetitions; ++run) {
        QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-storage-XXXXXX"));
        BenchAppState bench(folder.path(), gemini);
        bench.appState.setRootItems({AnyHierarchyItem(project)});
        bench.appState.saveProject(*project);
        const PlainStore plain(folder);
        PlainStorage::save(plain.properties, plain.db, plainRows(*project));
        std::vector<PlainStorage::Stamp> stamps = PlainStorage::stamps(plain.properties, plainRows(*project));

        const int editedIndex = run * 97 % int(tasks.size());
        const std::shared_ptr<JobTask> &edited = tasks.at(editedIndex);
        edited->setProperty(QStringLiteral("edit %1").arg(run), QStringLiteral("cs_note"));
        const std::vector<PlainStorage::Row> rows = plainRows(*project);
        // The rows are the project's, its job's, then the tasks'.
        const size_t editedRow = size_t(2 + editedIndex);
        std::vector<bool> changed(rows.size(), false);
        changed[editedRow] = true;
        measureInTurn(
            run, [&] { ours.push_back(BenchReport::measure([&] { bench.appState.saveProject(*project); })); },
            [&] {
                baseline.push_back(BenchReport::measure(
                    [&] { PlainStorage::saveChanged(plain.properties, plain.db, rows, changed, stamps); }));
            });
        if (bench.persistence.propertyStore().load(edited->id()) != edited->propertiesJSON()
            || PlainStorage::readFile(plain.properties, PlainStorage::fileName(rows[editedRow].id)) != rows[editedRow].properties)
            std::exit(1);
    }
    BenchReport::print("save_project_1000_tasks_one_edit", BenchReport::median(ours), BenchReport::median(baseline));
}

// load_all_10000_items: the whole tree of 100 projects, each of 10 jobs of 9 tasks, loaded as the application
// loads it at start (PersistenceManager::loadAll), against the same work done plainly: one SELECT, every
// property file read and its text kept (ours parses a bag only when a property is first read), a plain struct
// per item put in its parent's list (PlainStorage::loadTree), the files read on as many threads as ours reads
// them with. Each side opens its connection afresh every round, so neither meets SQLite's cache of pages that
// the other or an earlier round filled; one round of each, not counted, brings the files into the system's
// cache for both.
void loadAll10000Items(ConsoleLogger &logger)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-storage-XXXXXX"));
    const QString properties = folder.filePath(QStringLiteral("properties"));
    QDir().mkpath(properties);
    std::vector<PlainStorage::Row> rows;
    const auto add = [&rows](const QUuid &id, const char *type, const std::optional<QUuid> &parent, const QString &name,
                             qint64 sortOrder, int bagIndex) {
        rows.push_back({bytesOf(id), parent ? bytesOf(*parent) : std::string(), type, bytesOf(name), "", "[]",
                        sortOrder, "Pending", bytesOf(bag(bagIndex))});
        return id;
    };
    for (int p = 0; p < 100; ++p) {
        const QUuid project = add(QUuid::createUuid(), "project", std::nullopt, QStringLiteral("Project %1").arg(p), p, p);
        for (int j = 0; j < 10; ++j) {
            const QUuid job = add(QUuid::createUuid(), "job", project, QStringLiteral("Job %1").arg(j), j, j);
            for (int t = 0; t < 9; ++t)
                add(QUuid::createUuid(), "task", job, QStringLiteral("Task %1").arg(t), t, t);
        }
    }
    // The same stored tree serves both sides: our database was made by our migrations and filled plainly.
    const QString databaseFolder = folder.filePath(QStringLiteral("db"));
    const std::string databasePath = bytesOf(databaseFolder + QStringLiteral("/db.sqlite"));
    {
        DatabaseManager database(databaseFolder, logger);
    }
    {
        const PlainDatabase db(databasePath);
        PlainStorage::save(bytesOf(properties), db.handle, rows);
    }

    const auto loadOurs = [&] {
        DatabaseManager database(databaseFolder, logger);
        PersistenceManager persistence(database, PropertyStore(properties));
        QList<std::shared_ptr<Primitive>> roots;
        const double ms = BenchReport::measure([&] { roots = persistence.loadAll(); });
        if (roots.size() != 100) {
            std::fprintf(stderr, "our load returned %lld projects\n", qint64(roots.size()));
            std::exit(1);
        }
        return ms;
    };
    const auto loadPlainly = [&] {
        const PlainDatabase db(databasePath);
        PlainStorage::Tree tree;
        const double ms = BenchReport::measure(
            [&] { tree = PlainStorage::loadTree(bytesOf(properties), db.handle, PropertyStore::mostThreads); });
        if (tree.roots.size() != 100 || tree.items.size() != rows.size()) {
            std::fprintf(stderr, "the plain load returned %zu projects of %zu items\n", tree.roots.size(),
                         tree.items.size());
            std::exit(1);
        }
        return ms;
    };
    loadOurs();
    loadPlainly();
    std::vector<double> ours;
    std::vector<double> baseline;
    for (int run = 0; run < repetitions; ++run)
        measureInTurn(run, [&] { ours.push_back(loadOurs()); }, [&] { baseline.push_back(loadPlainly()); });
    BenchReport::print("load_all_10000_items", BenchReport::median(ours), BenchReport::median(baseline));
}

void foldResult8000Members()
{
    // A command's output: a log line, then an object of texts and numbers, as a script could print it.
    QJsonObject result;
    for (int i = 0; i < 8000; ++i) {
        const QString key = QStringLiteral("member_%1").arg(i, 4, 10, QLatin1Char('0'));
        if (i % 2 == 0)
            result.insert(key, QStringLiteral("value %1").arg(i));
        else
            result.insert(key, i * 0.5);
    }
    const QByteArray json = QJsonDocument(result).toJson();
    const QString output = QStringLiteral("done\n") + QString::fromUtf8(json);

    std::vector<double> ours;
    std::vector<double> baseline;
    for (int run = 0; run < repetitions; ++run) {
        JobTask task(QStringLiteral("Probe"), QUuid::createUuid());
        task.setPropertiesJSON(bag(run));
        ours.push_back(BenchReport::measure([&] { TaskRunner::foldResult(output, task); }));
        qsizetype members = 0;
        baseline.push_back(BenchReport::measure([&] { members = QJsonDocument::fromJson(json).object().size(); }));
        if (members != 8000 || !task.property<QString>(QStringLiteral("member_7999"))) {
            std::fprintf(stderr, "the result was not folded\n");
            std::exit(1);
        }
    }
    BenchReport::print("fold_result_8000_members", BenchReport::median(ours), BenchReport::median(baseline));
}

}

int main(int argc, char *argv[])
{
    // No Secret Service answers: the settings' secrets read as empty, and the user's keyring is never asked.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    QCoreApplication application(argc, argv);
    ConsoleLogger logger([](const QByteArray &) {});
    saveProject1000Tasks();
    saveProject1000TasksOneEdit();
    loadAll10000Items(logger);
    foldResult8000Members();
    return 0;
}
