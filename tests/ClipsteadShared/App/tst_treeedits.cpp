// The tree edits of the application state: lookups, renames, deletions, new projects, jobs and tasks, the
// starter tasks, short-form projects from AI clips, and which of them reach the store.

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/App/InvalidTimeCodeError.h"
#include "support/AppStateFixture.h"
#include "support/FakeNativeAction.h"
#include "support/FileSizeLimit.h"
#include "support/ProcessGroups.h"
#include "support/ProjectTrees.h"
#include "support/StoreDamage.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

// Names in the list's order, read through each item's base, so a comparison checks order as well
// as names.
QStringList namesOf(const QList<AnyHierarchyItem> &items)
{
    QStringList names;
    for (const AnyHierarchyItem &item : items)
        names.append(item.base->name());
    return names;
}

// The same for a list of jobs or tasks held by shared pointers, as jobs() and tasks() give them.
template<class Item>
QStringList namesOf(const QList<std::shared_ptr<Item>> &items)
{
    QStringList names;
    for (const auto &item : items)
        names.append(item->name());
    return names;
}

// Runs the test body as the given edition, which the application name decides.
auto asEdition(const char *identifier)
{
    // The name before is kept in the returned guard, which sets it back when destroyed; the caller
    // must hold the guard in a variable for the whole test, since a guard dropped at once would
    // undo the edition straight away.
    const QString previous = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QString::fromLatin1(identifier));
    return qScopeGuard([previous] { QCoreApplication::setApplicationName(previous); });
}

// The project as the store holds it now.
std::shared_ptr<Project> storedProject(AppStateFixture &fixture, const QUuid &id)
{
    // Loads everything from the store on each call, so the result shows what the last save wrote,
    // not the objects in memory; an id not found, or found on an item that is not a project, gives
    // nullptr.
    for (const std::shared_ptr<Primitive> &item : fixture.persistence().loadAll()) {
        if (item->id() == id)
            return std::dynamic_pointer_cast<Project>(item);
    }
    return nullptr;
}

// A saved project "Film" with the job "Main Video Job" of four tasks (Completed, Error, Completed, Pending) and
// a second job "B-roll" with one task, in a tree after an empty project "Notes".
struct SavedTree
{
    std::shared_ptr<Project> notes;
    std::shared_ptr<Project> film;
    std::shared_ptr<Job> main;
    std::shared_ptr<Job> broll;
};

// The roots are set before the saves, Notes first, so each test starts with both projects and
// their jobs and tasks in the store; the returned pointers are the objects the state holds, so
// edits made through them are edits of its tree.
SavedTree savedTree(AppStateFixture &fixture)
{
    SavedTree tree;
    tree.main = job(u"Main Video Job"_qs, {task(u"Import"_qs, JobTaskStatus::Completed),
                                           task(u"Transcribe"_qs, JobTaskStatus::Error),
                                           task(u"Find Clips"_qs, JobTaskStatus::Completed),
                                           task(u"Publish"_qs, JobTaskStatus::Pending)});
    tree.broll = job(u"B-roll"_qs, {task(u"Import"_qs)});
    tree.notes = project(u"Notes"_qs);
    tree.film = project(u"Film"_qs, {tree.main, tree.broll});
    AppState &state = fixture.appState();
    state.setRootItems({AnyHierarchyItem(tree.notes), AnyHierarchyItem(tree.film)});
    state.saveProject(*tree.notes);
    state.saveProject(*tree.film);
    return tree;
}

// A task whose shell command is `command`, as a template would make it.
std::shared_ptr<JobTask> shellTask(const QString &name, const QString &command)
{
    // No arguments, an empty second text, empty properties "{}", Pending and a fresh id; the
    // command goes last, so it is what the task runs.
    return std::make_shared<JobTask>(name, QStringList(), QString(), u"{}"_qs, JobTaskStatus::Pending,
                                     QUuid::createUuid(), command);
}

// The process group a shell command wrote into `path` as its first act ("echo $$ > group"); 0 until then.
qint64 groupWrittenTo(const QString &path)
{
    QFile file(path);
    // A file not there yet or not readable gives 0, and so does text that is not a number, so a
    // caller can poll until a value above 0 appears.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// The ids of the items the store holds.
QSet<QUuid> storedIds(AppStateFixture &fixture)
{
    QSet<QUuid> ids;
    // Reads the rows straight from the database, not the projects loaded from them, so every
    // stored row is counted, those of jobs and tasks included.
    for (const PrimitiveRecord &row : fixture.database().fetchAllPrimitives())
        ids.insert(row.id);
    return ids;
}

// What makes a save fail for a while.
enum class Refusal { diskFull, databaseBusy, noConnection };

// Hands nothing to the engine; tree edits never run tasks.
void noRun(const std::shared_ptr<JobTask> &, AppState &, const TaskPaths &) {}

}

// Lets the data table carry a Refusal column and QFETCH read it back.
Q_DECLARE_METATYPE(Refusal)

class TestTreeEdits : public QObject
{
    Q_OBJECT

private slots:
    // Qt's test mode points the standard locations at test folders, so settings and stores made
    // here stay apart from the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void selectedItemSearchesDepthFirst();
    void hierarchyPathAndRootProject();

    void whatReachesTheStore_data();
    void whatReachesTheStore();
    void failedSaveIsLoggedAndTheEditGoesOn();
    void aFileTheDiskCannotTakeIsLoggedAndSavedLater_data();
    void aFileTheDiskCannotTakeIsLoggedAndSavedLater();
    void aFailedSaveIsTriedAgainByItself_data();
    void aFailedSaveIsTriedAgainByItself();
    void retriesWaitForAHeldStoreOnceATurn();
    void aStoreFoundDamagedIsNotWrittenIntoAgain();
    void theQuitAfterDamageNamesOnlyWhatIsLost();

    void renameReplacesColons_data();
    void renameReplacesColons();

    void deleteRefusesChildrenUnlessForced();
    void deleteProjectRemovesItsRowsAndCommands();
    void deleteJobRemovesItsPlaylistEntriesAndRenumbers();
    void deleteTaskResetsTheTasksAfterIt();
    void deletingEndsTheRunningCommand_data();
    void deletingEndsTheRunningCommand();
    void aDeletedTasksLateReportIsDropped();
    void deleteClearsOnlyTheSelectedItem();
    void failedDeleteChangesNothing();

    void newProjectNamesByEdition_data();
    void newProjectNamesByEdition();
    void projectNamesAreRefusedBlankOrTaken_data();
    void projectNamesAreRefusedBlankOrTaken();
    void clipProjectsOfOneTitleGetFoldersOfTheirOwn();
    void clipTitlesAreKeptAsWrittenOrNamed_data();
    void clipTitlesAreKeptAsWrittenOrNamed();
    void newJobsAndTasks();

    void starterTasksAddOnlyWhatIsMissing_data();
    void starterTasksAddOnlyWhatIsMissing();

    void clipProjectBuildsTheShortFormChain();
    void clipProjectTakesTheSourceAddressFromTheProject();
    void clipProjectNamesAreSafePathComponents_data();
    void clipProjectNamesAreSafePathComponents();
    void clipProjectRefusesBadTimeCodes_data();
    void clipProjectRefusesBadTimeCodes();
};

void TestTreeEdits::selectedItemSearchesDepthFirst()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // With no selection made, no item is found.
    QCOMPARE(state.selectedItem(), std::nullopt);

    // One item at each depth: both projects, a job, a task of the first job and the task of the
    // second job, so the search has to go below the projects and on into a later job.
    const QList<std::shared_ptr<Primitive>> items = {tree.notes, tree.film, tree.main, tree.main->tasks()[2],
                                                     tree.broll->tasks()[0]};
    for (const auto &item : items) {
        state.setSelectedPrimitiveID(item->id());
        const std::optional<AnyHierarchyItem> found = state.selectedItem();
        QVERIFY(found);
        QCOMPARE(found->base, item);
    }
    // An id that no item carries finds nothing.
    state.setSelectedPrimitiveID(QUuid::createUuid());
    QCOMPARE(state.selectedItem(), std::nullopt);
}

void TestTreeEdits::hierarchyPathAndRootProject()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // Transcribe, the second task of Main Video Job.
    const auto inTree = tree.main->tasks()[1];
    // Made but never added to the state, so no tree holds them.
    const auto strayJob = job(u"Stray"_qs, {task(u"Stray task"_qs)});
    const auto strayProject = project(u"Stray project"_qs);

    QCOMPARE(namesOf(state.hierarchyPath(AnyHierarchyItem(inTree))),
             (QStringList{u"Film"_qs, u"Main Video Job"_qs, u"Transcribe"_qs}));
    QCOMPARE(namesOf(state.hierarchyPath(AnyHierarchyItem(tree.broll))), (QStringList{u"Film"_qs, u"B-roll"_qs}));
    QCOMPARE(namesOf(state.hierarchyPath(AnyHierarchyItem(tree.film))), QStringList{u"Film"_qs});
    QCOMPARE(namesOf(state.hierarchyPath(AnyHierarchyItem(strayJob))), QStringList{u"Stray"_qs});
    // A stray task's path holds the task alone, not the job that holds it.
    QCOMPARE(namesOf(state.hierarchyPath(AnyHierarchyItem(strayJob->tasks()[0]))), QStringList{u"Stray task"_qs});

    QCOMPARE(state.rootProject(inTree), tree.film);
    QCOMPARE(state.rootProject(tree.broll), tree.film);
    // A project is its own, in the tree or not.
    QCOMPARE(state.rootProject(strayProject), strayProject);
    // A job that no project in the tree holds has no root project.
    QCOMPARE(state.rootProject(strayJob), nullptr);
}

