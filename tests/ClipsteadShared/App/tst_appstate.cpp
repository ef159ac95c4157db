/*
 * Qt Test suite that drives AppState through AppStateFixture. It covers lookups in the project
 * tree, writing projects and tasks to the store, resetting tasks, measuring the shadow folder, and
 * handling the proxy token against a FakeHttpPeer back end. It also covers loading, repairing and
 * retrying at startup, and which setters notify. Much of AppState's work finishes later through
 * the event loop. QTRY_ checks wait for posted log lines and network answers, and
 * QCoreApplication::sendPostedEvents flushes pending lines before a test asserts that some line is
 * absent. The stored proxy token is a single KeychainManager item shared by every fixture in the
 * run, so init clears it before each test. main either runs the test class or, when the probe
 * variable is set, acts as the child process for the session-bus test.
 */
#include "ClipsteadCore/Foundation/BuildInfo.h"
#include "ClipsteadCore/Storage/DatabaseQueue.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadCore/Storage/PropertyFileError.h"
#include "ClipsteadShared/App/AppState.h"
#include "support/AppStateFixture.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"
#include "support/ProjectTrees.h"

#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>

#include <sqlite3.h>

using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

// A tree whose items are known by name. "A1" sits in two projects and "t4 copy" is another object with
// t4's id, so the lookups must take the first match and compare ids, not objects; "X" is a job standing
// at the top level, which the lookups pass over.
struct NamedTree
{
    // The list handed to setRootItems, in the order A, X, B, C, so lookups meet A before C and
    // pass X before reaching B.
    QList<AnyHierarchyItem> rootItems;
    // Every item by name, including the stray items and the t4 copy that are not in rootItems, so
    // data rows can name both arguments and expected results.
    QHash<QString, std::shared_ptr<Primitive>> items;
};

// Builds new shared items on each call, so one test row's changes cannot leak into another row.
NamedTree namedTree()
{
    NamedTree tree;
    const auto t1 = task(QStringLiteral("t1"));
    const auto t2 = task(QStringLiteral("t2"));
    const auto t3 = task(QStringLiteral("t3"));
    const auto t4 = task(QStringLiteral("t4"));
    const auto tx = task(QStringLiteral("tx"));
    const auto a1 = job(QStringLiteral("A1"), {t1, t2});
    const auto a2 = job(QStringLiteral("A2"), {t3});
    const auto b1 = job(QStringLiteral("B1"), {t4});
    const auto x = job(QStringLiteral("X"), {tx});
    const auto a = project(QStringLiteral("A"), {a1, a2});
    const auto b = project(QStringLiteral("B"), {b1});
    // C holds the very same a1 object as A, not a copy, so A1, t1 and t2 can be reached through
    // two projects and the expected answer A shows that the first project in list order wins.
    const auto c = project(QStringLiteral("C"), {a1});
    const auto strayTask = task(QStringLiteral("stray"));
    const auto strayJob = job(QStringLiteral("stray job"));
    // A separate JobTask carrying t4's id and sitting in no job. Finding B1 or B for it shows that
    // matching goes by id rather than by object.
    const auto t4Copy = std::make_shared<JobTask>(QStringLiteral("t4 copy"), t4->id());

    // X stands between A and B, so any lookup of an item under B must step past a top-level job.
    tree.rootItems = {AnyHierarchyItem(a), AnyHierarchyItem(x), AnyHierarchyItem(b), AnyHierarchyItem(c)};
    // Indexes the strays and the copy too. They are never put into the tree but still serve as
    // lookup arguments.
    for (const std::shared_ptr<Primitive> &item : QList<std::shared_ptr<Primitive>>{
             t1, t2, t3, t4, tx, a1, a2, b1, x, a, b, c, strayTask, strayJob, t4Copy})
        tree.items.insert(item->name(), item);
    return tree;
}

// Creates the parent folders and writes exactly size bytes of 'x'. qFatal aborts the whole run if
// that fails, because the size checks depend on exact byte totals.
void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QByteArray(size, 'x')) != size)
        qFatal("cannot write %s", qPrintable(path));
}

// The rows of the store by item name.
QHash<QString, PrimitiveRecord> storedRows(DatabaseManager &database)
{
    // QHash::insert replaces an existing entry, so two rows with the same name would leave only
    // the last one. The tests that use this give every item a distinct name.
    QHash<QString, PrimitiveRecord> rows;
    for (const PrimitiveRecord &row : database.fetchAllPrimitives())
        rows.insert(row.name, row);
    return rows;
}

// The account under which AppState is expected to keep the proxy token. The tests read it directly
// to check what setProxyToken and session expiry do to the stored copy.
const QString proxyTokenAccount = QStringLiteral("proxyToken");

// Set in the child run of `tokenKeptForThisRunWithoutSecretService`.
constexpr auto probeVariable = "CLIPSTEAD_APPSTATE_PROBE";

// Returns std::nullopt when no item is stored, which is what the tests compare against after
// clearing or expiry.
std::optional<QByteArray> storedToken()
{
    return KeychainManager::shared().load(proxyTokenAccount);
}

// Fills the three session fields that a session expiry is expected to empty, so the expiry tests
// can see them cleared.
void signIn(AppState &state)
{
    state.setUserEmail(QStringLiteral("ada@example.com"));
    state.setUserName(QStringLiteral("Ada"));
    state.setIsMember(true);
}

// Exact log lines AppState is expected to emit. They are compared as whole strings, so any wording
// change in AppState has to be mirrored here.
const QString tokenAssignedLine = QStringLiteral("[INFO] 🔑 AppState: Proxy Token assigned. Configuring GeminiAPI proxy.");
const QString tokenPersistedLine = QStringLiteral("[INFO] 🔑 AppState: Proxy Token persisted to Keychain.");
const QString tokenClearedLine = QStringLiteral("[INFO] 🔑 AppState: Proxy Token cleared. Disabling AI Proxy.");
const QString refreshingLine = QStringLiteral("[INFO] 💳 Refreshing AI Balance from backend...");
const QString expiredLine =
    QStringLiteral("[ERROR] 🔐 Session expired or invalid. Clearing session and prompting login.");

// The paths the back end was asked for, in order, from the `from`th request on.
QStringList pathsAsked(const FakeHttpPeer &peer, qsizetype from = 0)
{
    // QList::mid returns an empty list when from is at or past the end, so a caller's "before"
    // count with no later requests yields no paths.
    QStringList paths;
    for (const FakeHttpPeer::Request &request : peer.requests().mid(from))
        paths.append(request.path());
    return paths;
}

QString nameOf(const std::shared_ptr<Primitive> &item)
{
    // Maps a null result to "none", so a failed lookup can be compared as text against the data
    // table.
    return item ? item->name() : QStringLiteral("none");
}

}

class TestAppState : public QObject
{
    Q_OBJECT

private slots:
    // Test mode sends QStandardPaths to test locations, so the download-based defaults and the
    // settings stay away from the user's real folders. The fixed English (US) locale keeps the
    // size texts compared below, such as "550 bytes", stable.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The Keychain item is the test run's, shared by every fixture.
    void init() { KeychainManager::shared().remove(proxyTokenAccount); }
    // Removes the shared token item once more, so nothing the last test stored survives the run.
    void cleanupTestCase() { KeychainManager::shared().remove(proxyTokenAccount); }

    void lookups_data();
    void lookups();

    void saveProjectWritesInTreeOrder_data();
    void saveProjectWritesInTreeOrder();
    void saveProjectOutsideTheTreeWritesNothing();
    void saveTaskWritesWhatChangedSinceTheProjectsLastSave();

    void resetTask_data();
    void resetTask();

    void shadowFolderSizeCountsRecreatableMedia();
    void shadowFolderSizeOfNoFolder_data();
    void shadowFolderSizeOfNoFolder();
    void shadowFolderPathDefaultsByEdition_data();
    void shadowFolderPathDefaultsByEdition();

    void tokenAssignmentsConfigureProxyAndKeychain();
    // Runs this same binary again as a child process with probeVariable set; main then calls
    // runProbe instead of the tests.
    void tokenKeptForThisRunWithoutSecretService();
    void refreshBalanceAppliesOrLogsTheAnswer_data();
    void refreshBalanceAppliesOrLogsTheAnswer();
    void refreshBalanceWithoutTokenAsksNothing();
    void refusedTokenEndsTheSession();
    void sessionExpiryIsDeferred();
    void lateBalanceAnswerOfAReplacedTokenIsDropped_data();
    void lateBalanceAnswerOfAReplacedTokenIsDropped();
    void lateSyncAnswerOfAnEndedSessionIsDropped_data();
    void lateSyncAnswerOfAnEndedSessionIsDropped();

    void startupLoadsRestoresAndRepairs();
    void startupWithAStoredSession_data();
    void startupWithAStoredSession();
    void storedTokenThatIsNotTextIsNoToken();
    void startupOfAnUnreadableStore();
    void startupOfADamagedStore_data();
    void startupOfADamagedStore();
    void theLoadsLongWaitEndsWithIt_data();
    void theLoadsLongWaitEndsWithIt();
    void startupFolderSanitization_data();
    void startupFolderSanitization();
    void syncWithCloudAppliesOrFallsBack_data();
    void syncWithCloudAppliesOrFallsBack();

    void rootItemsNotifyOnlyOnAnotherList();
    void fieldsNotifyOnlyOnChange_data();
    void fieldsNotifyOnlyOnChange();
};

void TestAppState::lookups_data()
{
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("expected");

    // Each row gives the lookup to call, the name of the argument and the name of the expected
    // result, or "none".
    QTest::newRow("job of a first task") << "parentJob" << "t1" << "A1";
    QTest::newRow("job of a later task") << "parentJob" << "t2" << "A1";
    QTest::newRow("job in a later project") << "parentJob" << "t4" << "B1";
    QTest::newRow("job found by the task's id") << "parentJob" << "t4 copy" << "B1";
    QTest::newRow("no job for a task outside the tree") << "parentJob" << "stray" << "none";
    // tx sits under X, which is not inside any project. The expected "none" shows that parentJob
    // searches only jobs held by projects.
    QTest::newRow("no job through a top-level job") << "parentJob" << "tx" << "none";

    // A1 is in both A and C; A comes first in rootItems.
    QTest::newRow("first project holding a job") << "projectOfJob" << "A1" << "A";
    QTest::newRow("project of a second job") << "projectOfJob" << "A2" << "A";
    // B1 is found even though the top-level job X sits between A and B in the list.
    QTest::newRow("project after a top-level job") << "projectOfJob" << "B1" << "B";
    QTest::newRow("no project for a top-level job") << "projectOfJob" << "X" << "none";
    QTest::newRow("no project for a job outside the tree") << "projectOfJob" << "stray job" << "none";

    QTest::newRow("first project holding a task") << "projectOfTask" << "t1" << "A";
    QTest::newRow("project of a task in a second job") << "projectOfTask" << "t3" << "A";
    QTest::newRow("project found by the task's id") << "projectOfTask" << "t4 copy" << "B";
    QTest::newRow("no project for a task outside the tree") << "projectOfTask" << "stray" << "none";
    QTest::newRow("no project through a top-level job") << "projectOfTask" << "tx" << "none";
}

