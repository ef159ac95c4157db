// Leaving the application writes what the store lacks: the statuses that stopping the queue sets, and the whole
// of a project whose save the disk refused, though nothing was typed after the space came back. What it cannot
// write, it says last.

#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "support/AppStateFixture.h"
#include "support/FileSizeLimit.h"
#include "support/ProjectTrees.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>

using ProjectTrees::job;
using ProjectTrees::project;

namespace {

// A task whose shell command is `command`, as a template would make it.
std::shared_ptr<JobTask> shellTask(const QString &name, const QString &command)
{
    return std::make_shared<JobTask>(name, QStringList(), QString(), QStringLiteral("{}"), JobTaskStatus::Pending,
                                     QUuid::createUuid(), command);
}

// Everything the store keeps of the projects, one line per item in tree order.
QStringList describe(const QList<std::shared_ptr<Project>> &projects)
{
    QStringList lines;
    const auto line = [&lines](const Primitive &item, const char *indent) {
        lines << QString::fromLatin1(indent)
                + QStringList{item.name(), item.statusValue(), item.propertiesJSON()}.join(QStringLiteral(" · "));
    };
    for (const auto &project : projects) {
        line(*project, "");
        for (const auto &job : project->jobs()) {
            line(*job, "  ");
            for (const auto &task : job->tasks())
                line(*task, "    ");
        }
    }
    return lines;
}

// The projects as a fresh start reads them from the fixture's store.
QList<std::shared_ptr<Project>> storedProjects(AppStateFixture &fixture)
{
    PersistenceManager restarted(fixture.database(), PropertyStore(fixture.persistence().propertyStore().directory()));
    QList<std::shared_ptr<Project>> projects;
    for (const std::shared_ptr<Primitive> &root : restarted.loadAll())
        projects << std::dynamic_pointer_cast<Project>(root);
    return projects;
}

}

Q_DECLARE_METATYPE(AppState::PendingImport::Stage)

class TestSavingAtQuit : public QObject
{
    Q_OBJECT

private slots:
    void quitWritesWhatTheStoreLacks();
    void whatQuitCannotWriteIsSaidLast();
    void importsEndingWakeTheQuitOnceAtTheLast_data();
    void importsEndingWakeTheQuitOnceAtTheLast();
    void anImportThatNeverEndsHoldsTheQuitForItsBound_data();
    void anImportThatNeverEndsHoldsTheQuitForItsBound();
    void aHeldStoreFailsEveryProjectWithinTheBound();
};

void TestSavingAtQuit::quitWritesWhatTheStoreLacks()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    // Only the save at quit writes the failed project again.
    state.setSaveRetryInterval(std::chrono::hours(1));
    AppWindows windows(state, fixture.defaults());
    windows.openMainWindow();
    const QString shadow = fixture.folder() + QStringLiteral("/shadow");
    QVERIFY(QDir().mkpath(shadow));
    fixture.defaults().set(QStringLiteral("shadowFolderPath"), shadow);

    const auto quick = shellTask(QStringLiteral("Import"), QStringLiteral("printf done"));
    const auto slow = shellTask(QStringLiteral("Transcode"), QStringLiteral("sleep 30"));
    const auto queued = shellTask(QStringLiteral("Publish"), QStringLiteral("printf done"));
    const auto film = project(QStringLiteral("Film"), {job(QStringLiteral("Main Video Job"), {quick, slow, queued})});
    const auto typedIn = ProjectTrees::task(QStringLiteral("Draft"));
    const auto writing = job(QStringLiteral("Writing"), {typedIn});
    writing->setProperty(QStringLiteral("Act one, act two"), QStringLiteral("outline"));
    const auto notes = project(QStringLiteral("Notes"), {writing});
    // A loaded project's bag holds its source fields; these hold them from the start, as a loaded one does.
    film->loadFromProperties();
    notes->loadFromProperties();
    state.setRootItems({AnyHierarchyItem(film), AnyHierarchyItem(notes)});
    state.saveProject(*film);
    state.saveProject(*notes);

    // A task queued behind a running one: the first task's completion saved it as waiting its turn.
    state.run(film, TaskPaths::current(fixture.defaults()));
    QTRY_COMPARE_WITH_TIMEOUT(slow->status(), JobTaskStatus::Processing, 20000);
    QCOMPARE(queued->status(), JobTaskStatus::Ready);
    QCOMPARE(storedProjects(fixture).value(0)->jobs().value(0)->tasks().value(2)->status(), JobTaskStatus::Ready);

    // A keystroke whose save the full disk refused; then the space comes back, and nothing more is typed.
    typedIn->setProperty(QString(8 * 1024, u'w'), QStringLiteral("transcript"));
    {
        const FileSizeLimit fullDisk(4096);
        state.saveTask(*typedIn);
    }
    QTRY_COMPARE(fixture.stateLines().filter(QStringLiteral("❌ Failed to save project: ")).size(), 1);
    QCOMPARE(storedProjects(fixture).value(1)->jobs().value(0)->tasks().value(0)->property<QString>(
                 QStringLiteral("transcript")),
             std::nullopt);
    // Meanwhile a file of that project, which nothing changed in memory, is removed behind the application's back.
    QVERIFY(QFile::remove(fixture.persistence().propertyStore().filePath(writing->id())));

    // Quit as a termination signal does (the menu's Quit comes the same way).
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCOMPARE(QApplication::exec(), 0);

    QCOMPARE(ProjectTrees::statuses(*film->jobs().first()),
             (QStringList{QStringLiteral("Completed"), QStringLiteral("Pending"), QStringLiteral("Pending")}));
    QCOMPARE(describe(storedProjects(fixture)), describe({film, notes}));
    QCOMPARE(fixture.stateLines().filter(QStringLiteral("❌ Failed to save project: ")).size(), 1);
}