void TestTreeEdits::whatReachesTheStore_data()
{
    QTest::addColumn<QString>("operation");
    // Whether the project's unsaved description reaches the store after the operation.
    QTest::addColumn<bool>("saves");

    // Edits save the project that holds them.
    QTest::newRow("rename a project") << "rename project" << true;
    QTest::newRow("rename a task") << "rename task" << true;
    QTest::newRow("delete a job") << "delete job" << true;
    QTest::newRow("delete a task") << "delete task" << true;
    QTest::newRow("add a job") << "add job" << true;
    QTest::newRow("add a task") << "add task" << true;
    QTest::newRow("starter tasks for an empty job") << "starter tasks" << true;
    QTest::newRow("save the root project of a task") << "save root project" << true;
    // Nothing to add: nothing is written.
    QTest::newRow("starter tasks all present") << "starter tasks again" << false;
    // What the user runs or resets is saved as an edit is.
    QTest::newRow("run the project") << "run project" << true;
    QTest::newRow("run a job") << "run job" << true;
    QTest::newRow("run a task") << "run task" << true;
    QTest::newRow("stop or reset a failed task") << "stop or reset" << true;
    QTest::newRow("reset the project") << "reset project" << true;
    QTest::newRow("reset a job") << "reset job" << true;
    // The steps on the way, which the engine and the tree edits take before a save of their own, save nothing.
    QTest::newRow("reset a task") << "reset task" << false;
    QTest::newRow("reset a pipeline") << "reset pipeline" << false;
}

void TestTreeEdits::whatReachesTheStore()
{
    QFETCH(QString, operation);
    QFETCH(bool, saves);

    // noRun is handed to the fixture in place of the engine, so the run operations below start no
    // command and the test looks only at what they save.
    AppStateFixture fixture({}, noRun);
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    const auto emptyJob = job(u"Empty"_qs);
    // An empty job, saved with the film, for the starter-task rows to fill.
    tree.film->appendJob(emptyJob);
    state.saveProject(*tree.film);
    // The task paths the run operations need, taken from the fixture's settings.
    const TaskPaths settings = TaskPaths::current(fixture.defaults());
    // An edit in memory that only a save of the project writes.
    tree.film->setDescription(u"unsaved"_qs);

    const auto transcribe = tree.main->tasks()[1];
    if (operation == u"rename project")
        state.rename(AnyHierarchyItem(tree.film), u"Film cut"_qs);
    else if (operation == u"rename task")
        state.rename(AnyHierarchyItem(transcribe), u"Transcribe again"_qs);
    else if (operation == u"delete job")
        state.remove(AnyHierarchyItem(tree.broll), true);
    else if (operation == u"delete task")
        state.remove(AnyHierarchyItem(transcribe), false);
    else if (operation == u"add job")
        state.addJob(tree.film);
    else if (operation == u"add task")
        state.addTask(tree.broll);
    else if (operation == u"starter tasks")
        state.addMissingTemplateTasks(emptyJob);
    else if (operation == u"save root project")
        state.saveRootProject(transcribe);
    else if (operation == u"starter tasks again") {
        // The first call adds the starter tasks and saves the film while its description is still
        // "unsaved"; the second finds every starter task present and must write nothing, so
        // "unsaved again" must not reach the store.
        state.addMissingTemplateTasks(emptyJob);
        tree.film->setDescription(u"unsaved again"_qs);
        state.addMissingTemplateTasks(emptyJob);
    } else if (operation == u"run project")
        state.run(tree.film, settings);
    else if (operation == u"run job")
        state.runJob(*tree.main, settings);
    else if (operation == u"run task")
        state.runTask(transcribe, settings);
    else if (operation == u"reset task")
        state.resetTask(*transcribe);
    else if (operation == u"stop or reset")
        state.stopOrResetTask(*transcribe);
    else if (operation == u"reset pipeline")
        state.resetPipeline(*tree.main, 0);
    else if (operation == u"reset project")
        state.reset(tree.film);
    else if (operation == u"reset job")
        state.resetJob(*tree.main);
    else
        QFAIL("unknown operation");

    const std::shared_ptr<Project> stored = storedProject(fixture, tree.film->id());
    QVERIFY(stored);
    // The expected description: "unsaved" for the starter-tasks-again row, as its first call saved
    // it; the in-memory description for an operation that saves; otherwise the empty description
    // of the save made before setDescription.
    const QString expected = operation == u"starter tasks again" ? u"unsaved"_qs : saves ? tree.film->description() : QString();
    QCOMPARE(stored->description(), expected);
    if (!saves) {
        // The store still holds the statuses of the last save.
        QCOMPARE(ProjectTrees::statuses(*stored->jobs()[0]),
                 (QStringList{u"Completed"_qs, u"Error"_qs, u"Completed"_qs, u"Pending"_qs}));
        QCOMPARE(stored->jobs()[0]->statusValue(), u"Pending"_qs);
    }
}

void TestTreeEdits::failedSaveIsLoggedAndTheEditGoesOn()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // A folder in the place of the job's property file makes its save fail; the project before it is written.
    const QString blocked = fixture.persistence().propertyStore().filePath(tree.main->id());
    QVERIFY(QFile::remove(blocked));
    QVERIFY(QDir().mkpath(blocked));

    // The rename goes on in memory although the save under it fails.
    state.rename(AnyHierarchyItem(tree.film), u"Renamed"_qs);
    QCOMPARE(tree.film->name(), u"Renamed"_qs);
    // Exactly one line is logged for the failed save.
    QTRY_COMPARE(fixture.stateLines().size(), 1);
    QVERIFY(fixture.stateLines().first().startsWith(u"[ERROR] ❌ Failed to save project: "_qs));
    QCOMPARE(storedProject(fixture, tree.film->id())->name(), u"Renamed"_qs);
}

void TestTreeEdits::aFileTheDiskCannotTakeIsLoggedAndSavedLater_data()
{
    QTest::addColumn<bool>("nextSaveIsWhole");
    QTest::newRow("then a keystroke in another task") << false;
    QTest::newRow("then the whole project's save") << true;
}

void TestTreeEdits::aFileTheDiskCannotTakeIsLoggedAndSavedLater()
{
    QFETCH(bool, nextSaveIsWhole);
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // The store, to read the task's property file back, and that file's contents from the last
    // save, to compare after the failed write.
    const PropertyStore &store = fixture.persistence().propertyStore();
    const std::shared_ptr<JobTask> grown = tree.main->tasks().at(1);
    const QString stored = store.load(grown->id());

    // More than the disk takes, less than a buffering writer holds back until it closes the file.
    grown->setProperty(QString(8 * 1024, u'w'), u"transcript"_qs);
    {
        // The limit lasts only to the brace: 4096 bytes is less than the 8 KiB property written,
        // so the task's file cannot be written whole.
        const FileSizeLimit fullDisk(4096);
        state.saveTask(*grown);
    }
    // The failed write left the stored file as it was, not cut short at the limit.
    QCOMPARE(store.load(grown->id()), stored);
    QTRY_COMPARE(fixture.stateLines(),
                 QStringList{u"[ERROR] ❌ Failed to save project: The property file “%1” could not be saved: File too large"_qs.arg(
                     store.filePath(grown->id()))});

    // Space is back.
    if (nextSaveIsWhole) {
        // A save of the whole project writes every task, the failed one among them.
        state.saveProject(*tree.film);
    } else {
        // A save of another task alone; the loop below shows it writes the earlier failed task's
        // file as well.
        const std::shared_ptr<JobTask> typedIn = tree.broll->tasks().at(0);
        typedIn->setProperty(u"a note"_qs, u"cs_note"_qs);
        state.saveTask(*typedIn);
    }
    const std::shared_ptr<Project> reloaded = storedProject(fixture, tree.film->id());
    QVERIFY(reloaded);
    // Compares every task's properties, stored against memory, so the 8 KiB transcript of
    // Transcribe must be there in either case.
    for (qsizetype j = 0; j < tree.film->jobs().size(); ++j) {
        for (qsizetype t = 0; t < tree.film->jobs().at(j)->tasks().size(); ++t)
            QCOMPARE(reloaded->jobs().at(j)->tasks().at(t)->propertiesJSON(), tree.film->jobs().at(j)->tasks().at(t)->propertiesJSON());
    }
    // Delivers the events already posted, so a line the saves logged is counted at once, without a
    // wait.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.stateLines().size(), 2);
    // Two lines in all: the earlier failure and one line saying it is over.
    QCOMPARE(fixture.stateLines().last(), u"[INFO] ✅ Saved project “Film” after earlier failures."_qs);
}

void TestTreeEdits::aFailedSaveIsTriedAgainByItself_data()
{
    // Three ways a save fails for a while: a size limit on files, a write lock held by another
    // connection, and the fixture's own connection closed.
    QTest::addColumn<Refusal>("refusal");
    QTest::newRow("disk full") << Refusal::diskFull;
    QTest::newRow("another program holding the database's write lock") << Refusal::databaseBusy;
    QTest::newRow("no connection to the database") << Refusal::noConnection;
}