void TestAppState::lookups()
{
    QFETCH(QString, lookup);
    QFETCH(QString, item);
    QFETCH(QString, expected);

    AppStateFixture fixture;
    const NamedTree tree = namedTree();
    fixture.appState().setRootItems(tree.rootItems);
    // QHash::value gives a null pointer for an unknown name, so the QVERIFY catches a misspelled
    // data row before any cast.
    const std::shared_ptr<Primitive> argument = tree.items.value(item);
    QVERIFY(argument);

    std::shared_ptr<Primitive> found;
    // Picks the AppState call by the row's lookup. project() is overloaded for a Job and for a
    // JobTask, so the cast chooses the overload.
    if (lookup == u"parentJob")
        found = fixture.appState().parentJob(*std::dynamic_pointer_cast<JobTask>(argument));
    else if (lookup == u"projectOfJob")
        found = fixture.appState().project(*std::dynamic_pointer_cast<Job>(argument));
    else
        found = fixture.appState().project(*std::dynamic_pointer_cast<JobTask>(argument));

    // Compares names first so a failure reads clearly, then compares the pointers below, so an
    // object that merely shares the expected name would not pass.
    QCOMPARE(nameOf(found), expected);
    if (found)
        QCOMPARE(found, tree.items.value(expected));
}

void TestAppState::saveProjectWritesInTreeOrder_data()
{
    QTest::addColumn<int>("failAt"); // the position in the writing order whose property file cannot be written

    // The order of writing: P, J1, T1, T2, J2, T3.
    QTest::newRow("everything written") << -1;
    // One row per position 0 to 5, matching the six items of the writing order.
    for (int position = 0; position < 6; ++position)
        QTest::addRow("stops at item %d", position) << position;
}

void TestAppState::saveProjectWritesInTreeOrder()
{
    QFETCH(int, failAt);

    AppStateFixture fixture;
    const auto t1 = task(QStringLiteral("T1"), JobTaskStatus::Completed);
    const auto t2 = task(QStringLiteral("T2"), JobTaskStatus::Error);
    const auto t3 = task(QStringLiteral("T3"));
    const auto j1 = job(QStringLiteral("J1"), {t1, t2});
    const auto j2 = job(QStringLiteral("J2"), {t3});
    const auto p = project(QStringLiteral("P"), {j1, j2});
    // Gives T2 property text, so its property file can be compared with the object after the save.
    t2->setPropertiesJSON(QStringLiteral("{\n    \"error\": \"boom\"\n}\n"));
    // P is placed second, after "First", so its row's expected sortOrder is 1, its index in the
    // root list.
    fixture.appState().setRootItems({AnyHierarchyItem(project(QStringLiteral("First"))), AnyHierarchyItem(p)});

    // The writing order the test expects: each parent before its children, depth first. For
    // example, T1 and T2 come before J2.
    const QList<std::shared_ptr<Primitive>> order = {p, j1, t1, t2, j2, t3};
    QString expectedError;
    if (failAt >= 0) {
        // A folder where the item's property file belongs makes its save fail before its row is written.
        const std::shared_ptr<Primitive> failing = order[failAt];
        // Creates a directory at the path of the failing item's property file, so writing that
        // file fails.
        QVERIFY(QDir().mkpath(fixture.persistence().propertyStore().filePath(failing->id())));
        // Performs the same failing save directly through the persistence layer to capture the
        // exact error description, which saveProject is then expected to log word for word.
        try {
            fixture.persistence().save(*failing, std::nullopt, 0);
            QFAIL("the prepared save did not fail");
        } catch (const PropertyFileError &error) {
            expectedError = error.description();
        }
    }

    // Expected to stop at the first failing item and keep what was already written. With failAt 3
    // (T2), rows exist for P, J1 and T1 only.
    fixture.appState().saveProject(*p);

    const QHash<QString, PrimitiveRecord> rows = storedRows(fixture.database());
    // With no failure all six rows are written; otherwise exactly the items before failAt are.
    const qsizetype written = failAt < 0 ? order.size() : failAt;
    QCOMPARE(rows.size(), written);
    // Each name must be present exactly when its position comes before the failing one.
    for (qsizetype position = 0; position < order.size(); ++position)
        QCOMPARE(rows.contains(order[position]->name()), position < written);

    // Each item under its parent, at its position in its list.
    const QList<std::tuple<QString, std::optional<QUuid>, qint64, QString>> expected = {
        {u"P"_qs, std::nullopt, 1, u"project"_qs}, {u"J1"_qs, p->id(), 0, u"job"_qs},
        {u"T1"_qs, j1->id(), 0, u"task"_qs},       {u"T2"_qs, j1->id(), 1, u"task"_qs},
        {u"J2"_qs, p->id(), 1, u"job"_qs},         {u"T3"_qs, j2->id(), 0, u"task"_qs},
    };
    // Rows left unwritten by an early stop are skipped; every written row must carry its parent
    // id, its index in its parent's list and its type text.
    for (const auto &[name, parentId, sortOrder, type] : expected) {
        if (!rows.contains(name))
            continue;
        const PrimitiveRecord &row = rows.value(name);
        QCOMPARE(row.parentId, parentId);
        QCOMPARE(row.sortOrder, sortOrder);
        QCOMPARE(row.type, type);
    }
    // T2's status is stored as the text "Error", and its property file holds the same JSON as the
    // object.
    if (rows.contains(u"T2"_qs)) {
        QCOMPARE(rows.value(u"T2"_qs).status, u"Error"_qs);
        QCOMPARE(fixture.persistence().propertyStore().load(t2->id()), t2->propertiesJSON());
    }

    if (failAt < 0) {
        // Saving is done: a failure's line would have been posted already.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fixture.stateLines(), QStringList());
    } else {
        // QTRY because the failure line reaches the log only after the event loop has run.
        QTRY_COMPARE(fixture.stateLines(), QStringList{u"[ERROR] ❌ Failed to save project: "_qs + expectedError});
    }
}

void TestAppState::saveProjectOutsideTheTreeWritesNothing()
{
    AppStateFixture fixture;
    const auto inTree = project(QStringLiteral("In the tree"), {job(QStringLiteral("Job"))});
    fixture.appState().setRootItems({AnyHierarchyItem(inTree)});
    const auto outside = project(QStringLiteral("Outside"), {job(QStringLiteral("Its job"), {task(u"Its task"_qs)})});

    // The outside project and its job and task are not in rootItems, so neither rows nor property
    // files may appear.
    fixture.appState().saveProject(*outside);
    QVERIFY(storedRows(fixture.database()).isEmpty());
    QVERIFY(QDir(fixture.persistence().propertyStore().directory()).isEmpty());

    // Another project object with the tree's project id is saved in the tree's place.
    const auto sameId = std::make_shared<Project>(QStringLiteral("Same id"), inTree->id());
    // Found through the tree project's id. The stored row takes the name of the object passed in,
    // "Same id", and only its own row is written: the passed object has no jobs, and the tree
    // project's "Job" is not stored.
    fixture.appState().saveProject(*sameId);
    QCOMPARE(storedRows(fixture.database()).keys(), QList<QString>{u"Same id"_qs});
    // Flushes posted lines, so a logged failure would be visible to the empty comparison.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.stateLines(), QStringList());
}

void TestAppState::saveTaskWritesWhatChangedSinceTheProjectsLastSave()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const auto edited = task(QStringLiteral("Edited"));
    const auto other = task(QStringLiteral("Other"));
    const auto first = job(QStringLiteral("First"), {task(u"Before"_qs), edited});
    const auto second = job(QStringLiteral("Second"), {other});
    const auto p = project(QStringLiteral("P"), {first, second});
    // P is again second in the root list, which is why its row's sortOrder is checked as 1 further
    // down.
    state.setRootItems({AnyHierarchyItem(project(QStringLiteral("Another"))), AnyHierarchyItem(p)});
    // This first full save is the baseline that later saveTask calls compare against.
    state.saveProject(*p);
    const PropertyStore &files = fixture.persistence().propertyStore();

    // The task's edit is saved with every other change made since the project's last save.
    edited->setProperty(u"typed"_qs, u"note"_qs);
    other->setProperty(u"not saved before"_qs, u"note"_qs);
    second->setName(u"Second renamed"_qs);
    // Saving one task writes all three changes, as the checks that follow show.
    state.saveTask(*edited);
    QCOMPARE(files.load(edited->id()), edited->propertiesJSON());
    QCOMPARE(files.load(other->id()), other->propertiesJSON());
    QVERIFY(storedRows(fixture.database()).contains(u"Second renamed"_qs));

    // A file removed behind the application's back is not looked for; the project's next save brings it back.
    QVERIFY(QFile::remove(files.filePath(other->id())));
    edited->setProperty(u"typed on"_qs, u"note"_qs);
    state.saveTask(*edited);
    QCOMPARE(files.load(edited->id()), edited->propertiesJSON());
    QVERIFY(!QFile::exists(files.filePath(other->id())));
    state.saveProject(*p);
    QCOMPARE(files.load(other->id()), other->propertiesJSON());

    // With its job's rows deleted behind the tree, the whole project is saved again: no row stands without
    // its parent, and the store holds the tree.
    fixture.database().deletePrimitive(first->id());
    edited->setProperty(u"typed again"_qs, u"note"_qs);
    state.saveTask(*edited);
    const QHash<QString, PrimitiveRecord> rows = storedRows(fixture.database());
    // Edited is again under First at index 1, after "Before".
    QCOMPARE(rows.value(u"Edited"_qs).parentId, first->id());
    QCOMPARE(rows.value(u"Edited"_qs).sortOrder, 1);
    QCOMPARE(rows.value(u"First"_qs).parentId, p->id());
    QVERIFY(rows.contains(u"Before"_qs) && rows.contains(u"Second renamed"_qs));
    QCOMPARE(rows.value(u"P"_qs).sortOrder, 1);
    QCOMPARE(files.load(edited->id()), edited->propertiesJSON());
    QCOMPARE(files.load(other->id()), other->propertiesJSON());

    // A task in no project of the tree is written nowhere.
    const auto loose = task(u"Loose"_qs);
    // The task does sit in a job, but that job belongs to no project in the tree, so saveTask
    // finds nowhere to write it.
    const auto looseJob = job(u"Loose job"_qs, {loose});
    state.saveTask(*loose);
    QVERIFY(!storedRows(fixture.database()).contains(u"Loose"_qs));
    QVERIFY(!QFile::exists(files.filePath(loose->id())));
    // Flushes posted lines, so any failure logged by the saves above would show in the comparison.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.stateLines(), QStringList());
}