// The disk is full as the application quits: the save at quit fails, and its last line, printed though the event
// loop has ended, names the project and why.
void TestSavingAtQuit::whatQuitCannotWriteIsSaidLast()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    AppWindows windows(state, fixture.defaults());
    const auto typedIn = ProjectTrees::task(QStringLiteral("Draft"));
    const auto notes = project(QStringLiteral("Notes"), {job(QStringLiteral("Writing"), {typedIn})});
    const auto film = project(QStringLiteral("Film"), {job(QStringLiteral("Main Video Job"))});
    state.setRootItems({AnyHierarchyItem(film), AnyHierarchyItem(notes)});
    state.saveProject(*film);
    state.saveProject(*notes);

    // An edit not saved yet, more than the disk takes.
    typedIn->setProperty(QString(8 * 1024, u'w'), QStringLiteral("transcript"));
    {
        const FileSizeLimit fullDisk(4096);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCOMPARE(QApplication::exec(), 0);
    }
    const qsizetype loggedWhileRunning = fixture.logged().size();
    fixture.logger().flush();

    QVERIFY(fixture.logged().size() > loggedWhileRunning);
    const QString last = fixture.logged().last();
    QVERIFY2(last.startsWith(QStringLiteral("[ERROR] ❌ Changes not saved at quit: “Notes” (The property file “")),
             qPrintable(last));
    QVERIFY2(!last.contains(QStringLiteral("Film")), qPrintable(last));
    QVERIFY(state.hasFailedSaves());
}

void TestSavingAtQuit::importsEndingWakeTheQuitOnceAtTheLast_data()
{
    QTest::addColumn<int>("imports");
    QTest::addColumn<bool>("together");
    QTest::newRow("two together") << 2 << true;
    QTest::newRow("four together") << 4 << true;
    QTest::newRow("two in turn") << 2 << false;
    QTest::newRow("four in turn") << 4 << false;
}

// Imports record what they found and end while the quit waits for them: whose reads answered together end in one
// turn of the event loop, the others in turns of their own, the last one recording last. The quit wakes once, at
// the last one's end and not at its bound, and then saves what they all recorded. (A wake-up for each would
// resume a wait that is over; the sanitizers see that.)
void TestSavingAtQuit::importsEndingWakeTheQuitOnceAtTheLast()
{
    QFETCH(int, imports);
    QFETCH(bool, together);
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const auto film = project(QStringLiteral("Film"), {job(QStringLiteral("Main Video Job"))});
    state.setRootItems({AnyHierarchyItem(film)});
    state.saveProject(*film);
    std::vector<std::unique_ptr<AppState::PendingImport>> pending;
    for (int i = 0; i < imports; ++i)
        pending.push_back(std::make_unique<AppState::PendingImport>(
            state, film->id(), AppState::PendingImport::Stage::recordingPictureAndDescription));
    // Ends with the test, and with it the ends still to come should the quit not wait for them.
    const QObject imported;
    if (together) {
        QTimer::singleShot(100, &imported, [&film, &pending] {
            film->setDescription(QStringLiteral("Three days by the sea"));
            pending.clear();
        });
    } else {
        for (int i = 0; i < imports; ++i) {
            QTimer::singleShot(100 * (i + 1), &imported, [&film, &pending, i, imports] {
                film->setDescription(i + 1 < imports ? QStringLiteral("Recorded by import %1").arg(i + 1)
                                                     : QStringLiteral("Three days by the sea"));
                pending[size_t(i)].reset();
            });
        }
    }

    QElapsedTimer quitting;
    quitting.start();
    state.saveUnsavedChanges();
    QVERIFY2(quitting.elapsed() < std::chrono::milliseconds(AppState::quitSaveLimit).count() / 2,
             qPrintable(QStringLiteral("the quit waited %1 ms").arg(quitting.elapsed())));
    QVERIFY(std::all_of(pending.cbegin(), pending.cend(), [](const auto &import) { return !import; }));
    QVERIFY(!state.hasImportsUnderWay());
    QCOMPARE(storedProjects(fixture).value(0)->description(), QStringLiteral("Three days by the sea"));
    QCOMPARE(fixture.stateLines().filter(QStringLiteral("❌")), QStringList());
}