void TestTreeEdits::aFailedSaveIsTriedAgainByItself()
{
    QFETCH(Refusal, refusal);
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    constexpr std::chrono::milliseconds retryInterval(100);
    // A retry every 100 ms keeps the waits below short; five intervals give room for several
    // retries.
    state.setSaveRetryInterval(retryInterval);
    const SavedTree tree = savedTree(fixture);
    const std::shared_ptr<JobTask> typedIn = tree.main->tasks().at(1);
    // Read as a fresh start reads it, over a connection of its own, apart from what the saving manager knows.
    const auto storedTask = [&fixture] {
        // A logger that drops every line keeps this second connection's messages out of the lines
        // the test counts.
        ConsoleLogger unheard([](const QByteArray &) {});
        DatabaseManager database(QFileInfo(fixture.database().path()).absolutePath(), unheard);
        PersistenceManager restarted(database, PropertyStore(fixture.persistence().propertyStore().directory()));
        // The second item loaded is taken to be Film, which savedTree saved after Notes; index 1
        // of its first job is Transcribe.
        const auto stored = std::dynamic_pointer_cast<Project>(restarted.loadAll().value(1));
        return stored->jobs().at(0)->tasks().at(1);
    };

    // An edit of the task's row and of its file: more than the disk takes, less than a buffering writer
    // holds back until it closes the file.
    typedIn->setName(u"Transcribe again"_qs);
    // 8 KiB of text, twice the 4096-byte limit the disk-full row sets.
    typedIn->setProperty(QString(8 * 1024, u'w'), u"transcript"_qs);
    {
        // Optional, so only the refusal this row chooses is made, and each ends at the brace.
        std::optional<FileSizeLimit> fullDisk;
        std::optional<SqliteConnection> otherProgram;
        if (refusal == Refusal::diskFull) {
            fullDisk.emplace(4096);
        } else if (refusal == Refusal::databaseBusy) {
            // BEGIN IMMEDIATE on a second connection takes the database's write lock and keeps it
            // until that connection goes.
            otherProgram.emplace(fixture.database().dbQueue()->path());
            otherProgram->execute(u"BEGIN IMMEDIATE"_qs);
        } else {
            // With its connection closed, the fixture's store refuses every write.
            fixture.database().close();
        }
        // Declared after the refusals, the guard runs before them at the brace: the fixture's
        // connection is opened again, then the other connection and the size limit go. It reopens
        // for every row, not only the one that closed it.
        const auto reopen = qScopeGuard([&fixture] { fixture.database().open(); });
        QElapsedTimer keystroke;
        keystroke.start();
        state.saveTask(*typedIn);
        // The window's thread waited a moment at most, not the seconds another program may hold its lock.
        QVERIFY2(keystroke.elapsed() < 1000, qPrintable(u"%1 ms"_qs.arg(keystroke.elapsed())));
        // One failure line, however many retries follow.
        QTRY_COMPARE(fixture.stateLines().size(), 1);
        QVERIFY(fixture.stateLines().first().startsWith(u"[ERROR] ❌ Failed to save project: "_qs));

        // The save is tried again while the refusal lasts, and says nothing new.
        QTest::qWait(5 * int(retryInterval.count()));
        QCOMPARE(fixture.stateLines().size(), 1);
        // A reading of its own shows the store still holds the old name while the refusal lasts.
        QCOMPARE(storedTask()->name(), u"Transcribe"_qs);
    }

    // Without another edit, the change reaches the store once it can, and the failure said before is said to
    // be over.
    QTRY_COMPARE(storedTask()->name(), typedIn->name());
    // Once the store takes writes again, the retry writes the property file as well as the row.
    QCOMPARE(storedTask()->propertiesJSON(), typedIn->propertiesJSON());
    QTRY_COMPARE(fixture.stateLines().size(), 2);
    QCOMPARE(fixture.stateLines().last(), u"[INFO] ✅ Saved project “Film” after earlier failures."_qs);
    // With the save through, no failed save is left to retry.
    QVERIFY(!state.hasFailedSaves());

    // And then no more: a file removed behind the application's back stays away until the next save.
    const QString file = fixture.persistence().propertyStore().filePath(typedIn->id());
    QVERIFY(QFile::remove(file));
    QTest::qWait(5 * int(retryInterval.count()));
    QVERIFY(!QFileInfo::exists(file));
}

// While another program holds the store, the retries of several projects wait out its lock once a turn of the
// event loop, not once a project: the window never freezes for longer than one wait. Once the lock is let go,
// every project reaches the store without another edit.
void TestTreeEdits::retriesWaitForAHeldStoreOnceATurn()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    // Short retries give many chances, within the 1.5 s measured below, for waits to pile up in
    // one turn.
    state.setSaveRetryInterval(std::chrono::milliseconds(100));
    QList<std::shared_ptr<Project>> projects;
    QList<AnyHierarchyItem> items;
    // Six projects, each with one job of one task, so six saves fail and six retries wait on the
    // same lock.
    for (int number = 1; number <= 6; ++number) {
        projects << project(u"Project %1"_qs.arg(number), {job(u"Main Video Job"_qs, {task(u"Draft"_qs)})});
        items << AnyHierarchyItem(projects.last());
    }
    state.setRootItems(items);
    // Saved while the store is free, so each project has rows for the edits below to change.
    for (const auto &project : std::as_const(projects))
        state.saveProject(*project);

    // A second connection made in place, so that resetting the optional below closes it and lets
    // the lock go.
    std::optional<SqliteConnection> otherProgram(std::in_place, fixture.database().dbQueue()->path());
    otherProgram->execute(u"BEGIN IMMEDIATE"_qs);
    for (const auto &project : std::as_const(projects)) {
        // Each project is edited and saved under the lock, so each has a failed save of its own to
        // retry.
        project->jobs().first()->tasks().first()->setName(u"Edited"_qs);
        state.saveProject(*project);
    }
    // One failure line for each of the six projects.
    QTRY_COMPARE(fixture.stateLines().filter(u"❌ Failed to save project: "_qs).size(), projects.size());

    // A timer due at every turn of the event loop measures the turns while the retries come and go.
    QElapsedTimer turn;
    // The longest gap seen between two timeouts of the zero-interval timer, in milliseconds.
    qint64 longestTurn = 0;
    QTimer everyTurn;
    everyTurn.setInterval(0);
    connect(&everyTurn, &QTimer::timeout, &everyTurn, [&turn, &longestTurn] {
        longestTurn = std::max(longestTurn, turn.restart());
    });
    turn.start();
    everyTurn.start();
    // 1.5 s of retries and turns while the lock is held.
    QTest::qWait(1500);
    everyTurn.stop();
    // The busy timeout of one connection; a turn shorter than three of them shows the six retries
    // did not all wait in the same turn.
    const qint64 oneWait = SqliteConnection::defaultBusyTimeout.count();
    QVERIFY2(longestTurn < 3 * oneWait, qPrintable(u"a turn of %1 ms"_qs.arg(longestTurn)));

    // Destroying the other connection ends its transaction and its lock.
    otherProgram.reset();
    for (const auto &project : std::as_const(projects))
        QTRY_COMPARE(storedProject(fixture, project->id())->jobs().first()->tasks().first()->name(), u"Edited"_qs);
    // Each failure said once, and once that it is over.
    QTRY_COMPARE(fixture.stateLines().filter(u"✅ Saved project “"_qs).size(), projects.size());
    // Twelve lines for six projects: one failure and one recovery each.
    QCOMPARE(fixture.stateLines().size(), 2 * projects.size());
}

// Damage met by a save is no passing fault: the store is closed at once, so nothing more is written into it, no
// save is tried again, and each project that cannot be saved is said to be so for that reason. A project not
// edited meanwhile is not among them.
void TestTreeEdits::aStoreFoundDamagedIsNotWrittenIntoAgain()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    constexpr std::chrono::milliseconds retryInterval(100);
    // Retries every 100 ms, so the waits below would see several if any were tried.
    state.setSaveRetryInterval(retryInterval);
    const SavedTree tree = savedTree(fixture);
    const QString path = fixture.database().path();
    // Harms the index named here inside the store file, so the next write meets damage.
    StoreDamage::damage(path, u"sqlite_autoindex_primitives_1"_qs);
    // Counts the signals telling that the list of unsaved projects changed.
    QSignalSpy said(&state, &AppState::unsavedProjectsChanged);

    const std::shared_ptr<JobTask> typedIn = tree.main->tasks().at(1);
    typedIn->setProperty(u"a note"_qs, u"cs_note"_qs);
    // The save of one task meets the damage; Film is the project holding it.
    state.saveTask(*typedIn);

    // The reason each unsaved project carries: the store's path, said to be damaged.
    const QString damaged = u"“%1” is damaged."_qs.arg(path);
    QVERIFY(state.isStoreDamaged());
    // No write queue is left: the store was closed at the first damage.
    QVERIFY(!fixture.database().dbQueue());
    QCOMPARE(said.count(), 1);
    QCOMPARE(state.unsavedProjects().size(), 1);
    QCOMPARE(state.unsavedProjects().first().name, u"Film"_qs);
    QCOMPARE(state.unsavedProjects().first().reason, damaged);
    QTRY_COMPARE(fixture.stateLines().size(), 2);
    // The first line gives SQLite's own error, code 11, and the second the closing of the store.
    QVERIFY(fixture.stateLines().at(0).startsWith(u"[ERROR] ❌ Failed to save project: SQLite error 11: "_qs));
    QCOMPARE(fixture.stateLines().at(1), u"[ERROR] ❌ The store is damaged; nothing more is saved into it: "_qs + damaged);

    // Never tried again.
    QTest::qWait(5 * int(retryInterval.count()));
    QCOMPARE(fixture.stateLines().size(), 2);
    QCOMPARE(said.count(), 1);

    // An edit of another project fails at once for the same reason, and is not tried again either.
    state.rename(AnyHierarchyItem(tree.notes), u"Ideas"_qs);
    // Notes, renamed to Ideas, joins Film among the unsaved projects, and the test finds it first
    // in the list.
    QCOMPARE(state.unsavedProjects().size(), 2);
    QCOMPARE(state.unsavedProjects().first().name, u"Ideas"_qs);
    QCOMPARE(state.unsavedProjects().first().reason, damaged);
    QTest::qWait(5 * int(retryInterval.count()));
    // The rename adds one failure line, and no second line about the damage.
    QCOMPARE(fixture.stateLines().size(), 3);
    // The failed saves stay failed while the store is damaged.
    QVERIFY(state.hasFailedSaves());
}