void TestAppState::resetTask_data()
{
    QTest::addColumn<JobTaskStatus>("status");
    QTest::addColumn<QString>("jobStatus");
    QTest::addColumn<bool>("jobInTree");
    QTest::addColumn<JobTaskStatus>("expectedStatus");
    QTest::addColumn<bool>("resultsRemoved");
    QTest::addColumn<QString>("expectedJobStatus");

    using S = JobTaskStatus;
    // Error and Completed tasks return to Ready and lose their result properties; Pending, Ready
    // and Processing tasks keep both status and properties.
    QTest::newRow("Error") << S::Error << "Error" << true << S::Ready << true << "Pending";
    QTest::newRow("Completed") << S::Completed << "Error" << true << S::Ready << true << "Pending";
    // The job's "Error" becomes "Pending" whenever the job is found in the tree, whatever the
    // task's own status.
    QTest::newRow("Pending") << S::Pending << "Error" << true << S::Pending << false << "Pending";
    QTest::newRow("Ready") << S::Ready << "Error" << true << S::Ready << false << "Pending";
    QTest::newRow("Processing") << S::Processing << "Error" << true << S::Processing << false << "Pending";
    // A job status other than exactly "Error" is left as it is; the next row shows that lowercase
    // "error" does not count.
    QTest::newRow("job not in error") << S::Error << "Completed" << true << S::Ready << true << "Completed";
    QTest::newRow("job status compared exactly") << S::Error << "error" << true << S::Ready << true << "error";
    // The job is found in the tree, not through the task's own link.
    QTest::newRow("job outside the tree") << S::Error << "Error" << false << S::Ready << true << "Error";
}

void TestAppState::resetTask()
{
    QFETCH(JobTaskStatus, status);
    QFETCH(QString, jobStatus);
    QFETCH(bool, jobInTree);
    QFETCH(JobTaskStatus, expectedStatus);
    QFETCH(bool, resultsRemoved);
    QFETCH(QString, expectedJobStatus);

    AppStateFixture fixture;
    const auto target = task(QStringLiteral("Find Thumbnail"), status);
    const auto sibling = task(QStringLiteral("Transcribe"), JobTaskStatus::Error);
    // Input and user properties (cs_input_file, title) must survive the reset; the result keys
    // (error, cs_thumbnail_candidates, cs_thumb_status) are removed only when the task is reset.
    target->setPropertiesJSON(QStringLiteral(R"({"cs_input_file": "/in.mp4", "cs_thumb_status": "complete",
        "cs_thumbnail_candidates": "[]", "error": "boom", "title": "Keep"})"));
    // A sibling in the same job with status Error. It must keep that status, since only the target
    // is reset.
    const auto holder = job(QStringLiteral("Main Video Job"), {sibling, target});
    holder->setStatusValue(jobStatus);
    // Without this the holder is in no project, and resetTask cannot find the job even though the
    // task belongs to it.
    if (jobInTree)
        fixture.appState().setRootItems({AnyHierarchyItem(project(QStringLiteral("Project"), {holder}))});

    fixture.appState().resetTask(*target);

    QCOMPARE(target->status(), expectedStatus);
    QCOMPARE(holder->statusValue(), expectedJobStatus);
    QCOMPARE(sibling->status(), JobTaskStatus::Error);
    QCOMPARE(target->property<QString>(u"cs_input_file"_qs), u"/in.mp4"_qs);
    QCOMPARE(target->property<QString>(u"title"_qs), u"Keep"_qs);
    // Each result key is present exactly when the row expects the results to be kept.
    for (const QString &key : {u"error"_qs, u"cs_thumbnail_candidates"_qs, u"cs_thumb_status"_qs})
        QCOMPARE(target->property<QString>(key).has_value(), !resultsRemoved);
}

void TestAppState::shadowFolderSizeCountsRecreatableMedia()
{
    AppStateFixture fixture;
    const QDir shadow(fixture.folder() + u"/shadow"_qs);
    // Counted: the media the engine named at the top of the folder, the nine extensions in any letter case;
    // 550 bytes.
    const QList<QPair<QString, qint64>> counted = {
        {u"shadow_000000000001.mp4"_qs, 10}, {u"shadow_000000000002.MP4"_qs, 20}, {u"shadow_000000000003.mkv"_qs, 30},
        {u"shadow_000000000004.Mov"_qs, 40}, {u"shadow_000000000005.ts"_qs, 50},  {u"shadow_000000000006.gif"_qs, 60},
        {u"shadow_000000000007.m4a"_qs, 70}, {u"shadow_000000000008.wav"_qs, 80}, {u"shadow_000000000009.Aac"_qs, 90},
        {u"shadow_00000000000a.mp3"_qs, 100},
    };
    // Passed over: the user's own videos, other extensions, a media extension that is only part of the name,
    // the engine's names below the top (what clearing leaves), and a link.
    const QList<QPair<QString, qint64>> skipped = {
        {u"holiday.mp4"_qs, 1},
        {u"shadow_000000000001.mp4.part"_qs, 2},
        {u"shadow_000000000001.mpeg"_qs, 4},
        {u"shadow_000000000001.jpg"_qs, 8},
        {u"sub/shadow_00000000000b.mp4"_qs, 16},
        {u".hidden/shadow_00000000000c.mov"_qs, 32},
    };
    for (const auto &[name, size] : counted + skipped)
        writeFile(shadow.filePath(name), size);
    // A link named like engine media that points at the 10-byte file. Counting it would make the
    // total 560.
    QVERIFY(QFile::link(shadow.filePath(u"shadow_000000000001.mp4"_qs),
                        shadow.filePath(u"shadow_00000000000d.mp4"_qs)));

    AppState &state = fixture.appState();
    QSignalSpy changed(&state, &AppState::shadowFolderSizeChanged);
    // Naming the folder measures it; the result arrives later, through the event loop.
    fixture.defaults().set(u"shadowFolderPath"_qs, shadow.path());
    // Until the scan reports, the field still holds its initial "0 KB".
    QCOMPARE(state.shadowFolderSize(), u"0 KB"_qs);
    QTRY_COMPARE(state.shadowFolderSize(), u"550 bytes"_qs);
    // One notification for the change from "0 KB" to "550 bytes".
    QCOMPARE(changed.count(), 1);

    // Each folder named is measured, and the last one named is the one shown.
    writeFile(fixture.folder() + u"/other/shadow_0123456789ab.mov"_qs, 2500);
    fixture.defaults().set(u"shadowFolderPath"_qs, fixture.folder() + u"/other"_qs);
    QTRY_COMPARE(state.shadowFolderSize(), u"3 KB"_qs);
    writeFile(fixture.folder() + u"/third/shadow_0123456789ab.mp4"_qs, 100);
    // Names shadow and then third at once, so a scan of shadow (550 bytes) and then one of third
    // (100 bytes) both run; both count among the notifications below.
    fixture.defaults().set(u"shadowFolderPath"_qs, shadow.path());
    fixture.defaults().set(u"shadowFolderPath"_qs, fixture.folder() + u"/third"_qs);
    QTRY_COMPARE(state.shadowFolderSize(), u"100 bytes"_qs);

    // The same total again notifies nobody. Scans run one at a time, in order, so once a later scan's new
    // total shows, the ones before it have been applied: 550 bytes, 3 KB, 550 bytes, 100 and 200 bytes.
    state.updateShadowFolderSize();
    state.updateShadowFolderSize();
    // A second 100-byte file, so the third update's total becomes 200 bytes.
    writeFile(fixture.folder() + u"/third/shadow_0123456789ac.mp4"_qs, 100);
    state.updateShadowFolderSize();
    QTRY_COMPARE(state.shadowFolderSize(), u"200 bytes"_qs);
    QCOMPARE(changed.count(), 5);
}

void TestAppState::shadowFolderSizeOfNoFolder_data()
{
    QTest::addColumn<QString>("folder"); // below the fixture's folder; "-" stores the empty text

    QTest::newRow("missing folder") << "missing";
    QTest::newRow("empty folder") << "empty";
    // Not the working directory, which holds a media file here.
    QTest::newRow("empty setting") << "-";
}

void TestAppState::shadowFolderSizeOfNoFolder()
{
    QFETCH(QString, folder);

    AppStateFixture fixture;
    QDir(fixture.folder()).mkdir(u"empty"_qs);
    // A media file in the folder made current below. An empty setting resolved against the current
    // directory would count its 10 bytes.
    writeFile(fixture.folder() + u"/work/shadow_0123456789ab.mp4"_qs, 10);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(fixture.folder() + u"/work"_qs));
    // The scope guard restores the working directory even when a check fails and the function
    // returns early.
    const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });

    fixture.defaults().set(u"shadowFolderPath"_qs, folder == u"-" ? QString() : fixture.folder() + u'/' + folder);
    fixture.appState().updateShadowFolderSize();
    // "Zero KB" differs from the initial "0 KB", so the QTRY waits for a real measurement instead
    // of passing on the value set at construction.
    QTRY_COMPARE(fixture.appState().shadowFolderSize(), u"Zero KB"_qs);
}