void TestSavingAtQuit::anImportThatNeverEndsHoldsTheQuitForItsBound_data()
{
    QTest::addColumn<AppState::PendingImport::Stage>("stage");
    QTest::addColumn<QString>("said");

    QTest::newRow("whether it holds video") << AppState::PendingImport::Stage::checkingVideo
                                            << QStringLiteral("❌ Video not imported at quit, as it did not answer in "
                                                              "time: “Film, renamed”");
    QTest::newRow("its picture") << AppState::PendingImport::Stage::recordingPictureAndDescription
                                 << QStringLiteral("❌ Picture or description not recorded at quit, as the video did "
                                                   "not answer in time: “Film, renamed”");
}

// An import whose file never answers (a network share gone) is waited for up to the quit's bound, no longer:
// then what the user did is saved, and a line names the project whose video, or its picture, is missing.
void TestSavingAtQuit::anImportThatNeverEndsHoldsTheQuitForItsBound()
{
    QFETCH(AppState::PendingImport::Stage, stage);
    QFETCH(QString, said);
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const auto film = project(QStringLiteral("Film"), {job(QStringLiteral("Main Video Job"))});
    const auto notes = project(QStringLiteral("Notes"), {job(QStringLiteral("Writing"))});
    state.setRootItems({AnyHierarchyItem(film), AnyHierarchyItem(notes)});
    state.saveProject(*film);
    state.saveProject(*notes);
    const AppState::PendingImport stalled(state, film->id(), stage);
    film->setName(QStringLiteral("Film, renamed"));

    QElapsedTimer quitting;
    quitting.start();
    state.saveUnsavedChanges();
    // The wait's timer is precise: it ends neither early nor much later.
    const auto bound = std::chrono::milliseconds(AppState::quitSaveLimit).count();
    QVERIFY2(quitting.elapsed() >= bound - 50 && quitting.elapsed() < 2 * bound,
             qPrintable(QStringLiteral("the quit waited %1 ms").arg(quitting.elapsed())));
    QVERIFY(state.hasImportsUnderWay());
    QCOMPARE(storedProjects(fixture).value(0)->name(), QStringLiteral("Film, renamed"));
    QTRY_COMPARE(fixture.stateLines().filter(QStringLiteral("❌")), QStringList(QStringLiteral("[ERROR] ") + said));
    QVERIFY(!state.hasFailedSaves());
}

// Another program holds the store all through the quit, and every one of many projects has a change the store
// lacks. The save at quit waits for the lock until its deadline and no longer: once that has passed, each save
// fails at once, so the quit's length does not grow with the number of projects. The last line names them all.
void TestSavingAtQuit::aHeldStoreFailsEveryProjectWithinTheBound()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    QList<AnyHierarchyItem> items;
    QList<std::shared_ptr<Project>> all;
    for (int i = 1; i <= 60; ++i) {
        all << project(QStringLiteral("Film %1").arg(i), {job(QStringLiteral("Main Video Job"))});
        items << AnyHierarchyItem(all.last());
    }
    state.setRootItems(items);
    for (const auto &film : all)
        state.saveProject(*film);
    for (const auto &film : all)
        film->setDescription(QStringLiteral("Cut at dawn"));
    SqliteConnection otherProgram(fixture.database().path());
    otherProgram.execute(QStringLiteral("BEGIN IMMEDIATE"));

    QElapsedTimer quitting;
    quitting.start();
    state.saveUnsavedChanges();
    const qint64 took = quitting.elapsed();
    otherProgram.execute(QStringLiteral("ROLLBACK"));

    const auto bound = std::chrono::milliseconds(AppState::quitSaveLimit).count();
    QVERIFY2(took >= bound - 50 && took < bound + 1000, qPrintable(QStringLiteral("the quit took %1 ms").arg(took)));
    QVERIFY(state.hasFailedSaves());
    fixture.logger().flush();
    const QString last = fixture.logged().last();
    QVERIFY2(last.startsWith(QStringLiteral("[ERROR] ❌ Changes not saved at quit: ")), qPrintable(last));
    for (const auto &film : all)
        QVERIFY2(last.contains(QStringLiteral("“%1” (").arg(film->name())), qPrintable(film->name()));
    for (const auto &stored : storedProjects(fixture))
        QCOMPARE(stored->description(), QString());
}

QTEST_MAIN(TestSavingAtQuit)
#include "tst_savingatquit.moc"