// Once a save has found the store damaged, the quit can write nothing more: its last line names the projects whose
// changes are lost with it, and none that the store holds as it stands.
void TestTreeEdits::theQuitAfterDamageNamesOnlyWhatIsLost()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // Damage made after the tree is saved: Notes and Film are in the store as they stand.
    StoreDamage::damage(fixture.database().path(), u"sqlite_autoindex_primitives_1"_qs);
    tree.main->tasks().at(1)->setProperty(u"a note"_qs, u"cs_note"_qs);
    // Film's save meets the damage and closes the store.
    state.saveTask(*tree.main->tasks().at(1));
    QVERIFY(state.isStoreDamaged());
    // A project made after the damage never reaches the store, so all of it is lost at quit.
    state.addProject();
    // Its name, as the numbering gave it, to look for in the last line.
    const QString made = state.rootItems().last().base->name();

    // The quit's save of what is unsaved; with the store closed, it can only report.
    state.saveUnsavedChanges();
    QTRY_VERIFY(!fixture.stateLines().isEmpty()
                && fixture.stateLines().last().startsWith(u"[ERROR] ❌ Changes not saved at quit: "_qs));
    const QString last = fixture.stateLines().last();
    QVERIFY2(last.contains(u"“Film” ("_qs) && last.contains(u"“%1” ("_qs.arg(made)), qPrintable(last));
    // Notes was not edited after its save, so nothing of it is lost and it is not named.
    QVERIFY2(!last.contains(u"“Notes”"_qs), qPrintable(last));
    // Film and the project made after the damage.
    QCOMPARE(state.unsavedProjects().size(), 2);
    QVERIFY(state.hasFailedSaves());
}

void TestTreeEdits::renameReplacesColons_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");

    QTest::newRow("plain") << "Holiday" << "Holiday";
    // Each colon becomes one blank and the blank after it stays: "Part 1: Intro" holds two blanks
    // in a row.
    QTest::newRow("colon and space") << "Part 1: Intro" << "Part 1  Intro";
    QTest::newRow("colons only") << "::" << "  ";
    // An empty name is taken as it is by rename.
    QTest::newRow("empty") << "" << "";
}

void TestTreeEdits::renameReplacesColons()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    AppStateFixture fixture;
    const SavedTree tree = savedTree(fixture);
    // rename stores the new name at once, as the store check below shows.
    fixture.appState().rename(AnyHierarchyItem(tree.notes), typed);
    QCOMPARE(tree.notes->name(), stored);
    QCOMPARE(storedProject(fixture, tree.notes->id())->name(), stored);
}

void TestTreeEdits::deleteRefusesChildrenUnlessForced()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    QSignalSpy rootsChanged(&state, &AppState::rootItemsChanged);

    // Both a project with jobs and a job with tasks are refused when the deletion is not forced.
    for (const auto &item : QList<std::shared_ptr<Primitive>>{tree.film, tree.main}) {
        try {
            state.remove(AnyHierarchyItem(item), false);
            QFAIL("an item with children was deleted");
        } catch (const DomainError &error) {
            // The refusal is a DomainError of domain "AppState", code 1.
            QCOMPARE(error.domain(), u"AppState"_qs);
            QCOMPARE(error.code(), 1);
            QCOMPARE(error.description(), u"This item contains children (Jobs or Tasks). Please delete the children "
                                          "first before removing this node."_qs);
        }
    }
    // A refused deletion changes neither the roots nor the project's jobs nor its stored row.
    QCOMPARE(namesOf(state.rootItems()), (QStringList{u"Notes"_qs, u"Film"_qs}));
    QCOMPARE(tree.film->jobs().size(), 2);
    QVERIFY(storedProject(fixture, tree.film->id()));

    // An empty project passes the check; a project with jobs goes when forced.
    state.remove(AnyHierarchyItem(tree.notes), false);
    state.remove(AnyHierarchyItem(tree.film), true);
    QVERIFY(state.rootItems().isEmpty());
    // One change of the roots for each deletion that went through, none for the refusals.
    QCOMPARE(rootsChanged.count(), 2);
    // Forcing takes the project's jobs and tasks from the store with it.
    QVERIFY(fixture.database().fetchAllPrimitives().isEmpty());
}

void TestTreeEdits::deleteProjectRemovesItsRowsAndCommands()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    // The queue is shared across tests, which is why it is cleared at the end whatever happens.
    BatchQueueManager &queue = BatchQueueManager::shared();
    const SavedTree tree = savedTree(fixture);
    const auto other = project(u"Other"_qs, {job(u"Job"_qs, {task(u"Elsewhere"_qs)})});
    state.appendRootItem(AnyHierarchyItem(other));
    state.saveProject(*other);

    // Return: both actions end once asked to stop. The same waiting action serves two commands,
    // and its run count tells which of them ran.
    FakeNativeAction running(FakeNativeAction::OnStop::Return);
    FakeNativeAction waiting(FakeNativeAction::OnStop::Return);
    // However the test ends, nothing of it runs on into the next.
    const auto clearing = qScopeGuard([&queue] { queue.clearQueue(); });
    const auto runningTask = tree.main->tasks()[3];
    const auto waitingTask = tree.broll->tasks()[0];
    const auto otherTask = other->jobs()[0]->tasks()[0];
    // A completion that ignores the result, so the queue's own handling is all the test sees.
    const auto ignored = [](CommandResult) -> QCoro::Task<> { co_return; };
    // Publish of Main Video Job runs first; the B-roll task and the other project's task wait
    // behind it in that order.
    queue.enqueue(QueuedCommand::native(runningTask, fixture.logger(), running.action(), ignored));
    queue.enqueue(QueuedCommand::native(waitingTask, fixture.logger(), waiting.action(), ignored));
    queue.enqueue(QueuedCommand::native(otherTask, fixture.logger(), waiting.action(), ignored));
    // Deletion starts only once the first command is under way.
    QTRY_VERIFY(running.isRunning());

    // Forced, since Film holds jobs.
    state.remove(AnyHierarchyItem(tree.film), true);

    QCOMPARE(namesOf(state.rootItems()), (QStringList{u"Notes"_qs, u"Other"_qs}));
    // The film's running command is stopped and its waiting one dropped; another project's command stays, and
    // runs once the stopped one is done.
    QVERIFY(running.sawStop());
    QVERIFY(!queue.holds(*runningTask));
    QVERIFY(!queue.holds(*waitingTask));
    QVERIFY(queue.holds(*otherTask));
    QTRY_VERIFY(waiting.isRunning());
    // runs() of 1 shows the shared waiting action ran once, for Other's task only.
    QCOMPARE(waiting.runs(), 1);
    // The other project's task is marked Processing while its action runs.
    QCOMPARE(otherTask->status(), JobTaskStatus::Processing);
    // Its rows and its jobs' and tasks' rows are gone; the others stay.
    QStringList storedNames;
    for (const PrimitiveRecord &row : fixture.database().fetchAllPrimitives())
        storedNames.append(row.name);
    storedNames.sort();
    // Film's seven rows go: the project, two jobs and five tasks less one project; what is left is
    // Notes' one row and Other's three.
    QCOMPARE(storedNames, (QStringList{u"Elsewhere"_qs, u"Job"_qs, u"Notes"_qs, u"Other"_qs}));
    // Film's property file went with its rows.
    QVERIFY(!QFile::exists(fixture.persistence().propertyStore().filePath(tree.film->id())));

    // Ending the other project's action completes its task and leaves the queue empty.
    waiting.succeed(u"{}"_qs);
    QTRY_COMPARE(otherTask->status(), JobTaskStatus::Completed);
    QVERIFY(!queue.currentCommand());
}