void TestAppState::shadowFolderPathDefaultsByEdition_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("stored"); // "-": the key is unset
    QTest::addColumn<QString>("expected");

    // Test mode is already on, so this is the test download location.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QTest::newRow("basic default") << "ClipsteadBasic" << "-" << downloads + u"/ClipsteadShadowFiles"_qs;
    QTest::newRow("full default") << "Clipstead" << "-" << downloads + u"/ClipsteadEnterpriseShadowFiles"_qs;
    // The folder the engine writes into: without the blanks around it.
    QTest::newRow("stored full path") << "ClipsteadBasic" << "/data/shadow " << "/data/shadow";
    QTest::newRow("stored blank before a full path") << "Clipstead" << " /data/shadow" << "/data/shadow";
    // Only a full path names one folder wherever the application was started.
    QTest::newRow("stored empty text") << "Clipstead" << "" << downloads + u"/ClipsteadEnterpriseShadowFiles"_qs;
    // A relative path falls back to the edition's default, as the empty text does.
    QTest::newRow("stored relative path") << "ClipsteadBasic" << "myshadow" << downloads + u"/ClipsteadShadowFiles"_qs;
}

void TestAppState::shadowFolderPathDefaultsByEdition()
{
    QFETCH(QString, edition);
    QFETCH(QString, stored);
    QFETCH(QString, expected);

    // The edition is chosen by the application name; the scope guard puts the old name back for
    // later tests. The fixture is built after the name is set.
    const QString previous = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(edition);
    const auto restore = qScopeGuard([&previous] { QCoreApplication::setApplicationName(previous); });
    AppStateFixture fixture;
    if (stored != u"-")
        fixture.defaults().set(u"shadowFolderPath"_qs, stored);
    QCOMPARE(fixture.appState().shadowFolderPath(), expected);
}

void TestAppState::tokenAssignmentsConfigureProxyAndKeychain()
{
    FakeHttpPeer peer;
    // Every request gets the same balance answer, however often it asks.
    peer.setHandler([](const FakeHttpPeer::Request &) {
        return FakeHttpPeer::Response::json(200, R"({"balance": 40, "maxBalance": 1000})");
    });
    // Points the fixture's back-end client at the fake peer.
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    QSignalSpy changed(&state, &AppState::proxyTokenChanged);

    state.setProxyToken(u"token-1"_qs);
    QCOMPARE(changed.count(), 1);
    // The AI proxy is expected to point at the back end's proxy path and carry the token just
    // assigned.
    const auto configuration = fixture.gemini().proxyConfig();
    QVERIFY(configuration);
    QCOMPARE(configuration->url, peer.url(u"/api/gemini/proxy"_qs));
    QCOMPARE(configuration->token, u"token-1"_qs);
    // The stored copy is the token's bytes.
    QCOMPARE(storedToken(), QByteArray("token-1"));

    // The balance request is sent asynchronously after the assignment, so the values arrive later.
    QTRY_COMPARE(state.aiBalance(), qint64(40));
    QCOMPARE(state.maxAiBalance(), qint64(1000));
    QCOMPARE(peer.requests().size(), 1);
    const FakeHttpPeer::Request &request = peer.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path(), u"/api/gemini/balance"_qs);
    // A bearer token in the Authorization header and an empty body.
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer token-1"));
    QCOMPARE(request.body, QByteArray());
    const QStringList firstLines = {tokenAssignedLine, tokenPersistedLine, refreshingLine,
                                    u"[INFO] 💳 Balance Refreshed: 40 AI Credits"_qs};
    QTRY_COMPARE(fixture.stateLines(), firstLines);

    // The same token again notifies nobody, yet stores it and asks for the balance again.
    KeychainManager::shared().remove(proxyTokenAccount);
    state.setProxyToken(u"token-1"_qs);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(storedToken(), QByteArray("token-1"));
    // The same four lines again: the whole assignment path runs, apart from the change
    // notification.
    QTRY_COMPARE(fixture.stateLines(), firstLines + firstLines);
    QCOMPARE(peer.requests().size(), 2);

    // Clearing asks for nothing: the next request the back end sees is the next token's.
    state.setProxyToken(std::nullopt);
    QCOMPARE(changed.count(), 2);
    QVERIFY(!fixture.gemini().proxyConfig());
    QCOMPARE(storedToken(), std::nullopt);
    QTRY_COMPARE(fixture.stateLines(), firstLines + firstLines + QStringList{tokenClearedLine});
    // The third request carries the new token, and the count of balance lines reaches three.
    state.setProxyToken(u"token-2"_qs);
    QTRY_COMPARE(state.aiBalance(), qint64(40));
    QTRY_COMPARE(fixture.stateLines().count(u"[INFO] 💳 Balance Refreshed: 40 AI Credits"_qs), 3);
    QCOMPARE(peer.requests().size(), 3);
    QCOMPARE(peer.requests().last().header("Authorization"), QByteArray("Bearer token-2"));
}

void TestAppState::tokenKeptForThisRunWithoutSecretService()
{
    // A process that cannot reach any session bus: the token cannot be stored, and the log says so.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With this variable set, main runs runProbe instead of the tests.
    environment.insert(QString::fromLatin1(probeVariable), QStringLiteral("1"));
    // A session bus address pointing at a path that does not exist, so the secret store cannot be
    // reached.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Gives the child up to 60 seconds.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QString report = QString::fromUtf8(child.readAllStandardOutput());
    // The child prints its first two log lines and then the proxy state: the token is assigned,
    // cannot be stored, and still configures the proxy for this run.
    QCOMPARE(report, tokenAssignedLine
                         + u"\n[ERROR] 🔑 AppState: Proxy Token could not be persisted to Keychain; sign in again after "
                           "the next start.\nproxy configured\n"_qs);
}

void TestAppState::refreshBalanceAppliesOrLogsTheAnswer_data()
{
    QTest::addColumn<FakeHttpPeer::Response>("answer");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<qint64>("maxBalance");

    using Response = FakeHttpPeer::Response;
    QTest::newRow("balance") << Response::json(200, R"({"balance": 40, "maxBalance": 1000, "plan": "x"})") << true
                             << qint64(40) << qint64(1000);
    // A 500 whose body holds a balance is still applied.
    QTest::newRow("server error with a balance body") << Response::json(500, R"({"balance": 12, "maxBalance": 500})")
                                                      << true << qint64(12) << qint64(500);
    // Negative values are taken as they come.
    QTest::newRow("values stored as received") << Response::json(200, R"({"balance": -3, "maxBalance": -1})") << true
                                               << qint64(-3) << qint64(-1);
    // In the rows that are not applied, the balance and maximum keep the 7 and 70 set before the
    // token.
    QTest::newRow("maximum missing") << Response::json(200, R"({"balance": 40})") << false << qint64(7)
                                     << qint64(70);
    QTest::newRow("balance not an integer") << Response::json(200, R"({"balance": "40", "maxBalance": 1000})")
                                            << false << qint64(7) << qint64(70);
    QTest::newRow("error page") << Response::text(502, "<html>Bad gateway</html>") << false << qint64(7)
                                << qint64(70);
    QTest::newRow("no answer") << Response::closed() << false << qint64(7) << qint64(70);
}

void TestAppState::refreshBalanceAppliesOrLogsTheAnswer()
{
    QFETCH(FakeHttpPeer::Response, answer);
    QFETCH(bool, applied);
    QFETCH(qint64, balance);
    QFETCH(qint64, maxBalance);

    FakeHttpPeer peer;
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    state.setAiBalance(7);
    state.setMaxAiBalance(70);

    // The applied rows end with this line, formatted with the row's balance.
    QString expectedLast = u"[INFO] 💳 Balance Refreshed: %1 AI Credits"_qs.arg(balance);
    if (!applied) {
        // The client's own account of the same answer is what the log must show.
        peer.enqueue(answer);
        try {
            Coroutines::wait(fixture.backend().fetchBalance(u"token"_qs));
            QFAIL("the answer was accepted");
        } catch (const ClipsteadError &error) {
            expectedLast = u"[ERROR] ❓ Failed to refresh balance: "_qs + error.description();
        }
    }
    // The copy that the token's balance refresh will receive.
    peer.enqueue(answer);

    state.setProxyToken(u"token"_qs);
    const QStringList expected = {tokenAssignedLine, tokenPersistedLine, refreshingLine, expectedLast};
    QTRY_COMPARE(fixture.stateLines(), expected);
    QCOMPARE(state.aiBalance(), balance);
    QCOMPARE(state.maxAiBalance(), maxBalance);
    QCOMPARE(state.proxyToken(), u"token"_qs);
    // Apart from a refusal, a failed refresh does not ask the user to sign in again.
    QVERIFY(!state.isShowingLogin());
}

void TestAppState::refreshBalanceWithoutTokenAsksNothing()
{
    FakeHttpPeer peer;
    AppStateFixture fixture(peer.baseUrl());
    // Waits for the refresh to finish. With no token it is expected to ask nothing and log
    // nothing.
    Coroutines::wait(fixture.appState().refreshBalance());
    // The refresh has ended: a request it made would have been answered, and a line it logged posted.
    QCoreApplication::sendPostedEvents();
    QVERIFY(peer.requests().isEmpty());
    QCOMPARE(fixture.stateLines(), QStringList());
}

void TestAppState::refusedTokenEndsTheSession()
{
    FakeHttpPeer peer;
    // A 401 whose body holds values. Unlike the 500 case, the body is not applied: the maximum
    // stays at its initial 1000 rather than becoming 2.
    peer.enqueue(FakeHttpPeer::Response::json(401, R"({"balance": 1, "maxBalance": 2})"));
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    signIn(state);
    state.setAiBalance(7);

    state.setProxyToken(u"expired"_qs);
    // QTRY because ending the session is deferred.
    QTRY_VERIFY(state.isShowingLogin());
    QVERIFY(!state.isMember());
    QCOMPARE(state.userName(), QString());
    QCOMPARE(state.userEmail(), QString());
    QCOMPARE(state.proxyToken(), std::nullopt);
    QVERIFY(!fixture.gemini().proxyConfig());
    QCOMPARE(storedToken(), std::nullopt);
    // The last balance stays on display.
    QCOMPARE(state.aiBalance(), qint64(7));
    QCOMPARE(state.maxAiBalance(), qint64(1000));
    // The token's task goes on to its sync, whose answer comes for a session that has ended: it is dropped,
    // and no balance is asked for in its place.
    QTRY_COMPARE(fixture.stateLines().filter(u"CloudSync: Server returned error status 500."_qs).size(), 1);
    QCoreApplication::sendPostedEvents();
    // Only two requests. After a failed sync with a token a balance would normally follow, but the
    // ended session asks for none.
    QCOMPARE(pathsAsked(peer), (QStringList{u"/api/gemini/balance"_qs, u"/api/sync/verify"_qs}));
    QVERIFY(!state.isMember());
    QStringList sessionLines = fixture.stateLines();
    // CloudSync lines are dropped, so only the session's own lines and their order are compared.
    sessionLines.removeIf([](const QString &line) { return line.contains(u"CloudSync"); });
    QCOMPARE(sessionLines, (QStringList{tokenAssignedLine, tokenPersistedLine, refreshingLine, expiredLine,
                                        u"[INFO] 👤 Signed out and session cleared for ada@example.com."_qs,
                                        tokenClearedLine}));
}

