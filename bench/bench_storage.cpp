// Saving and loading the project tree, against raw SQLite and plain file I/O doing the same work; folding a
// command's result into a task, against parsing the result alone.

#include "support/BenchReport.h"

#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadShared/Engine/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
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

struct Row
{
    QUuid id;
    QString type;
    std::optional<QUuid> parentId;
    QString name;
    qint64 sortOrder;
    QString properties;
};

void check(int code, sqlite3 *db)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Creates the schema the application's migrations create, in a fresh file.
sqlite3 *openBaseline(const QString &path)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    check(sqlite3_exec(db,
                       "PRAGMA foreign_keys = ON;"
                       "CREATE TABLE IF NOT EXISTS primitives (id TEXT PRIMARY KEY, type TEXT NOT NULL, parentId TEXT "
                       "REFERENCES primitives(id) ON DELETE CASCADE, name TEXT NOT NULL, description TEXT NOT NULL, "
                       "tags TEXT NOT NULL, sortOrder INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'Pending')",
                       nullptr, nullptr, nullptr),
          db);
    return db;
}

void insertRows(sqlite3 *db, const std::vector<Row> &rows)
{
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO primitives VALUES (?, ?, ?, ?, '', '[]', ?, 'Pending')", -1, &insert, nullptr),
          db);
    for (const Row &row : rows) {
        const QByteArray id = row.id.toRfc4122();
        const QByteArray type = row.type.toUtf8();
        const QByteArray name = row.name.toUtf8();
        sqlite3_bind_blob(insert, 1, id.constData(), 16, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, type.constData(), int(type.size()), SQLITE_TRANSIENT);
        if (row.parentId) {
            const QByteArray parent = row.parentId->toRfc4122();
            sqlite3_bind_blob(insert, 3, parent.constData(), 16, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insert, 3);
        }
        sqlite3_bind_text(insert, 4, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 5, row.sortOrder);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

QString propertyPath(const QString &folder, const QUuid &id)
{
    return folder + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
}

void writeAtomically(const QString &path, const QString &text)
{
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
std::unique_ptr<Project> projectOf1000Tasks()
{
    auto project = std::make_unique<Project>(QStringLiteral("Bench"), QUuid::createUuid());
    auto job = std::make_shared<Job>(QStringLiteral("Job"), QUuid::createUuid());
    for (int i = 0; i < 1000; ++i) {
        auto task = std::make_shared<JobTask>(QStringLiteral("Task %1").arg(i), QUuid::createUuid());
        task->setPropertiesJSON(bag(i));
        job->appendTask(task);
    }
    project->appendJob(job);
    return project;
}

// Writes every item of the project, changed or not: a save that skips nothing.
void saveEveryItem(PersistenceManager &persistence, const Project &project)
{
    persistence.save(project, std::nullopt, 0);
    for (qsizetype j = 0; j < project.jobs().size(); ++j) {
        const Job &job = *project.jobs().at(j);
        persistence.save(job, project.id(), j);
        for (qsizetype t = 0; t < job.tasks().size(); ++t)
            persistence.save(*job.tasks().at(t), job.id(), t);
    }
}

void saveProject1000Tasks(ConsoleLogger &logger)
{
    const std::unique_ptr<Project> project = projectOf1000Tasks();
    const std::shared_ptr<Job> job = project->jobs().constFirst();
    std::vector<Row> rows{{project->id(), QStringLiteral("project"), std::nullopt, project->name(), 0, project->propertiesJSON()},
                          {job->id(), QStringLiteral("job"), project->id(), job->name(), 0, job->propertiesJSON()}};
    for (qsizetype i = 0; i < job->tasks().size(); ++i) {
        const auto &task = job->tasks().at(i);
        rows.push_back({task->id(), QStringLiteral("task"), job->id(), task->name(), i, task->propertiesJSON()});
    }

    std::vector<double> ours;
    std::vector<double> baseline;
    for (int run = 0; run < repetitions; ++run) {
        QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-storage-XXXXXX"));
        DatabaseManager database(folder.filePath(QStringLiteral("ours")), logger);
        PersistenceManager persistence(database, PropertyStore(folder.filePath(QStringLiteral("ours-properties"))));
        const auto measureOurs = [&] {
            ours.push_back(BenchReport::measure([&] { saveEveryItem(persistence, *project); }));
        };
        const QString properties = folder.filePath(QStringLiteral("baseline-properties"));
        QDir().mkpath(properties);
        sqlite3 *db = openBaseline(folder.filePath(QStringLiteral("baseline.sqlite")));
        const auto measureBaseline = [&] {
            baseline.push_back(BenchReport::measure([&] {
                for (const Row &row : rows)
                    writeAtomically(propertyPath(properties, row.id), row.properties);
                insertRows(db, rows);
            }));
        };
        measureInTurn(run, measureOurs, measureBaseline);
        sqlite3_close(db);
    }
    BenchReport::print("save_project_1000_tasks", median(ours), median(baseline));
}

// One edit of one task's properties in a saved 1,000-task project, then a save of the project, against
// writing the whole project.
void saveProject1000TasksOneEdit(ConsoleLogger &logger)
{
    const std::unique_ptr<Project> project = projectOf1000Tasks();
    const QList<std::shared_ptr<JobTask>> &tasks = project->jobs().constFirst()->tasks();
    std::vector<double> ours;
    std::vector<double> whole;
    for (int run = 0; run < repetitions; ++run) {
        QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-storage-XXXXXX"));
        DatabaseManager database(folder.filePath(QStringLiteral("db")), logger);
        PersistenceManager persistence(database, PropertyStore(folder.filePath(QStringLiteral("properties"))));
        persistence.saveProject(*project, 0);
        const auto measureOurs = [&] {
            const std::shared_ptr<JobTask> &edited = tasks.at(run * 97 % tasks.size());
            edited->setProperty(QStringLiteral("edit %1").arg(run), QStringLiteral("cs_note"));
            ours.push_back(BenchReport::measure([&] { persistence.saveProject(*project, 0); }));
        };
        const auto measureWhole = [&] {
            whole.push_back(BenchReport::measure([&] { saveEveryItem(persistence, *project); }));
        };
        measureInTurn(run, measureOurs, measureWhole);
    }
    BenchReport::print("save_project_1000_tasks_one_edit", median(ours), median(whole));
}

void loadAll10000Items(ConsoleLogger &logger)
{
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-storage-XXXXXX"));
    const QString properties = folder.filePath(QStringLiteral("properties"));
    QDir().mkpath(properties);
    std::vector<Row> rows;
    for (int p = 0; p < 100; ++p) {
        const QUuid project = QUuid::createUuid();
        rows.push_back({project, QStringLiteral("project"), std::nullopt, QStringLiteral("Project %1").arg(p), p, bag(p)});
        for (int j = 0; j < 10; ++j) {
            const QUuid job = QUuid::createUuid();
            rows.push_back({job, QStringLiteral("job"), project, QStringLiteral("Job %1").arg(j), j, bag(j)});
            for (int t = 0; t < 9; ++t)
                rows.push_back({QUuid::createUuid(), QStringLiteral("task"), job, QStringLiteral("Task %1").arg(t), t, bag(t)});
        }
    }
    // The same stored tree serves both sides: our database was made by our migrations and filled raw.
    {
        DatabaseManager database(folder.filePath(QStringLiteral("db")), logger);
    }
    sqlite3 *db = openBaseline(folder.filePath(QStringLiteral("db/db.sqlite")));
    insertRows(db, rows);
    for (const Row &row : rows) {
        QFile file(propertyPath(properties, row.id));
        if (!file.open(QIODevice::WriteOnly) || file.write(row.properties.toUtf8()) < 0)
            std::exit(1);
    }

    std::vector<double> ours;
    std::vector<double> baseline;
    qsizetype loadedRoots = 0;
    for (int run = 0; run < repetitions; ++run) {
        DatabaseManager database(folder.filePath(QStringLiteral("db")), logger);
        PersistenceManager persistence(database, PropertyStore(properties));
        ours.push_back(BenchReport::measure([&] { loadedRoots = persistence.loadAll().size(); }));

        qsizetype readRows = 0;
        baseline.push_back(BenchReport::measure([&] {
            sqlite3_stmt *select = nullptr;
            check(sqlite3_prepare_v2(db, "SELECT * FROM primitives", -1, &select, nullptr), db);
            std::vector<Row> read;
            while (sqlite3_step(select) == SQLITE_ROW) {
                Row row;
                row.id = QUuid::fromRfc4122(QByteArrayView(static_cast<const char *>(sqlite3_column_blob(select, 0)), 16));
                row.type = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 1)));
                if (sqlite3_column_type(select, 2) == SQLITE_BLOB)
                    row.parentId = QUuid::fromRfc4122(
                        QByteArrayView(static_cast<const char *>(sqlite3_column_blob(select, 2)), 16));
                row.name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 3)));
                row.sortOrder = sqlite3_column_int64(select, 6);
                QFile file(propertyPath(properties, row.id));
                if (file.open(QIODevice::ReadOnly))
                    row.properties = QString::fromUtf8(file.readAll());
                read.push_back(std::move(row));
            }
            sqlite3_finalize(select);
            readRows = qsizetype(read.size());
        }));
        if (loadedRoots != 100 || readRows != qsizetype(rows.size())) {
            std::fprintf(stderr, "load returned %lld projects and %lld rows\n", qint64(loadedRoots), qint64(readRows));
            std::exit(1);
        }
    }
    sqlite3_close(db);
    BenchReport::print("load_all_10000_items", median(ours), median(baseline));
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
    BenchReport::print("fold_result_8000_members", median(ours), median(baseline));
}

}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    ConsoleLogger logger([](const QByteArray &) {});
    saveProject1000Tasks(logger);
    saveProject1000TasksOneEdit(logger);
    loadAll10000Items(logger);
    foldResult8000Members();
    return 0;
}