void TestTreeEdits::deleteJobRemovesItsPlaylistEntriesAndRenumbers()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // A third job after the one deleted, so the renumbering has a job to move.
    const auto last = job(u"Last"_qs);
    tree.film->appendJob(last);
    // Two entries carry the id v1 and one v2; the third repeats v1 under another title.
    tree.film->setPlaylistEntries({VideoEntry(u"v1"_qs, u"One"_qs, QUrl(u"https://example.com/1"_qs)),
                                   VideoEntry(u"v2"_qs, u"Two"_qs, QUrl(u"https://example.com/2"_qs)),
                                   VideoEntry(u"v1"_qs, u"One again"_qs, QUrl(u"https://example.com/3"_qs))});
    // The job deleted below names the video v1 as its own.
    tree.main->setProperty(u"v1"_qs, u"cs_video_id"_qs);
    state.saveProject(*tree.film);

    // Forced, since Main Video Job holds tasks.
    state.remove(AnyHierarchyItem(tree.main), true);

    QCOMPARE(namesOf(tree.film->jobs()), (QStringList{u"B-roll"_qs, u"Last"_qs}));
    // Every entry with the deleted job's id v1 goes, both of them; v2 stays.
    QCOMPARE(tree.film->playlistEntries().size(), 1);
    QCOMPARE(tree.film->playlistEntries().first().id(), u"v2"_qs);
    const auto stored = storedProject(fixture, tree.film->id());
    QCOMPARE(namesOf(stored->jobs()), (QStringList{u"B-roll"_qs, u"Last"_qs}));
    QCOMPARE(stored->playlistEntries().size(), 1);
    QCOMPARE(stored->playlistEntries().first().id(), u"v2"_qs);
    // The later jobs take their new places in the store.
    QHash<QString, qint64> sortOrders;
    for (const PrimitiveRecord &row : fixture.database().fetchAllPrimitives())
        sortOrders.insert(row.name, row.sortOrder);
    // The jobs left are renumbered from 0 with no gap: B-roll moves from 1 to 0 and Last from 2 to
    // 1.
    QCOMPARE(sortOrders.value(u"B-roll"_qs), qint64(0));
    QCOMPARE(sortOrders.value(u"Last"_qs), qint64(1));
    QVERIFY(!sortOrders.contains(u"Main Video Job"_qs));
    QVERIFY(!sortOrders.contains(u"Transcribe"_qs));
}

void TestTreeEdits::deleteTaskResetsTheTasksAfterIt()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);

    // Transcribe, the Error task at index 1, is deleted without forcing, since a task has no
    // children.
    state.remove(AnyHierarchyItem(tree.main->tasks()[1]), false);

    QCOMPARE(namesOf(tree.main->tasks()), (QStringList{u"Import"_qs, u"Find Clips"_qs, u"Publish"_qs}));
    // The tasks after the deleted one are reset: Find Clips goes from Completed to Pending, and
    // Publish, already Pending, stays so.
    QCOMPARE(ProjectTrees::statuses(*tree.main), (QStringList{u"Completed"_qs, u"Pending"_qs, u"Pending"_qs}));
    // The reset counts both later tasks but names only Find Clips, the one whose status changed.
    QTRY_COMPARE(fixture.stateLines(),
                 (QStringList{u"[INFO] 🗑️ Task Deleted: Removing 'Transcribe' at index 1 from 'Main Video Job'."_qs,
                              u"[INFO] 🔄 Pipeline Reset: Resetting 2 downstream tasks in 'Main Video Job' starting "
                              "from index 1."_qs,
                              u"[INFO]    ↳ Resetting task 'Find Clips' (Index 1) from Completed to Pending"_qs}));
    const auto stored = storedProject(fixture, tree.film->id());
    QCOMPARE(namesOf(stored->jobs()[0]->tasks()), (QStringList{u"Import"_qs, u"Find Clips"_qs, u"Publish"_qs}));
    QCOMPARE(ProjectTrees::statuses(*stored->jobs()[0]), (QStringList{u"Completed"_qs, u"Pending"_qs, u"Pending"_qs}));
    QHash<QString, qint64> sortOrders;
    for (const PrimitiveRecord &row : fixture.database().fetchAllPrimitives())
        sortOrders.insert(row.name, row.sortOrder);
    // The later tasks move up one place each, to 1 and 2.
    QCOMPARE(sortOrders.value(u"Find Clips"_qs), qint64(1));
    QCOMPARE(sortOrders.value(u"Publish"_qs), qint64(2));
}

void TestTreeEdits::deletingEndsTheRunningCommand_data()
{
    // Which item holding the running task is deleted.
    QTest::addColumn<QString>("deleted"); // what of the running task: "project", "job" or "task"
    QTest::newRow("its project") << u"project"_qs;
    QTest::newRow("its job") << u"job"_qs;
    QTest::newRow("the task") << u"task"_qs;
}

// Deleting an item whose task runs ends the task's command as the stop control does, even one that heeds no request
// to terminate: killed once the grace is over, it writes nothing more, and nothing of the deleted item is left in the
// store. Another project's queued task runs once the command's processes are gone.
void TestTreeEdits::deletingEndsTheRunningCommand()
{
    QFETCH(QString, deleted);

    AppStateFixture fixture;
    AppState &state = fixture.appState();
    BatchQueueManager &queue = BatchQueueManager::shared();
    // However the test ends, nothing of it runs on into the next.
    const auto clearing = qScopeGuard([&queue] { queue.clearQueue(); });
    const QDir shadow(fixture.folder() + u"/shadow"_qs);
    // The shadow folder is made and set, and the test reads the command's group and output files
    // there.
    QVERIFY(shadow.mkpath(u"."_qs));
    fixture.defaults().set(u"shadowFolderPath"_qs, shadow.path());

    // It writes its output two seconds after the grace, and then runs on for a minute: only the kill that ends the
    // grace keeps it from writing.
    constexpr std::chrono::milliseconds writesOutputAfter =
        ProcessGroupReaper::terminationGrace + std::chrono::seconds(2);
    // The shell writes its process id to "group", ignores SIGTERM, sleeps past the grace, then
    // writes "output" and sleeps a minute more; the sleep is given in seconds, so a grace of 5 s
    // would make it sleep 7.
    const auto stubborn = shellTask(u"Stubborn"_qs, uR"(echo $$ > group; trap '' TERM; sleep %1; echo late > output; )"
                                                    uR"(sleep 60; printf '{"cs_late": "yes"}')"_qs
                                                        .arg(std::chrono::duration<double>(writesOutputAfter).count()));
    // A second task of the same job; deleting the job or the project takes it too.
    const auto after = shellTask(u"After"_qs, u"printf after"_qs);
    const auto main = job(u"Main Video Job"_qs, {stubborn, after});
    const auto film = project(u"Film"_qs, {main});
    // The other project's single task prints a JSON property, so its completion can be checked by
    // value.
    const auto next = shellTask(u"Next"_qs, uR"(printf '{"cs_next": "ran"}')"_qs);
    const auto other = project(u"Other"_qs, {job(u"Other Job"_qs, {next})});
    state.setRootItems({AnyHierarchyItem(film), AnyHierarchyItem(other)});
    state.saveProject(*film);
    state.saveProject(*other);

    // Film's job runs first; Other's task waits behind it in the queue.
    state.run(film, TaskPaths::current(fixture.defaults()));
    state.run(other, TaskPaths::current(fixture.defaults()));
    qint64 group = 0;
    // Up to 20 s for the shell to start and write its id.
    QTRY_VERIFY_WITH_TIMEOUT((group = groupWrittenTo(shadow.filePath(u"group"_qs))) > 0, 20000);
    // Timed from when the command is known to have started, so the later wait reaches past its
    // output time.
    QElapsedTimer sinceStart;
    sinceStart.start();
    // A sleep in the group shows the trap is set and the shell is waiting out its first sleep.
    QTRY_VERIFY(ProcessGroups::hasMemberNamed(group, "sleep"));
    QCOMPARE(stubborn->status(), JobTaskStatus::Processing);

    // The ids that must leave the store: the task alone, or with its job and the job's other task,
    // or with the project too.
    QList<QUuid> gone{stubborn->id()};
    AnyHierarchyItem item(stubborn);
    if (deleted != u"task") {
        item = AnyHierarchyItem(main);
        gone << main->id() << after->id();
    }
    if (deleted == u"project") {
        item = AnyHierarchyItem(film);
        gone << film->id();
    }
    // Forced, since a job or project deleted here holds children.
    state.remove(item, true);

    // Gone within the grace and a moment, long before the command would have ended by itself.
    QTRY_VERIFY_WITH_TIMEOUT(ProcessGroups::members(group).isEmpty(),
                             int((ProcessGroupReaper::terminationGrace + std::chrono::seconds(2)).count()));
    // Other's task runs only after the deleted command's processes are gone, within 20 s.
    QTRY_COMPARE_WITH_TIMEOUT(next->status(), JobTaskStatus::Completed, 20000);
    QCOMPARE(next->property<QString>(u"cs_next"_qs), u"ran"_qs);
    QTRY_VERIFY(!queue.currentCommand());
    // Past the moment it would have written its output.
    QTest::qWait(int(std::max<qint64>(0, writesOutputAfter.count() + 1000 - sinceStart.elapsed())));
    // No output file: the kill came before the shell reached its write.
    QVERIFY(!QFile::exists(shadow.filePath(u"output"_qs)));

    // Nor does a later save of what is left bring anything of it back.
    for (const AnyHierarchyItem &left : state.rootItems())
        state.saveProject(*left.as<Project>());
    // Read after the saves above, so a deleted item put back by any save would show.
    const QSet<QUuid> stored = storedIds(fixture);
    for (const QUuid &id : std::as_const(gone)) {
        QVERIFY(!stored.contains(id));
        QVERIFY(!QFile::exists(fixture.persistence().propertyStore().filePath(id)));
    }
    // The other project's task is still stored.
    QVERIFY(stored.contains(next->id()));
    // With only the task deleted, the job stays, reset to Pending.
    if (deleted == u"task")
        QCOMPARE(storedProject(fixture, film->id())->jobs().at(0)->statusValue(), u"Pending"_qs);
}