void TestAppState::sessionExpiryIsDeferred()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    signIn(state);
    // A stored token, so the test can see that expiry removes it.
    KeychainManager::shared().save(proxyTokenAccount, "stored");

    state.handleSessionExpired();
    // Nothing changes before the current work is done.
    QVERIFY(state.isMember());
    QCOMPARE(state.userEmail(), u"ada@example.com"_qs);
    QVERIFY(!state.isShowingLogin());

    QTRY_VERIFY(state.isShowingLogin());
    QVERIFY(!state.isMember());
    QCOMPARE(state.userName(), QString());
    QCOMPARE(state.userEmail(), QString());
    QCOMPARE(storedToken(), std::nullopt);
    // The settings show the cleared session and the login prompt.
    UserDefaults &defaults = fixture.defaults();
    QCOMPARE(defaults.value(u"isMember"_qs), QVariant(false));
    QCOMPARE(defaults.value(u"userName"_qs), QVariant(QString()));
    QCOMPARE(defaults.value(u"userEmail"_qs), QVariant(QString()));
    QCOMPARE(defaults.value(u"isShowingLogin"_qs), QVariant(true));
    QTRY_COMPARE(fixture.stateLines(),
                 (QStringList{expiredLine, u"[INFO] 👤 Signed out and session cleared for ada@example.com."_qs,
                              tokenClearedLine}));
}

void TestAppState::lateBalanceAnswerOfAReplacedTokenIsDropped_data()
{
    QTest::addColumn<FakeHttpPeer::Response>("lateAnswer");

    // A late refusal must not end the new session, and a late balance must not overwrite the new
    // token's balance.
    QTest::newRow("refusal") << FakeHttpPeer::Response::json(401, "{}");
    QTest::newRow("balance") << FakeHttpPeer::Response::json(200, R"({"balance": 999, "maxBalance": 9999})");
}

void TestAppState::lateBalanceAnswerOfAReplacedTokenIsDropped()
{
    QFETCH(FakeHttpPeer::Response, lateAnswer);

    FakeHttpPeer peer;
    // The old token's answer comes after the new token's balance.
    lateAnswer.delay = std::chrono::milliseconds(300);
    // Captures lateAnswer by reference; it lives until the end of the test, after the last
    // request.
    peer.setHandler([&lateAnswer](const FakeHttpPeer::Request &request) {
        if (request.header("Authorization") == QByteArray("Bearer old"))
            return lateAnswer;
        return FakeHttpPeer::Response::json(200, R"({"balance": 5, "maxBalance": 10})");
    });
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    signIn(state);

    state.setProxyToken(u"old"_qs);
    // This refresh asks with the old token at once; the ones the assignments queued run after the
    // replacement, with the new one.
    QCoro::Task<> oldRefresh = state.refreshBalance();
    state.setProxyToken(u"new"_qs);
    // The new token's balance arrives first.
    QTRY_COMPARE(state.aiBalance(), qint64(5));
    // Ended once the old answer is in; the sign-out an ended session queues would have been posted by then.
    Coroutines::wait(std::move(oldRefresh));
    QCoreApplication::sendPostedEvents();
    // The first request the peer saw was the explicit refresh with the old token.
    QCOMPARE(peer.requests().first().header("Authorization"), QByteArray("Bearer old"));
    QCOMPARE(state.aiBalance(), qint64(5));
    QCOMPARE(state.maxAiBalance(), qint64(10));
    QCOMPARE(state.proxyToken(), u"new"_qs);
    QVERIFY(state.isMember());
    QVERIFY(!state.isShowingLogin());
    QCOMPARE(storedToken(), QByteArray("new"));
    QVERIFY(!fixture.stateLines().contains(expiredLine));
}

void TestAppState::lateSyncAnswerOfAnEndedSessionIsDropped_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<FakeHttpPeer::Response>("lateAnswer");

    using Response = FakeHttpPeer::Response;
    // A pro answer that, if applied, would make the user a member with a balance of 250.
    const Response pro =
        Response::json(200, R"({"email": "ada@example.com", "aiBalance": 250, "isPro": true, "groups": []})");
    const Response none = Response::json(500, "{}");
    // Three changes times two late answers gives six rows.
    for (const QString &change : {u"sign out"_qs, u"another token"_qs, u"another e-mail"_qs}) {
        QTest::addRow("pro account, then %s", qPrintable(change)) << change << pro;
        QTest::addRow("no answer, then %s", qPrintable(change)) << change << none;
    }
}

void TestAppState::lateSyncAnswerOfAnEndedSessionIsDropped()
{
    QFETCH(QString, change);
    QFETCH(FakeHttpPeer::Response, lateAnswer);

    FakeHttpPeer peer;
    lateAnswer.delay = std::chrono::milliseconds(300);
    peer.setHandler([&lateAnswer](const FakeHttpPeer::Request &request) {
        using Response = FakeHttpPeer::Response;
        // Balance requests always get 5 and 10, whatever the token.
        if (request.path() == u"/api/gemini/balance")
            return Response::json(200, R"({"balance": 5, "maxBalance": 10})");
        // The old token's sync gets the row's delayed late answer.
        if (request.header("Authorization") == QByteArray("Bearer old"))
            return lateAnswer;
        // Any other sync request gets a free account.
        return Response::json(200, R"({"email": "ada@example.com", "aiBalance": 3, "isPro": false, "groups": []})");
    });
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    // Without an e-mail the token's own task asks for the balance alone.
    state.setProxyToken(u"old"_qs);
    QTRY_COMPARE(state.aiBalance(), qint64(5));
    // The e-mail is set after the balance arrives, so the token's task does not sync; only the
    // sync started below does.
    state.setUserEmail(u"ada@example.com"_qs);
    // Only requests made after this point are examined at the end.
    const qsizetype before = peer.requests().size();

    QCoro::Task<> sync = state.syncWithCloud();
    // The change happens while the sync's request is still waiting for its delayed answer.
    if (change == u"sign out")
        state.signOut();
    else if (change == u"another token")
        state.setProxyToken(u"new"_qs);
    else
        state.setUserEmail(u"bob@example.com"_qs);
    Coroutines::wait(std::move(sync));
    QCoreApplication::sendPostedEvents();

    // Neither the late standing nor a balance in its place: the old session asks nothing more.
    QVERIFY(!state.isMember());
    QVERIFY(!state.isProStatus());
    QVERIFY(state.aiBalance() != 250);
    QVERIFY(!fixture.stateLines().contains(u"[INFO] ☁️ Cloud Sync: Updated status. Pro: true, Balance: 250"_qs));
    // A failed sync with a token would otherwise fall back to a balance request with that token,
    // which must not happen for the ended session.
    qsizetype oldBalanceRequests = 0;
    for (const FakeHttpPeer::Request &request : peer.requests().mid(before))
        oldBalanceRequests += request.path() == u"/api/gemini/balance" && request.header("Authorization") == "Bearer old";
    QCOMPARE(oldBalanceRequests, 0);
}

void TestAppState::startupLoadsRestoresAndRepairs()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    // Two Processing tasks in two different projects, next to a Completed task and a Ready task.
    const auto running = task(u"Transcribe"_qs, JobTaskStatus::Processing);
    const auto elsewhere = task(u"Render"_qs, JobTaskStatus::Processing);
    const auto first =
        project(u"First"_qs, {job(u"Main Video Job"_qs, {task(u"Import"_qs, JobTaskStatus::Completed), running})});
    const auto second =
        project(u"Second"_qs, {job(u"Other"_qs, {elsewhere, task(u"Ready one"_qs, JobTaskStatus::Ready)})});
    // Stored with sort positions 0 and 1, so the load order can be checked.
    state.persist(*first, 0);
    state.persist(*second, 1);
    // A stored session without a token, which gives the "No token found" line.
    fixture.defaults().set(u"isMember"_qs, true);
    fixture.defaults().set(u"userName"_qs, u"Ada"_qs);
    fixture.defaults().set(u"userEmail"_qs, u"ada@example.com"_qs);
    // A folder that does not exist yet, measured as "Zero KB".
    fixture.defaults().set(u"shadowFolderPath"_qs, fixture.folder() + u"/no shadow yet"_qs);
    QSignalSpy sizeChanged(&state, &AppState::shadowFolderSizeChanged);

    state.initialize();
    // The size arrives once the background scan is done.
    QCOMPARE(state.shadowFolderSize(), u"0 KB"_qs);

    // "Reset 2 tasks" counts the Processing tasks in both projects together.
    QTRY_COMPARE(fixture.stateLines(),
             (QStringList{u"[INFO] 📂 Loaded 2 projects from database."_qs,
                          u"[INFO] 🔐 AppState: Restoring session for ada@example.com..."_qs,
                          u"[INFO] 🔐 AppState: No token found. User must sign in for AI features."_qs,
                          u"[INFO] 🧹 Sanitized startup state: Reset 2 tasks from 'Processing' to 'Ready'."_qs}));
    QCOMPARE(state.rootItems().size(), 2);
    const auto loaded = state.rootItems().first().as<Project>();
    QCOMPARE(loaded->name(), u"First"_qs);
    // The Processing task became Ready; the Completed task next to it is untouched.
    QCOMPARE(loaded->jobs()[0]->tasks()[1]->status(), JobTaskStatus::Ready);
    QCOMPARE(loaded->jobs()[0]->tasks()[0]->status(), JobTaskStatus::Completed);
    QCOMPARE(state.rootItems()[1].as<Project>()->jobs()[0]->tasks()[1]->status(), JobTaskStatus::Ready);
    // The repair is not saved: the store still says the tasks were processing.
    for (const PrimitiveRecord &row : fixture.database().fetchAllPrimitives()) {
        if (row.name == u"Transcribe" || row.name == u"Render")
            QCOMPARE(row.status, u"Processing"_qs);
    }
    QVERIFY(state.isMember());
    QCOMPARE(state.userName(), u"Ada"_qs);
    QCOMPARE(state.userEmail(), u"ada@example.com"_qs);
    QCOMPARE(state.proxyToken(), std::nullopt);
    // Nothing is selected after the start.
    QCOMPARE(state.selectedPrimitiveID(), std::nullopt);
    QTRY_COMPARE(state.shadowFolderSize(), u"Zero KB"_qs);
    // Exactly one size notification, from "0 KB" to "Zero KB".
    QCOMPARE(sizeChanged.count(), 1);
}

