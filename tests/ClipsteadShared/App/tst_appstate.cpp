#include "ClipsteadShared/App/AppState.h"
#include "support/AppStateFixture.h"
#include "support/ProjectTrees.h"

#include <QHash>
#include <QSignalSpy>
#include <QtTest>

using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

// A tree whose items are known by name. "A1" sits in two projects and "t4 copy" is another object with
// t4's id, so the lookups must take the first match and compare ids, not objects; "X" is a job standing
// at the top level, which the lookups pass over.
struct NamedTree
{
    QList<AnyHierarchyItem> rootItems;
    QHash<QString, std::shared_ptr<Primitive>> items;
};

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
    const auto c = project(QStringLiteral("C"), {a1});
    const auto strayTask = task(QStringLiteral("stray"));
    const auto strayJob = job(QStringLiteral("stray job"));
    const auto t4Copy = std::make_shared<JobTask>(QStringLiteral("t4 copy"), t4->id());

    tree.rootItems = {AnyHierarchyItem(a), AnyHierarchyItem(x), AnyHierarchyItem(b), AnyHierarchyItem(c)};
    for (const std::shared_ptr<Primitive> &item : QList<std::shared_ptr<Primitive>>{
             t1, t2, t3, t4, tx, a1, a2, b1, x, a, b, c, strayTask, strayJob, t4Copy})
        tree.items.insert(item->name(), item);
    return tree;
}

QString nameOf(const std::shared_ptr<Primitive> &item)
{
    return item ? item->name() : QStringLiteral("none");
}

}

class TestAppState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void lookups_data();
    void lookups();

    void resetTask_data();
    void resetTask();

    void rootItemsNotifyOnlyOnAnotherList();
    void fieldsNotifyOnlyOnChange_data();
    void fieldsNotifyOnlyOnChange();
};

void TestAppState::lookups_data()
{
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("expected");

    QTest::newRow("job of a first task") << "parentJob" << "t1" << "A1";
    QTest::newRow("job of a later task") << "parentJob" << "t2" << "A1";
    QTest::newRow("job in a later project") << "parentJob" << "t4" << "B1";
    QTest::newRow("job found by the task's id") << "parentJob" << "t4 copy" << "B1";
    QTest::newRow("no job for a task outside the tree") << "parentJob" << "stray" << "none";
    QTest::newRow("no job through a top-level job") << "parentJob" << "tx" << "none";

    QTest::newRow("first project holding a job") << "projectOfJob" << "A1" << "A";
    QTest::newRow("project of a second job") << "projectOfJob" << "A2" << "A";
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
    const std::shared_ptr<Primitive> argument = tree.items.value(item);
    QVERIFY(argument);

    std::shared_ptr<Primitive> found;
    if (lookup == u"parentJob")
        found = fixture.appState().parentJob(*std::dynamic_pointer_cast<JobTask>(argument));
    else if (lookup == u"projectOfJob")
        found = fixture.appState().project(*std::dynamic_pointer_cast<Job>(argument));
    else
        found = fixture.appState().project(*std::dynamic_pointer_cast<JobTask>(argument));

    QCOMPARE(nameOf(found), expected);
    if (found)
        QCOMPARE(found, tree.items.value(expected));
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
    QTest::newRow("Error") << S::Error << "Error" << true << S::Ready << true << "Pending";
    QTest::newRow("Completed") << S::Completed << "Error" << true << S::Ready << true << "Pending";
    QTest::newRow("Pending") << S::Pending << "Error" << true << S::Pending << false << "Pending";
    QTest::newRow("Ready") << S::Ready << "Error" << true << S::Ready << false << "Pending";
    QTest::newRow("Processing") << S::Processing << "Error" << true << S::Processing << false << "Pending";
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
    target->setPropertiesJSON(QStringLiteral(R"({"cs_input_file": "/in.mp4", "cs_thumb_status": "complete",
        "cs_thumbnail_candidates": "[]", "error": "boom", "title": "Keep"})"));
    const auto holder = job(QStringLiteral("Main Video Job"), {sibling, target});
    holder->setStatusValue(jobStatus);
    if (jobInTree)
        fixture.appState().setRootItems({AnyHierarchyItem(project(QStringLiteral("Project"), {holder}))});

    fixture.appState().resetTask(*target);

    QCOMPARE(target->status(), expectedStatus);
    QCOMPARE(holder->statusValue(), expectedJobStatus);
    QCOMPARE(sibling->status(), JobTaskStatus::Error);
    QCOMPARE(target->property<QString>(u"cs_input_file"_qs), u"/in.mp4"_qs);
    QCOMPARE(target->property<QString>(u"title"_qs), u"Keep"_qs);
    for (const QString &key : {u"error"_qs, u"cs_thumbnail_candidates"_qs, u"cs_thumb_status"_qs})
        QCOMPARE(target->property<QString>(key).has_value(), !resultsRemoved);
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
    QTest::newRow("aiBalance") << QByteArray("aiBalance") << QString() << QVariant(qint64(0)) << QVariant(qint64(-5));
    QTest::newRow("maxAiBalance") << QByteArray("maxAiBalance") << QString() << QVariant(qint64(1000))
                                  << QVariant(qint64(40));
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

QTEST_GUILESS_MAIN(TestAppState)
#include "tst_appstate.moc"