// A native action that gives no heed to the stop and fails once its task is deleted reports to nobody: the job
// that held the task is not marked failed, and the deleted task does not come back.
void TestTreeEdits::aDeletedTasksLateReportIsDropped()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    BatchQueueManager &queue = BatchQueueManager::shared();
    const SavedTree tree = savedTree(fixture);
    const auto runningTask = tree.main->tasks()[3];
    // KeepRunning: the action goes on after the stop, so it can fail after its task is deleted.
    FakeNativeAction action(FakeNativeAction::OnStop::KeepRunning);
    // However the test ends, the action ends, so that nothing of it runs on into the next.
    const auto settling = qScopeGuard([&action] {
        if (action.isRunning())
            action.succeed(u"{}"_qs);
    });
    queue.enqueue(QueuedCommand::native(runningTask, fixture.logger(), action.action(),
                                        [runningTask, &state](CommandResult result) {
                                            // The completion is handed the deleted task and the
                                            // state, as a run by the engine would be.
                                            return TaskRunner::handleNativeCompletion(std::move(result), runningTask,
                                                                                      state);
                                        }));
    // The task is Processing, so the action is under way before the deletion.
    QTRY_COMPARE(runningTask->status(), JobTaskStatus::Processing);

    state.remove(AnyHierarchyItem(runningTask), false);
    // The deletion asked the action to stop and the queue moved on at once, though the action
    // still runs.
    QVERIFY(action.sawStop());
    QVERIFY(!queue.currentCommand());
    // The late failure, after the deletion.
    action.fail(u"No credits left"_qs);
    QTRY_VERIFY(fixture.logged().contains(u"[INFO] Queued native action was cancelled (caught error)."_qs));

    // The job was not marked failed, nor the task given an error property.
    QCOMPARE(tree.main->statusValue(), u"Pending"_qs);
    QCOMPARE(runningTask->property<QString>(u"error"_qs), std::nullopt);
    state.saveProject(*tree.film);
    const auto stored = storedProject(fixture, tree.film->id());
    QCOMPARE(stored->jobs().at(0)->statusValue(), u"Pending"_qs);
    // The saved job holds the three tasks left; Publish is not written back.
    QCOMPARE(namesOf(stored->jobs().at(0)->tasks()), (QStringList{u"Import"_qs, u"Transcribe"_qs, u"Find Clips"_qs}));
    QVERIFY(!storedIds(fixture).contains(runningTask->id()));
    QVERIFY(!QFile::exists(fixture.persistence().propertyStore().filePath(runningTask->id())));
}

void TestTreeEdits::deleteClearsOnlyTheSelectedItem()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    const auto selectedTask = tree.main->tasks()[0];

    // A selection inside the deleted project stays.
    state.setSelectedPrimitiveID(selectedTask->id());
    state.remove(AnyHierarchyItem(tree.film), true);
    QCOMPARE(state.selectedPrimitiveID(), selectedTask->id());

    state.setSelectedPrimitiveID(tree.notes->id());
    QSignalSpy selectionChanged(&state, &AppState::selectedPrimitiveIDChanged);
    state.remove(AnyHierarchyItem(tree.notes), false);
    QCOMPARE(state.selectedPrimitiveID(), std::nullopt);
    // One signal for the cleared selection.
    QCOMPARE(selectionChanged.count(), 1);
}

void TestTreeEdits::failedDeleteChangesNothing()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    state.setSelectedPrimitiveID(tree.notes->id());
    // Dropping the table through the store's write queue makes any later write of rows fail.
    fixture.database().dbQueue()->write(
        [](SqliteConnection &connection) { connection.execute(u"DROP TABLE primitives"_qs); });

    // The deletion throws DatabaseError out to the caller.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, state.remove(AnyHierarchyItem(tree.notes), false));
    QCOMPARE(namesOf(state.rootItems()), (QStringList{u"Notes"_qs, u"Film"_qs}));
    // Memory is left as before the failed deletion: both roots, the selection, and Notes' property
    // file.
    QCOMPARE(state.selectedPrimitiveID(), tree.notes->id());
    QVERIFY(QFile::exists(fixture.persistence().propertyStore().filePath(tree.notes->id())));
}

void TestTreeEdits::newProjectNamesByEdition_data()
{
    QTest::addColumn<QByteArray>("edition");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("jobs");

    // The full edition numbers "New Project n" and makes no job; the basic edition numbers
    // "Clipstead Project #n" with one Main Video Job.
    QTest::newRow("full") << QByteArray("Clipstead") << "New Project " << QStringList();
    QTest::newRow("basic") << QByteArray("ClipsteadBasic") << "Clipstead Project #" << QStringList{u"Main Video Job"_qs};
}

void TestTreeEdits::newProjectNamesByEdition()
{
    QFETCH(QByteArray, edition);
    QFETCH(QString, prefix);
    QFETCH(QStringList, jobs);
    // The expected name for a number, in the row's edition.
    const auto numbered = [&prefix](int number) { return prefix + QString::number(number); };

    // The guard is kept to the end of the test, so the fixture is made and run as that edition.
    const auto restore = asEdition(edition.constData());
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    QSignalSpy rootsChanged(&state, &AppState::rootItemsChanged);

    // The first project is numbered 1, selected, and its change of roots signalled once.
    state.addProject();
    const auto first = state.rootItems().last().as<Project>();
    QCOMPARE(first->name(), numbered(1));
    QCOMPARE(namesOf(first->jobs()), jobs);
    QCOMPARE(state.selectedPrimitiveID(), first->id());
    QCOMPARE(rootsChanged.count(), 1);
    // Stored at the first place, with its job.
    const QList<PrimitiveRecord> rows = fixture.database().fetchAllPrimitives();
    // One row for the project and one for each job it holds: one in full, two in basic, each first
    // of its kind, so sortOrder 0.
    QCOMPARE(rows.size(), 1 + jobs.size());
    for (const PrimitiveRecord &row : rows)
        QCOMPARE(row.sortOrder, qint64(0));

    // The number counts the projects there are, but no name is given twice: after a deletion it follows the
    // highest number in use, and so after a rename to a higher one.
    state.addProject();
    state.addProject();
    // Project 2 is deleted, leaving 1 and 3; the next is 4, after the highest number in use, not
    // 3, the count plus one.
    state.remove(state.rootItems()[1], true);
    state.addProject();
    QCOMPARE(namesOf(state.rootItems()), (QStringList{numbered(1), numbered(3), numbered(4)}));
    // Renaming 1 to 9 leaves 9, 3 and 4, so the next is 10.
    state.rename(state.rootItems()[0], numbered(9));
    state.addProject();
    QCOMPARE(state.rootItems().last().base->name(), numbered(10));
    // Other names leave the count as it is.
    state.rename(state.rootItems()[0], u"Launch video"_qs);
    // With 9 and 10 renamed away, 4 is the highest number left, and the next project gets 5.
    state.rename(state.rootItems()[3], prefix + u"ten"_qs);
    state.addProject();
    QCOMPARE(state.rootItems().last().base->name(), numbered(5));
}

void TestTreeEdits::projectNamesAreRefusedBlankOrTaken_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal"); // empty: the name can be given

    // The refusal for a name with nothing left once colons become blanks.
    const QString blank = u"A project needs a name."_qs;
    // The name a project already has is not refused for it, since its own id is passed as the one
    // to leave out.
    QTest::newRow("its own name") << "Film" << "";
    QTest::newRow("a new name") << "Film, the cut" << "";
    // Names are compared with letter case as written, so "notes" is not taken by "Notes".
    QTest::newRow("another letter case") << "notes" << "";
    QTest::newRow("empty") << "" << blank;
    QTest::newRow("blanks") << "  \t" << blank;
    QTest::newRow("colons, which become blanks") << " : " << blank;
    QTest::newRow("another project's") << "Notes" << "Another project is named “Notes”.";
    // Published to the same folder: a slash and a leading dot become "_", and a colon a blank.
    QTest::newRow("another's folder, slash") << "Part 1/2" << "Another project is named “Part 1_2”.";
    QTest::newRow("another's folder, leading dot") << ".Part 1_2" << "Another project is named “_Part 1_2”.";
    QTest::newRow("another's folder, colon") << "Act: one" << "Another project is named “Act  one”.";
}

void TestTreeEdits::projectNamesAreRefusedBlankOrTaken()
{
    QFETCH(QString, name);
    QFETCH(QString, refusal);

    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // Projects whose names are the published forms of the rows below, in memory only.
    for (const QString &other : {u"Part 1_2"_qs, u"_Part 1_2"_qs, u"Act  one"_qs})
        state.appendRootItem(AnyHierarchyItem(project(other)));
    // projectNameRefusal gives no value for a name it accepts, read here as the empty text.
    QCOMPARE(state.projectNameRefusal(name, tree.film->id()).value_or(QString()), refusal);
}