void TestAppState::startupWithAStoredSession_data()
{
    QTest::addColumn<bool>("storedToken");
    QTest::addColumn<QString>("storedEmail");
    QTest::addColumn<bool>("syncAnswers");
    QTest::addColumn<int>("balanceRequests");
    QTest::addColumn<int>("syncRequests");

    // The token's task refreshes the balance and then syncs; the main window syncs once it shows.
    QTest::newRow("token and e-mail") << true << "ada@example.com" << true << 1 << 2;
    // No sync answers: each of the two failed syncs falls back to a balance request, on top of the
    // token's own one, giving 1 + 2 = 3.
    QTest::newRow("token and e-mail, no sync answer: a balance for each sync")
        << true << "ada@example.com" << false << 3 << 2;
    // Without an e-mail neither the token's task nor the window's sync asks the back end to sync.
    QTest::newRow("token alone: nobody to sync") << true << "" << true << 1 << 0;
    QTest::newRow("e-mail alone: the window's sync") << false << "ada@example.com" << true << 0 << 1;
    QTest::newRow("neither: nothing") << false << "" << true << 0 << 0;
}

void TestAppState::startupWithAStoredSession()
{
    QFETCH(bool, storedToken);
    QFETCH(QString, storedEmail);
    QFETCH(bool, syncAnswers);
    QFETCH(int, balanceRequests);
    QFETCH(int, syncRequests);

    FakeHttpPeer peer;
    // Captures syncAnswers by value, so the handler does not depend on this frame's locals.
    peer.setHandler([syncAnswers](const FakeHttpPeer::Request &request) {
        using Response = FakeHttpPeer::Response;
        if (request.path() == u"/api/gemini/balance")
            return Response::json(200, R"({"balance": 40, "maxBalance": 1000})");
        if (!syncAnswers)
            return Response::json(503, "{}");
        return Response::json(200, R"({"email": "ada@example.com", "aiBalance": 120, "isPro": false, "groups": []})");
    });
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    // Stored before initialize, which is expected to read it back.
    if (storedToken)
        KeychainManager::shared().save(proxyTokenAccount, "stored-token");
    if (!storedEmail.isEmpty())
        fixture.defaults().set(u"userEmail"_qs, storedEmail);

    state.initialize();
    // What the token starts waits until the start is done.
    QVERIFY(peer.requests().isEmpty());
    QCOMPARE(state.proxyToken(), storedToken ? std::optional(u"stored-token"_qs) : std::nullopt);
    QCOMPARE(fixture.gemini().proxyConfig().has_value(), storedToken);
    // The main window's start-up sync.
    state.syncWithCloud();

    // Every exchange ends with a line of its own.
    const auto ended = [&fixture] {
        const QStringList lines = fixture.stateLines();
        return lines.filter(u"💳 Balance Refreshed"_qs).size() + lines.filter(u"CloudSync: Sync successful"_qs).size()
               + lines.filter(u"CloudSync: Server returned error status"_qs).size();
    };
    // Waits until every expected exchange has ended, then flushes posted lines before counting
    // paths.
    QTRY_COMPARE(ended(), balanceRequests + syncRequests);
    QCoreApplication::sendPostedEvents();
    const QStringList paths = pathsAsked(peer);
    QCOMPARE(paths.count(u"/api/gemini/balance"_qs), balanceRequests);
    QCOMPARE(paths.count(u"/api/sync/verify"_qs), syncRequests);

    // The start line names "unknown user" when no e-mail is stored.
    const QString who = storedEmail.isEmpty() ? u"unknown user"_qs : storedEmail;
    QStringList startLines = {u"[INFO] 📂 Loaded 0 projects from database."_qs,
                              u"[INFO] 🔐 AppState: Restoring session for %1..."_qs.arg(who)};
    if (storedToken) {
        startLines << tokenAssignedLine << tokenPersistedLine
                   << u"[INFO] 🔐 AppState: Token found. Session Restored for "_qs + storedEmail;
    } else {
        startLines << u"[INFO] 🔐 AppState: No token found. User must sign in for AI features."_qs;
    }
    // Only the start's first lines are pinned; the lines of later exchanges depend on when the
    // answers arrive.
    QCOMPARE(fixture.stateLines().mid(0, startLines.size()), startLines);
}

void TestAppState::storedTokenThatIsNotTextIsNoToken()
{
    AppStateFixture fixture;
    // Stored bytes that do not read as text; the start must treat them as no token.
    KeychainManager::shared().save(proxyTokenAccount, QByteArray("\xff\xfe", 2));
    fixture.appState().initialize();
    QCOMPARE(fixture.appState().proxyToken(), std::nullopt);
    QTRY_VERIFY(fixture.stateLines().contains(u"[INFO] 🔐 AppState: No token found. User must sign in for AI features."_qs));
}

void TestAppState::startupOfAnUnreadableStore()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    state.persist(*project(u"Lost"_qs), 0);
    // Drops the table behind AppState's back, so the next load fails.
    fixture.database().dbQueue()->write(
        [](SqliteConnection &connection) { connection.execute(u"DROP TABLE primitives"_qs); });
    QString failure;
    // Captures the load error through the persistence layer directly; the start is expected to
    // report the same text.
    try {
        fixture.persistence().loadAll();
        QFAIL("the store could be read");
    } catch (const ClipsteadError &error) {
        failure = error.description();
    }

    state.initialize();
    QVERIFY(state.rootItems().isEmpty());
    // Waits for the failure line and the session line that follows it.
    QTRY_VERIFY(fixture.stateLines().size() >= 2);
    const QStringList lines = fixture.stateLines();
    QCOMPARE(lines.value(0), u"[ERROR] ❌ Failed to load from database: "_qs + failure);
    // The rest of the start goes on.
    QCOMPARE(lines.value(1), u"[INFO] 🔐 AppState: Restoring session for unknown user..."_qs);
    // The tree is empty for want of the store, which is said in plain words.
    QVERIFY(state.storeFailure());
    // The explanation names the store's path.
    QCOMPARE(state.storeFailure()->explanation, u"“%1” cannot be used."_qs.arg(fixture.database().path()));
    QCOMPARE(state.storeFailure()->detail, failure);
    // Trying again while the table is still missing fails.
    QVERIFY(!state.retryLoading());

    // The failed load let go of the store: nothing of this session reaches it.
    QVERIFY(!fixture.database().dbQueue());
    // After the failed retry the detail is still the load's own error text.
    QCOMPARE(state.storeFailure()->detail, failure);

    // Mended behind the application's back: trying again loads the tree, and repairs it as a start does.
    SqliteConnection(fixture.database().path())
        .execute(u"CREATE TABLE primitives (id TEXT PRIMARY KEY, type TEXT NOT NULL, parentId TEXT, "
                 "name TEXT NOT NULL, description TEXT NOT NULL, tags TEXT NOT NULL, sortOrder INTEGER "
                 "NOT NULL, status TEXT NOT NULL DEFAULT 'Pending')"_qs);
    const auto stuck = project(u"Found"_qs, {job(u"Main Video Job"_qs, {task(u"Transcribe"_qs)})});
    // A Processing task, so the retry can be seen repairing it as a start does.
    stuck->jobs().first()->tasks().first()->setStatus(JobTaskStatus::Processing);
    // Reopens the store so persist has a queue to write through.
    QVERIFY(fixture.database().open());
    state.persist(*stuck, 0);
    QVERIFY(state.retryLoading());
    QVERIFY(!state.storeFailure());
    QCOMPARE(state.rootItems().size(), 1);
    const auto loaded = state.rootItems().first().as<Project>();
    QCOMPARE(loaded->name(), u"Found"_qs);
    QCOMPARE(loaded->jobs().first()->tasks().first()->status(), JobTaskStatus::Ready);
}

void TestAppState::startupOfADamagedStore_data()
{
    QTest::addColumn<QString>("damaged"); // the table or index whose root page is damaged
    QTest::addColumn<bool>("keysOnly"); // only a byte of each item's id in the page changed, or the whole page
    QTest::addColumn<bool>("olderVersionRecorded");
    // The load reads the projects' table alone, with a plain scan: damage in its index or in another table is
    // met only by a later write. Keys that no longer match their rows leave every page well formed; a save would
    // look the rows up through them, find none and insert each again.
    const QList<std::tuple<const char *, const char *, bool>> places = {
        {"the projects' table", "primitives", false},
        {"the index of the projects' ids", "sqlite_autoindex_primitives_1", false},
        {"the keys of the index of the projects' ids", "sqlite_autoindex_primitives_1", true},
        {"the versions' table", "appVersion", false},
    };
    // Four places times two recorded versions gives eight rows.
    for (const auto &[place, name, keysOnly] : places) {
        QTest::addRow("%s, an older version recorded: an update", place)
            << QString::fromLatin1(name) << keysOnly << true;
        QTest::addRow("%s, this version recorded", place) << QString::fromLatin1(name) << keysOnly << false;
    }
}

// A page of the store holds other bytes, or an index's keys no longer match their rows. The start says the store
// is damaged, and leaves its folder byte for byte as it found it: no version recorded, nothing beside the file.
// Once the user puts the good file back, Try Again reads it afresh, loads the tree and records the version
// started.
void TestAppState::startupOfADamagedStore()
{
    QFETCH(QString, damaged);
    QFETCH(bool, keysOnly);
    QFETCH(bool, olderVersionRecorded);
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    DatabaseManager &database = fixture.database();
    const auto film = project(u"Film"_qs, {job(u"Main Video Job"_qs, {task(u"Transcribe"_qs)})});
    state.persist(*film, 0);
    // Built in the same "version/build" form the versions query returns.
    const QString thisVersion = u"%1/%2"_qs.arg(QString::fromLatin1(BuildInfo::version),
                                                 QString::fromLatin1(BuildInfo::buildNumber));
    // Either records an older version, so the later successful load should add this one, or
    // records the current version.
    if (olderVersionRecorded)
        database.checkAppVersion(u"0.9.0"_qs, u"1"_qs);
    else
        database.checkAppVersion();
    // Reads all recorded versions, oldest first.
    const auto versions = [&database] {
        return database.dbQueue()->read([](SqliteConnection &connection) {
            QStringList recorded;
            SqliteStatement select = connection.prepare(u"SELECT version || '/' || build FROM appVersion ORDER BY id"_qs);
            while (select.step())
                recorded << select.text(0);
            return recorded;
        });
    };
    // A single first-run line from the recording above, since this fixture's store held no version
    // before.
    QTRY_COMPARE(fixture.logged().filter(u"First run detected"_qs).size(), 1);
    const QStringList versionsBefore = versions();
    // The latest recorded version equals this build only when no older version was recorded.
    QCOMPARE(versionsBefore.last() == thisVersion, !olderVersionRecorded);
    // The page size and the root page of the named table or index, read from SQLite's own schema
    // table.
    const auto [pageSize, damagedPage] = database.dbQueue()->read([&damaged](SqliteConnection &connection) {
        SqliteStatement size = connection.prepare(u"PRAGMA page_size"_qs);
        SqliteStatement root = connection.prepare(u"SELECT rootpage FROM sqlite_master WHERE name = ?"_qs);
        root.bind(1, damaged);
        return std::pair(size.step() ? size.integer(0) : 0, root.step() ? root.integer(0) : 0);
    });
    // Page 1 holds the file header and the schema table. Requiring a later page means the damage
    // hits only the chosen table or index.
    QVERIFY(pageSize > 0 && damagedPage > 1);
    // The application ended: the file alone holds the store.
    database.close();
    const QString path = database.path();
    const QString folder = QFileInfo(path).path();
    const auto fileBytes = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto writeBytes = [&path](const QByteArray &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    const QByteArray good = fileBytes();
    QByteArray damagedBytes = good;
    QVERIFY(damagedBytes.size() >= damagedPage * pageSize);
    // Pages are numbered from 1. With 4096-byte pages, page 3 starts at byte 8192.
    const qint64 pageStart = (damagedPage - 1) * pageSize;
    if (keysOnly) {
        const QByteArray page = good.sliced(pageStart, pageSize);
        const QList<QUuid> ids = {film->id(), film->jobs().first()->id(), film->jobs().first()->tasks().first()->id()};
        for (const QUuid &id : ids) {
            // Finds each item's id, in its 16-byte RFC 4122 form, inside the index page; the
            // QVERIFY fails if an id is not stored that way there.
            const qsizetype key = page.indexOf(id.toRfc4122());
            QVERIFY(key >= 0);
            // Flips the lowest bit of the id's last byte, so the key no longer equals its row's id
            // while the page stays well formed.
            damagedBytes[pageStart + key + 15] = char(damagedBytes[pageStart + key + 15] ^ 0x01);
        }
    } else {
        // A fixed seed gives the same noise on every run, so a failure can be reproduced.
        QRandomGenerator noise(54);
        for (qint64 at = pageStart; at < pageStart + pageSize; ++at)
            damagedBytes[at] = char(noise.bounded(256));
    }
    writeBytes(damagedBytes);
    if (keysOnly) {
        // Damage that every look at the pages' structure passes; looked at in a copy, which the look may write beside.
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath(u"db.sqlite"_qs);
        QVERIFY(QFile::copy(path, copy));
        sqlite3 *connection = nullptr;
        QCOMPARE(sqlite3_open(copy.toUtf8().constData(), &connection), SQLITE_OK);
        sqlite3_stmt *check = nullptr;
        QCOMPARE(sqlite3_prepare_v2(connection, "PRAGMA quick_check", -1, &check, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(check), SQLITE_ROW);
        const QString verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)));
        sqlite3_finalize(check);
        sqlite3_close(connection);
        // "ok" shows the key damage passes the structural check, so the start has to catch it in
        // another way.
        QCOMPARE(verdict, u"ok"_qs);
    }

    // The start: the whole file is checked before anything is written into it.
    QVERIFY(!database.open());
    state.initialize();
    QVERIFY(state.storeFailure());
    QCOMPARE(state.storeFailure()->explanation, u"“%1” is damaged."_qs.arg(path));
    QVERIFY(!database.dbQueue());
    QCOMPARE(fileBytes(), damagedBytes);
    // Hidden files are listed too, so a journal or backup file left beside the store would make
    // this fail.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList(u"db.sqlite"_qs));
    QTRY_VERIFY(fixture.logged().filter(u"❌ Failed to load from database: "_qs).size() == 1);
    // Only the version recorded above was ever said.
    QCOMPARE(fixture.logged().filter(u"First run detected"_qs).size(), 1);
    QCOMPARE(fixture.logged().filter(u"Update detected"_qs), QStringList());
    QCOMPARE(fixture.logged().filter(u"Version match"_qs), QStringList());

    // Tried again while it is still damaged: said again, and still left alone.
    QVERIFY(!state.retryLoading());
    QCOMPARE(state.storeFailure()->explanation, u"“%1” is damaged."_qs.arg(path));
    QCOMPARE(fileBytes(), damagedBytes);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList(u"db.sqlite"_qs));

    // The good file is put back over it: Try Again loads the tree, and the version started is recorded now.
    writeBytes(good);
    QVERIFY(state.retryLoading());
    QVERIFY(!state.storeFailure());
    QCOMPARE(state.rootItems().size(), 1);
    QCOMPARE(state.rootItems().first().base->name(), u"Film"_qs);
    // A new version row appears only when an older version had been recorded.
    QCOMPARE(versions(), olderVersionRecorded ? versionsBefore + QStringList(thisVersion) : versionsBefore);
}

void TestAppState::theLoadsLongWaitEndsWithIt_data()
{
    QTest::addColumn<bool>("isTryAgain");
    QTest::addColumn<int>("startWaitMs"); // how long the start waits out a lock, from before the load
    QTest::newRow("the start, its wait over by the time of the save") << false << 50;
    // 5000 ms is still running when the save happens.
    QTest::newRow("the start, its wait still running at the save") << false << 5'000;
    QTest::newRow("Try Again") << true << 0;
}

// Loading the tree may wait seconds for another program's lock; the window's saves afterwards wait a moment,
// neither the rest of that wait (the window would freeze) nor not at all once it is over (a save would fail at
// the briefest lock).
void TestAppState::theLoadsLongWaitEndsWithIt()
{
    QFETCH(bool, isTryAgain);
    QFETCH(int, startWaitMs);
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    DatabaseManager &database = fixture.database();
    const auto film = project(u"Film"_qs, {job(u"Main Video Job"_qs, {task(u"Transcribe"_qs)})});
    state.persist(*film, 0);
    // Closing makes the start fail, so the following successful retry is the load under test.
    if (isTryAgain) {
        database.close();
        state.initialize();
        QVERIFY(state.storeFailure());
        QVERIFY(state.retryLoading());
    } else {
        // Sets the deadline up to which the start's load waits out a lock.
        database.waitForLocksUntil(QDeadlineTimer(std::chrono::milliseconds(startWaitMs)));
        state.initialize();
        QVERIFY(!state.storeFailure());
        // For the short wait, sleeps twice its length, so its deadline has passed before the save.
        if (startWaitMs < 1000)
            QTest::qWait(2 * startWaitMs);
    }
    const auto loaded = state.rootItems().first().as<Project>();
    loaded->setDescription(u"Edited"_qs);

    SqliteConnection otherProgram(database.path());
    // Another connection takes the write lock and keeps it for the rest of the test, so the save
    // cannot write.
    otherProgram.execute(u"BEGIN IMMEDIATE"_qs);
    QElapsedTimer save;
    save.start();
    state.saveProject(*loaded);
    const qint64 waited = save.elapsed();
    // The save cannot get the lock and is recorded as failed.
    QVERIFY(state.hasFailedSaves());
    const qint64 startWait = std::chrono::milliseconds(DatabaseManager::startLockWait).count();
    // The save waited at least the normal busy timeout, but less than half the start's lock wait.
    QVERIFY2(waited >= SqliteConnection::defaultBusyTimeout.count() && waited < startWait / 2,
             qPrintable(u"the save waited %1 ms"_qs.arg(waited)));
}

void TestAppState::startupFolderSanitization_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("shadow"); // "-": unset
    QTest::addColumn<QString>("publish");
    QTest::addColumn<bool>("shadowRemoved");
    QTest::addColumn<bool>("publishRemoved");

    const QString basic = u"ClipsteadBasic"_qs;
    // In the basic edition both folders named after the full edition are removed.
    QTest::newRow("basic, full edition's folders") << basic << "/home/a/Downloads/ClipsteadEnterpriseShadowFiles"
                                                   << "/home/a/Desktop/ClipsteadEnterprise" << true << true;
    // The shadow path holds the full edition's folder name inside a longer name and is removed;
    // the publish path does not hold the full edition's name and stays.
    QTest::newRow("basic, inside a longer name") << basic << "/x/OldClipsteadEnterpriseShadowFiles2/in"
                                                 << "/x/ClipsteadFinal" << true << false;
    // Matching is case-sensitive, so lowercase and uppercase forms stay.
    QTest::newRow("basic, compared with case") << basic << "/x/clipsteadenterpriseshadowfiles"
                                               << "/x/CLIPSTEADENTERPRISE" << false << false;
    QTest::newRow("basic, unset") << basic << "-" << "-" << false << false;
    QTest::newRow("full edition leaves them") << u"Clipstead"_qs << "/x/ClipsteadEnterpriseShadowFiles"
                                              << "/x/ClipsteadEnterprise" << false << false;
}

void TestAppState::startupFolderSanitization()
{
    QFETCH(QString, edition);
    QFETCH(QString, shadow);
    QFETCH(QString, publish);
    QFETCH(bool, shadowRemoved);
    QFETCH(bool, publishRemoved);

    const QString previous = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(edition);
    const auto restore = qScopeGuard([&previous] { QCoreApplication::setApplicationName(previous); });
    AppStateFixture fixture;
    UserDefaults &defaults = fixture.defaults();
    if (shadow != u"-")
        defaults.set(u"shadowFolderPath"_qs, shadow);
    if (publish != u"-")
        defaults.set(u"publishFolderPath"_qs, publish);

    fixture.appState().initialize();
    // Flushes the posted sanitization lines before reading the log.
    QCoreApplication::sendPostedEvents();

    // A removed folder's key is gone from the settings entirely, not set to empty text.
    QCOMPARE(defaults.contains(u"shadowFolderPath"_qs), shadow != u"-" && !shadowRemoved);
    QCOMPARE(defaults.contains(u"publishFolderPath"_qs), publish != u"-" && !publishRemoved);
    QStringList expected;
    if (shadowRemoved)
        expected << u"[INFO] 🧹 Folder Sanitization: Resetting shadow path for Basic app."_qs;
    if (publishRemoved)
        expected << u"[INFO] 🧹 Folder Sanitization: Resetting publish path for Basic app."_qs;
    QStringList lines = fixture.stateLines();
    // Keeps only the sanitization lines, in the order they were logged.
    lines.removeIf([](const QString &line) { return !line.contains(u"Folder Sanitization"); });
    QCOMPARE(lines, expected);
}