void TestTreeEdits::clipProjectsOfOneTitleGetFoldersOfTheirOwn()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // A project whose name is the folder a title of ".Beach day" would publish to.
    state.appendRootItem(AnyHierarchyItem(project(u"_Beach day"_qs)));
    // The names of the project made and of its job.
    const auto createNew = [&](const QString &title) {
        // The same clip each time: only the title differs.
        state.createProjectFromClip(title, QString(), u"00:00:01.000"_qs, u"00:00:02.000"_qs, u"1"_qs, u"/in.mp4"_qs,
                                    QString(), *tree.main);
        const auto made = state.rootItems().last().as<Project>();
        // Project and job are checked together, since both take the title.
        return made->name() + u" | "_qs + made->jobs()[0]->name();
    };
    const auto both = [](const QString &name) { return name + u" | "_qs + name; };

    // The colon becomes a blank, so two blanks follow Hook; the second and third clips of that
    // name are numbered 2 and 3, the third though written without the colon.
    QCOMPARE(createNew(u"Hook: the opening"_qs), both(u"Hook  the opening"_qs));
    QCOMPARE(createNew(u"Hook: the opening"_qs), both(u"Hook  the opening 2"_qs));
    QCOMPARE(createNew(u"Hook  the opening"_qs), both(u"Hook  the opening 3"_qs));
    // A title whose folder another project's name gives already.
    QCOMPARE(createNew(u".Beach day"_qs), both(u"_Beach day 2"_qs));
    QCOMPARE(createNew(u"Notes"_qs), both(u"Notes 2"_qs));
    // The numbered name is stored with the project.
    QCOMPARE(storedProject(fixture, state.rootItems().last().id)->name(), u"Notes 2"_qs);
}

void TestTreeEdits::clipTitlesAreKeptAsWrittenOrNamed_data()
{
    QTest::addColumn<QStringList>("taken"); // the names of projects there already
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");

    // A title with no name in it becomes "Untitled Clip".
    QTest::newRow("empty") << QStringList() << "" << "Untitled Clip";
    QTest::newRow("blank") << QStringList() << "   " << "Untitled Clip";
    QTest::newRow("only a colon") << QStringList() << ":" << "Untitled Clip";
    QTest::newRow("untitled, taken") << QStringList{u"Untitled Clip"_qs} << "" << "Untitled Clip 2";
    // A "%1" in a title is kept as written, not filled in.
    QTest::newRow("%1 as written") << QStringList() << "%1 reasons" << "%1 reasons";
    QTest::newRow("%1, taken") << QStringList{u"%1"_qs} << "%1" << "%1 2";
    QTest::newRow("%2 %1, taken") << QStringList{u"%2 %1"_qs} << "%2 %1" << "%2 %1 2";
    // Numbering skips every name taken: "%1" and "%1 2" are taken, so "%1 3".
    QTest::newRow("%1, taken twice") << QStringList{u"%1"_qs, u"%1 2"_qs} << "%1" << "%1 3";
}

// A clip's title names its project and job as written, and a title that gives no name gives one that is not
// the publish folder itself.
void TestTreeEdits::clipTitlesAreKeptAsWrittenOrNamed()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, title);
    QFETCH(QString, name);

    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    for (const QString &other : taken)
        state.appendRootItem(AnyHierarchyItem(project(other)));

    // The clip is cut from Main Video Job; its project is appended last.
    state.createProjectFromClip(title, QString(), u"00:00:01.000"_qs, u"00:00:02.000"_qs, u"1"_qs, u"/in.mp4"_qs,
                                QString(), *tree.main);
    const auto made = state.rootItems().last().as<Project>();
    QCOMPARE(made->name(), name);
    QCOMPARE(made->jobs()[0]->name(), name);
    QCOMPARE(storedProject(fixture, made->id())->name(), name);
}

void TestTreeEdits::newJobsAndTasks()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);

    state.addJob(tree.film);
    const auto added = tree.film->jobs().last();
    // Film holds two jobs, so the new one is numbered 3.
    QCOMPARE(added->name(), u"New Job 3"_qs);
    QCOMPARE(state.selectedPrimitiveID(), added->id());

    state.addTask(added);
    const auto newTask = added->tasks().last();
    // The new job holds no tasks yet, so its first task is numbered 1.
    QCOMPARE(newTask->name(), u"New Task 1"_qs);
    QCOMPARE(newTask->status(), JobTaskStatus::Pending);
    // A new task starts Pending with empty properties.
    QCOMPARE(newTask->propertiesJSON(), u"{}"_qs);
    QCOMPARE(state.selectedPrimitiveID(), newTask->id());
    // Both additions reach the store with Film.
    const auto stored = storedProject(fixture, tree.film->id());
    QCOMPARE(namesOf(stored->jobs()), (QStringList{u"Main Video Job"_qs, u"B-roll"_qs, u"New Job 3"_qs}));
    QCOMPARE(namesOf(stored->jobs()[2]->tasks()), QStringList{u"New Task 1"_qs});

    // A job outside the tree gets its task in memory only.
    const auto stray = job(u"Stray"_qs);
    state.addTask(stray);
    QCOMPARE(namesOf(stray->tasks()), QStringList{u"New Task 1"_qs});
    // The 9 rows of the saved tree plus New Job 3 and New Task 1; the stray job's task is not
    // among them.
    QCOMPARE(fixture.database().fetchAllPrimitives().size(), 11);
}

void TestTreeEdits::starterTasksAddOnlyWhatIsMissing_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("expected");

    const QString import = u"Import from Local File"_qs;
    const QString transcribe = u"Transcribe"_qs;
    const QString clips = u"AI Clips"_qs;
    // An empty job gets all three, in the order import, transcribe, clips.
    QTest::newRow("empty job") << QStringList() << QStringList{import, transcribe, clips};
    // Missing tasks are added after those present, in the same order, skipping the one found.
    QTest::newRow("transcription present") << QStringList{transcribe} << QStringList{transcribe, import, clips};
    // Names are compared exactly, so "transcribe" does not count as Transcribe.
    QTest::newRow("names compared exactly") << QStringList{u"transcribe"_qs}
                                            << QStringList{u"transcribe"_qs, import, transcribe, clips};
    // Nothing is added when all three are there, whatever their order.
    QTest::newRow("all present") << QStringList{clips, import, transcribe} << QStringList{clips, import, transcribe};
}

void TestTreeEdits::starterTasksAddOnlyWhatIsMissing()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, expected);

    AppStateFixture fixture;
    QList<std::shared_ptr<JobTask>> tasks;
    for (const QString &name : present)
        tasks.append(task(name));
    const auto target = job(u"Main Video Job"_qs, tasks);
    const auto holder = project(u"Film"_qs, {target});
    // The job is in the tree, so an addition can be saved with its project.
    fixture.appState().setRootItems({AnyHierarchyItem(holder)});

    fixture.appState().addMissingTemplateTasks(target);

    QCOMPARE(namesOf(target->tasks()), expected);
    // The added tasks are those after the ones present.
    for (const auto &added : target->tasks().mid(present.size())) {
        QCOMPARE(added->parentJob(), target);
        QCOMPARE(added->status(), JobTaskStatus::Pending);
        // Each added task has a command template or a native action to run.
        QVERIFY(!added->commandTemplate().isEmpty() || added->nativeAction());
    }
    // Saved only when something was added.
    QCOMPARE(fixture.database().fetchAllPrimitives().isEmpty(), present.size() == expected.size());
}

void TestTreeEdits::clipProjectBuildsTheShortFormChain()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // Source details on the job the clip is cut from, for the clip's project and job to copy.
    tree.main->setProperty(u"https://www.youtube.com/watch?v=abc"_qs, u"cs_uri"_qs);
    tree.main->setProperty(u"abc"_qs, u"cs_video_id"_qs);
    tree.main->setProperty(u"https://i.ytimg.com/abc.jpg"_qs, u"cs_thumbnail_url"_qs);
    tree.main->setProperty(u"The talk"_qs, u"cs_title"_qs);
    // A selection elsewhere, which making the clip must leave alone.
    state.setSelectedPrimitiveID(tree.notes->id());

    // Title, description, start, end, duration, the video path, no thumbnail of its own, and the
    // source job.
    state.createProjectFromClip(u"Hook: the opening"_qs, u"Why it matters"_qs, u"00:01:02.000"_qs,
                                u"00:01:30.500"_qs, u"28.5"_qs, u"/shadow/film.mp4"_qs, QString(), *tree.main);

    // The clip's project is added after Notes and Film.
    QCOMPARE(state.rootItems().size(), 3);
    const auto made = state.rootItems().last().as<Project>();
    QCOMPARE(made->name(), u"Hook  the opening"_qs);
    QCOMPARE(made->property<QString>(u"cs_uri"_qs), u"https://www.youtube.com/watch?v=abc"_qs);
    QCOMPARE(made->property<QString>(u"cs_video_id"_qs), u"abc"_qs);
    QCOMPARE(made->property<QString>(u"cs_thumbnail_url"_qs), u"https://i.ytimg.com/abc.jpg"_qs);
    QCOMPARE(made->property<QString>(u"cs_title"_qs), u"The talk"_qs);

    QCOMPARE(made->jobs().size(), 1);
    const auto clipJob = made->jobs().first();
    QCOMPARE(clipJob->name(), u"Hook  the opening"_qs);
    QCOMPARE(clipJob->description(), u"Why it matters"_qs);
    QCOMPARE(clipJob->property<QString>(u"cs_start"_qs), u"00:01:02.000"_qs);
    QCOMPARE(clipJob->property<QString>(u"cs_end"_qs), u"00:01:30.500"_qs);
    QCOMPARE(clipJob->property<QString>(u"cs_duration"_qs), u"28.5"_qs);
    QCOMPARE(clipJob->property<QString>(u"cs_thumbnail_url"_qs), u"https://i.ytimg.com/abc.jpg"_qs);
    // The video it is cut from; a file that is not there has no identity to keep.
    QCOMPARE(clipJob->property<QString>(u"cs_clip_video"_qs), u"/shadow/film.mp4"_qs);
    QCOMPARE(clipJob->property<QString>(u"cs_clip_video_identity"_qs), std::nullopt);

    // The six tasks of the short-form chain, in order.
    QCOMPARE(namesOf(clipJob->tasks()),
             (QStringList{u"Identify Trim Points"_qs, u"Top and Tail"_qs, u"Transcribe"_qs, u"Auto-Center Speaker"_qs,
                          u"Generate Short Form Output"_qs, u"Publish to Folder"_qs}));
    // Only Identify Trim Points starts Completed; it already holds the input file and times
    // checked below.
    QCOMPARE(ProjectTrees::statuses(*clipJob), (QStringList{u"Completed"_qs, u"Pending"_qs, u"Pending"_qs, u"Pending"_qs,
                                                u"Pending"_qs, u"Pending"_qs}));
    const auto trim = clipJob->tasks().first();
    // The trim task carries the clip's input, times and source address.
    QCOMPARE(trim->property<QString>(u"cs_input_file"_qs), u"/shadow/film.mp4"_qs);
    QCOMPARE(trim->property<QString>(u"cs_start"_qs), u"00:01:02.000"_qs);
    QCOMPARE(trim->property<QString>(u"cs_end"_qs), u"00:01:30.500"_qs);
    QCOMPARE(trim->property<QString>(u"cs_uri"_qs), u"https://www.youtube.com/watch?v=abc"_qs);
    for (const auto &chained : clipJob->tasks()) {
        QCOMPARE(chained->parentJob(), clipJob);
        // Only the first task is given an input file.
        if (chained != trim)
            QVERIFY(!chained->property<QString>(u"cs_input_file"_qs));
    }

    // Saved whole; the selection and the log are left alone.
    const auto stored = storedProject(fixture, made->id());
    QVERIFY(stored);
    QCOMPARE(namesOf(stored->jobs()[0]->tasks()), namesOf(clipJob->tasks()));
    QCOMPARE(stored->jobs()[0]->tasks()[0]->statusValue(), u"Completed"_qs);
    QCOMPARE(state.selectedPrimitiveID(), tree.notes->id());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.stateLines(), QStringList());

    // A thumbnail of the clip's own replaces the source's.
    state.createProjectFromClip(u"Second"_qs, QString(), u"00:00:00.000"_qs, u"00:00:10.000"_qs, u"10"_qs,
                                u"/shadow/film.mp4"_qs, u"/shadow/thumb.jpg"_qs, *tree.main);
    const auto second = state.rootItems().last().as<Project>();
    QCOMPARE(second->property<QString>(u"cs_thumbnail_url"_qs), u"/shadow/thumb.jpg"_qs);
    QCOMPARE(second->jobs()[0]->property<QString>(u"cs_thumbnail_url"_qs), u"/shadow/thumb.jpg"_qs);
}

void TestTreeEdits::clipProjectTakesTheSourceAddressFromTheProject()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // Only the project holds a source address here; the job has none.
    tree.film->setProperty(u"https://www.youtube.com/watch?v=project"_qs, u"cs_uri"_qs);

    state.createProjectFromClip(u"Clip"_qs, QString(), u"00:00:01.000"_qs, u"00:00:02.000"_qs, u"1"_qs,
                                u"/in.mp4"_qs, QString(), *tree.main);
    const auto made = state.rootItems().last().as<Project>();
    // The project's address is copied to the clip's project and to its trim task.
    QCOMPARE(made->property<QString>(u"cs_uri"_qs), u"https://www.youtube.com/watch?v=project"_qs);
    QCOMPARE(made->jobs()[0]->tasks()[0]->property<QString>(u"cs_uri"_qs), u"https://www.youtube.com/watch?v=project"_qs);
    // No thumbnail anywhere on the source, so none is written.
    QVERIFY(!made->property<QString>(u"cs_thumbnail_url"_qs));
    QVERIFY(!made->jobs()[0]->property<QString>(u"cs_thumbnail_url"_qs));

    // Without any source address none is written.
    const auto stray = job(u"Stray"_qs);
    state.createProjectFromClip(u"Clip"_qs, QString(), u"00:00:01.000"_qs, u"00:00:02.000"_qs, u"1"_qs,
                                u"/in.mp4"_qs, QString(), *stray);
    QVERIFY(!state.rootItems().last().as<Project>()->property<QString>(u"cs_uri"_qs));
}

void TestTreeEdits::clipProjectNamesAreSafePathComponents_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");

    // Each slash becomes "_", and then the leading dot: "../../etc/passwd" gives
    // ".._.._etc_passwd" and then "_._.._etc_passwd".
    QTest::newRow("slashes") << "../../etc/passwd" << "_._.._etc_passwd";
    QTest::newRow("double quote") << "Say \"cheese\"" << "Say _cheese_";
    // A leading dash or dot becomes "_"; inner ones stay.
    QTest::newRow("leading dash") << "-rf everything" << "_rf everything";
    QTest::newRow("leading dot") << ".hidden" << "_hidden";
    // Dollar signs, brackets, backquotes and tildes are kept as written.
    QTest::newRow("shell characters kept as text") << "$(rm -rf ~) `id`" << "$(rm -rf ~) `id`";
    // The colon becomes a blank first; the leading blank that leaves is kept.
    QTest::newRow("colon first, then a leading space") << ":intro" << " intro";
}

void TestTreeEdits::clipProjectNamesAreSafePathComponents()
{
    QFETCH(QString, title);
    QFETCH(QString, name);

    AppStateFixture fixture;
    const SavedTree tree = savedTree(fixture);
    // The clip's title names both project and job.
    fixture.appState().createProjectFromClip(title, QString(), u"00:00:01.000"_qs, u"00:00:02.000"_qs, u"1"_qs,
                                             u"/in.mp4"_qs, QString(), *tree.main);
    const auto made = fixture.appState().rootItems().last().as<Project>();
    QCOMPARE(made->name(), name);
    QCOMPARE(made->jobs()[0]->name(), name);
}

void TestTreeEdits::clipProjectRefusesBadTimeCodes_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("message"); // empty: accepted

    // The message for a refused time code names the field and quotes the text given.
    const auto refused = [](const char *field, const QString &text) {
        return u"The clip's %1 \"%2\" is not a time code such as 00:01:02.500."_qs.arg(QString::fromLatin1(field), text);
    };
    QTest::newRow("canonical") << "00:01:02.000" << "00:01:30.500" << "";
    // Hours are not limited to two digits.
    QTest::newRow("100 hours") << "100:00:00.000" << "100:00:05.000" << "";
    // Milliseconds may be left out.
    QTest::newRow("whole seconds") << "00:01:02" << "00:01:30" << "";
    QTest::newRow("command in the end") << "00:00:01.000" << "00:00:05.000; rm -rf ~"
                                        << refused("end time", u"00:00:05.000; rm -rf ~"_qs);
    QTest::newRow("option") << "-i /etc/passwd" << "00:00:05.000" << refused("start time", u"-i /etc/passwd"_qs);
    // Seconds are limited to 59.
    QTest::newRow("seconds beyond 59") << "00:00:75.000" << "00:01:30.500" << refused("start time", u"00:00:75.000"_qs);
    QTest::newRow("comma for the mark") << "00:00:01,000" << "00:00:05.000" << refused("start time", u"00:00:01,000"_qs);
    // The part after the point must be three digits.
    QTest::newRow("a fraction, not milliseconds") << "00:00:01.5" << "00:00:05.000"
                                                  << refused("start time", u"00:00:01.5"_qs);
    // An empty end is refused too, with an empty quote.
    QTest::newRow("empty end") << "00:00:01.000" << "" << refused("end time", QString());
    // A trailing line break is not trimmed but refused.
    QTest::newRow("trailing line break") << "00:00:01.000\n" << "00:00:05.000"
                                         << refused("start time", u"00:00:01.000\n"_qs);
    // Only ASCII digits count; the digits of other scripts are refused.
    QTest::newRow("other digits") << "٠٠:٠٠:٠١.٠٠٠" << "00:00:05.000"
                                  << refused("start time", u"٠٠:٠٠:٠١.٠٠٠"_qs);
}

void TestTreeEdits::clipProjectRefusesBadTimeCodes()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, message);

    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const SavedTree tree = savedTree(fixture);
    // The same clip in each row; only start and end differ.
    const auto create = [&] {
        state.createProjectFromClip(u"Clip"_qs, QString(), start, end, u"1"_qs, u"/in.mp4"_qs, QString(), *tree.main);
    };
    if (message.isEmpty()) {
        create();
        // An accepted clip adds a third root.
        QCOMPARE(state.rootItems().size(), 3);
        return;
    }
    try {
        create();
        QFAIL("a bad time code was accepted");
    } catch (const InvalidTimeCodeError &error) {
        QCOMPARE(error.description(), message);
    }
    // A refused clip adds no project and writes no row: the store keeps the saved tree's 9.
    QCOMPARE(state.rootItems().size(), 2);
    QCOMPARE(fixture.database().fetchAllPrimitives().size(), 9);
}

QTEST_GUILESS_MAIN(TestTreeEdits)
#include "tst_treeedits.moc"