void TestAppState::syncWithCloudAppliesOrFallsBack_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<FakeHttpPeer::Response>("syncAnswer");
    QTest::addColumn<QStringList>("requestPaths");
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<bool>("isPro");
    QTest::addColumn<bool>("isMember");

    using Response = FakeHttpPeer::Response;
    const Response pro =
        Response::json(200, R"({"email": "ada@example.com", "aiBalance": 250, "isPro": true, "groups": []})");
    const Response free =
        Response::json(200, R"({"email": "ada@example.com", "aiBalance": 3, "isPro": false, "groups": []})");
    const QString sync = u"/api/sync/verify"_qs;
    const QString balance = u"/api/gemini/balance"_qs;
    // Without an e-mail nothing is asked, and the balance keeps the 7 set before the sync.
    QTest::newRow("no e-mail: nothing") << "" << true << pro << QStringList() << qint64(7) << false << false;
    // A pro answer makes the user a member even without a token.
    QTest::newRow("pro account makes a member") << "ada@example.com" << false << pro << QStringList{sync}
                                                << qint64(250) << true << true;
    QTest::newRow("free account leaves the membership") << "ada@example.com" << true << free << QStringList{sync}
                                                        << qint64(3) << false << false;
    // A failed sync with a token falls back to a balance request, which sets 40.
    QTest::newRow("no answer, token: the balance instead")
        << "ada@example.com" << true << Response::json(500, "{}") << QStringList{sync, balance} << qint64(40) << false
        << false;
    // Without a token a failed sync asks nothing more.
    QTest::newRow("no answer, no token: nothing more") << "ada@example.com" << false << Response::json(404, "{}")
                                                       << QStringList{sync} << qint64(7) << false << false;
}

void TestAppState::syncWithCloudAppliesOrFallsBack()
{
    QFETCH(QString, email);
    QFETCH(bool, withToken);
    QFETCH(FakeHttpPeer::Response, syncAnswer);
    QFETCH(QStringList, requestPaths);
    QFETCH(qint64, balance);
    QFETCH(bool, isPro);
    QFETCH(bool, isMember);

    FakeHttpPeer peer;
    // Captures the fetched answer by reference; it lives until the test ends.
    peer.setHandler([&syncAnswer](const FakeHttpPeer::Request &request) {
        if (request.path() == u"/api/gemini/balance")
            return FakeHttpPeer::Response::json(200, R"({"balance": 40, "maxBalance": 1000})");
        return syncAnswer;
    });
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    if (withToken) {
        // A token asks for the balance first (and syncs nobody yet, without an e-mail); that is done before the
        // sync under test starts.
        state.setProxyToken(u"token"_qs);
        QTRY_COMPARE(state.aiBalance(), qint64(40));
    }
    state.setUserEmail(email);
    // Marks the balance, so any change made by the sync shows.
    state.setAiBalance(7);
    const qsizetype before = peer.requests().size();

    Coroutines::wait(state.syncWithCloud());
    QCoreApplication::sendPostedEvents();

    const QStringList paths = pathsAsked(peer, before);
    QCOMPARE(paths, requestPaths);
    if (!paths.isEmpty()) {
        // The first new request is the sync: its body carries the e-mail, and it has an
        // Authorization header only when a token is assigned.
        const FakeHttpPeer::Request &request = peer.requests()[before];
        QCOMPARE(request.json()[u"email"_qs].toString(), email);
        QCOMPARE(request.header("Authorization"),
                 withToken ? std::optional<QByteArray>("Bearer token") : std::optional<QByteArray>());
    }
    QCOMPARE(state.aiBalance(), balance);
    QCOMPARE(state.isProStatus(), isPro);
    QCOMPARE(state.isMember(), isMember);
    const QString statusLine = u"[INFO] ☁️ Cloud Sync: Updated status. Pro: %1, Balance: %2"_qs.arg(
        isPro ? u"true"_qs : u"false"_qs, QString::number(balance));
    // The status line appears only for a 200 answer to a sync that was actually sent.
    QCOMPARE(fixture.stateLines().contains(statusLine), syncAnswer.status == 200 && !email.isEmpty());
}

void TestAppState::rootItemsNotifyOnlyOnAnotherList()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    QVERIFY(state.rootItems().isEmpty());
    QSignalSpy changed(&state, &AppState::rootItemsChanged);

    const AnyHierarchyItem first(project(QStringLiteral("First")));
    const AnyHierarchyItem second(project(QStringLiteral("Second")));
    state.setRootItems({first, second});
    QCOMPARE(changed.count(), 1);

    // New wrappers around the same projects, in the same order: the same list.
    state.setRootItems({AnyHierarchyItem(first.base), AnyHierarchyItem(second.base)});
    QCOMPARE(changed.count(), 1);

    // An edit inside a project is the project's own news.
    state.rootItems().first().as<Project>()->setName(QStringLiteral("Renamed"));
    QCOMPARE(changed.count(), 1);

    // The same projects in another order count as another list.
    state.setRootItems({second, first});
    QCOMPARE(changed.count(), 2);
    QCOMPARE(state.rootItems(), (QList<AnyHierarchyItem>{second, first}));

    // A project with another id in the same place is another list.
    const AnyHierarchyItem other(project(QStringLiteral("Second")));
    state.setRootItems({other, first});
    QCOMPARE(changed.count(), 3);

    // Appending always notifies.
    state.appendRootItem(second);
    QCOMPARE(changed.count(), 4);
    QCOMPARE(state.rootItems(), (QList<AnyHierarchyItem>{other, first, second}));
}

void TestAppState::fieldsNotifyOnlyOnChange_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("settingsKey"); // empty: the field is not kept in the settings
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QVariant>("other");

    QTest::newRow("shadowFolderSize") << QByteArray("shadowFolderSize") << QString() << QVariant(u"0 KB"_qs)
                                      << QVariant(u"12 MB"_qs);
    // A negative balance is accepted as it is.
    QTest::newRow("aiBalance") << QByteArray("aiBalance") << QString() << QVariant(qint64(0)) << QVariant(qint64(-5));
    QTest::newRow("maxAiBalance") << QByteArray("maxAiBalance") << QString() << QVariant(qint64(1000))
                                  << QVariant(qint64(40));
    // Session fields are kept in the settings under their own names; the first three rows are kept
    // only in memory.
    QTest::newRow("isShowingLogin") << QByteArray("isShowingLogin") << u"isShowingLogin"_qs << QVariant(false)
                                    << QVariant(true);
    QTest::newRow("isMember") << QByteArray("isMember") << u"isMember"_qs << QVariant(false) << QVariant(true);
    QTest::newRow("userName") << QByteArray("userName") << u"userName"_qs << QVariant(QString())
                              << QVariant(u"Ada Lovelace"_qs);
    QTest::newRow("userEmail") << QByteArray("userEmail") << u"userEmail"_qs << QVariant(QString())
                               << QVariant(u"ada@example.com"_qs);
}

void TestAppState::fieldsNotifyOnlyOnChange()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, settingsKey);
    QFETCH(QVariant, initial);
    QFETCH(QVariant, other);

    AppStateFixture fixture;
    AppState &state = fixture.appState();
    // Looks the property up by name through the meta object and spies on its notify signal, so one
    // test body serves every field.
    const QMetaProperty property =
        state.metaObject()->property(state.metaObject()->indexOfProperty(field.constData()));
    QVERIFY(property.isValid());
    QSignalSpy changed(&state, property.notifySignal());

    // Constructing the state writes nothing.
    QCOMPARE(state.property(field.constData()), initial);
    if (!settingsKey.isEmpty())
        QVERIFY(!fixture.defaults().contains(settingsKey));

    // The value it already holds: no notification, but a session field is written all the same.
    QVERIFY(state.setProperty(field.constData(), initial));
    QCOMPARE(changed.count(), 0);
    if (!settingsKey.isEmpty()) {
        QVERIFY(fixture.defaults().contains(settingsKey));
        QCOMPARE(fixture.defaults().value(settingsKey), initial);
    }

    QVERIFY(state.setProperty(field.constData(), other));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state.property(field.constData()), other);

    if (settingsKey.isEmpty())
        return;
    QCOMPARE(fixture.defaults().value(settingsKey), other);
    // Something else changed the setting meanwhile: assigning the unchanged value writes it back.
    fixture.defaults().set(settingsKey, initial);
    QVERIFY(state.setProperty(field.constData(), other));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(fixture.defaults().value(settingsKey), other);
}

namespace {

// The child run of `tokenKeptForThisRunWithoutSecretService`: assigns a token and reports the first two
// lines of the log and whether the AI proxy took the token.
int runProbe(int argc, char *argv[])
{
    // The child has to create its own QCoreApplication, since main returns before creating one on
    // this path.
    QCoreApplication application(argc, argv);
    AppStateFixture fixture;
    fixture.appState().setProxyToken(u"token"_qs);
    // Waits up to 30 seconds for two log lines; exit code 1 makes the parent's exit-code check
    // fail.
    if (!QTest::qWaitFor([&fixture] { return fixture.stateLines().size() >= 2; }, 30000))
        return 1;
    // Writes to standard output, which the parent reads back and compares as a single text.
    std::printf("%s\n%s\n%s\n", qPrintable(fixture.stateLines().at(0)), qPrintable(fixture.stateLines().at(1)),
                fixture.gemini().proxyConfig() ? "proxy configured" : "no proxy");
    return 0;
}

}

int main(int argc, char *argv[])
{
    // When probeVariable is set, the binary acts as the child of the session-bus test and runs no
    // tests.
    if (qEnvironmentVariableIsSet(probeVariable))
        return runProbe(argc, argv);
    QCoreApplication application(argc, argv);
    TestAppState test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_appstate.moc"
