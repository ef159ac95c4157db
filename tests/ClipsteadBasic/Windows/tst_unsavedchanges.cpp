// The band across a main window while projects cannot be saved: what it says, that a failure of the session's
// saves brings it however it comes (a full disk, another program's lock, damage met by a save), that it goes
// once the projects are saved, and that it can be read in both appearances and through the accessibility bus.

#include "ClipsteadBasic/Windows/BasicContentView.h"
#include "ClipsteadBasic/Windows/UnsavedChangesBanner.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadCore/Storage/SqliteConnection.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "support/AppStateFixture.h"
#include "support/FileSizeLimit.h"
#include "support/Legibility.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/StoreDamage.h"

#include <QAccessible>
#include <QLabel>
#include <QtTest>

#include <optional>

using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

const QString triedAgain =
    u"Clipstead tries again every few seconds; what is still not saved when it quits is lost."_qs;
const QString neverAgain = u"Nothing more can be saved into the damaged store while Clipstead runs; what is not "
                           "saved is lost when it quits."_qs;

enum class Refusal { diskFull, databaseBusy, damage };

}

Q_DECLARE_METATYPE(Refusal)

class TestUnsavedChanges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setStyle(u"Fusion"_qs);
    }
    void init() { KeychainManager::shared().remove(u"proxyToken"_qs); }

    void messageNamesEachProjectAndWhy_data();
    void messageNamesEachProjectAndWhy();
    void saidWhileTheSessionsSavesFail_data();
    void saidWhileTheSessionsSavesFail();
    void aLongNameLeavesTheWindowItsWidth();
};

void TestUnsavedChanges::messageNamesEachProjectAndWhy_data()
{
    QTest::addColumn<QStringList>("unsaved"); // "name|reason"
    QTest::addColumn<bool>("isStoreDamaged");
    QTest::addColumn<QString>("expected");

    const QString full = u"The disk that holds “/d/db.sqlite” is full."_qs;
    const QString locked = u"Another program holds “/d/db.sqlite” locked."_qs;
    QTest::newRow("every project saved") << QStringList() << false << QString();
    QTest::newRow("one project") << QStringList{u"Film|"_qs + full} << false
                                 << u"“Film” is not saved. "_qs + full + u'\n' + triedAgain;
    QTest::newRow("two for one reason") << QStringList{u"Film|"_qs + full, u"Notes|"_qs + full} << false
                                        << u"“Film” and “Notes” are not saved. "_qs + full + u'\n' + triedAgain;
    QTest::newRow("a reason each, in tree order")
        << QStringList{u"Film|"_qs + locked, u"Notes|"_qs + full, u"Clip|"_qs + locked} << false
        << u"“Film” and “Clip” are not saved. "_qs + locked + u"\n“Notes” is not saved. "_qs + full + u'\n' + triedAgain;
    QTest::newRow("four named") << QStringList{u"A|"_qs + full, u"B|"_qs + full, u"C|"_qs + full, u"D|"_qs + full}
                                << false << u"“A”, “B”, “C” and “D” are not saved. "_qs + full + u'\n' + triedAgain;
    QTest::newRow("five, the last counted")
        << QStringList{u"A|"_qs + full, u"B|"_qs + full, u"C|"_qs + full, u"D|"_qs + full, u"E|"_qs + full} << false
        << u"“A”, “B”, “C” and 2 other projects are not saved. "_qs + full + u'\n' + triedAgain;
    QTest::newRow("the store damaged") << QStringList{u"Film|“/d/db.sqlite” is damaged."_qs} << true
                                       << u"“Film” is not saved. “/d/db.sqlite” is damaged.\n"_qs + neverAgain;
    QTest::newRow("a name as it was written") << QStringList{u"<b>%1 & %2</b>|"_qs + full} << false
                                              << u"“<b>%1 & %2</b>” is not saved. "_qs + full + u'\n' + triedAgain;
}

void TestUnsavedChanges::messageNamesEachProjectAndWhy()
{
    QFETCH(QStringList, unsaved);
    QFETCH(bool, isStoreDamaged);
    QFETCH(QString, expected);

    QList<AppState::UnsavedProject> projects;
    for (const QString &entry : unsaved)
        projects.append({entry.section(u'|', 0, 0), entry.section(u'|', 1)});
    QCOMPARE(UnsavedChangesBanner::message(projects, isStoreDamaged), expected);
}

void TestUnsavedChanges::saidWhileTheSessionsSavesFail_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::newRow("the disk full") << Refusal::diskFull;
    QTest::newRow("another program holding the store") << Refusal::databaseBusy;
    QTest::newRow("the store found damaged") << Refusal::damage;
}

// A save fails during the session, as the user works: the window says which project is not saved and why, as
// long as it lasts; once the project is saved after all, the band goes. Damage lasts.
void TestUnsavedChanges::saidWhileTheSessionsSavesFail()
{
    QFETCH(Refusal, refusal);
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    state.setSaveRetryInterval(std::chrono::milliseconds(100));
    const auto film = project(u"Film"_qs, {job(u"Main Video Job"_qs, {task(u"Transcribe"_qs)})});
    const auto notes = project(u"Notes"_qs);
    state.setRootItems({AnyHierarchyItem(film), AnyHierarchyItem(notes)});
    state.saveProject(*film);
    state.saveProject(*notes);

    BasicContentView content(state);
    content.resize(1000, 600);
    content.show();
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    UnsavedChangesBanner *banner = content.unsavedChangesBanner();
    QVERIFY(!banner->isVisible());

    const std::shared_ptr<JobTask> typedIn = film->jobs().first()->tasks().first();
    const QString path = fixture.database().path();
    QString expected;
    std::optional<SqliteConnection> otherProgram;
    // An edit of the task's row, which only the store can take.
    typedIn->setName(u"Transcribe again"_qs);
    {
        std::optional<FileSizeLimit> fullDisk;
        switch (refusal) {
        case Refusal::diskFull:
            // More than the disk takes, less than a buffering writer holds back until it closes the file. The
            // property files are refused first: said as the store's full disk is, the projects in one sentence.
            typedIn->setProperty(QString(8 * 1024, u'w'), u"transcript"_qs);
            notes->setProperty(QString(8 * 1024, u'w'), u"cs_note"_qs);
            fullDisk.emplace(4096);
            state.saveProject(*notes);
            expected = u"“Film” and “Notes” are not saved. The disk that holds “%1” is full.\n"_qs.arg(path)
                + triedAgain;
            break;
        case Refusal::databaseBusy:
            typedIn->setProperty(u"a note"_qs, u"cs_note"_qs);
            otherProgram.emplace(path);
            otherProgram->execute(u"BEGIN IMMEDIATE"_qs);
            expected = u"“Film” is not saved. Another program holds “%1” locked.\n"_qs.arg(path) + triedAgain;
            break;
        case Refusal::damage:
            typedIn->setProperty(u"a note"_qs, u"cs_note"_qs);
            StoreDamage::damage(path, u"sqlite_autoindex_primitives_1"_qs);
            expected = u"“Film” is not saved. “%1” is damaged.\n"_qs.arg(path) + neverAgain;
            break;
        }
        state.saveTask(*typedIn);

        QVERIFY(banner->isVisible());
        QCOMPARE(banner->messageLabel()->text(), expected);
        // A screen reader reads the same words.
        QCOMPARE(QAccessible::queryAccessibleInterface(banner->messageLabel())->text(QAccessible::Name), expected);
        // The retries that fail as the first did leave it as it is.
        QTest::qWait(300);
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->messageLabel()->text(), expected);
    }

    // Pictures are files too, which a full disk would refuse: these are made once it has room again.
    if (refusal != Refusal::diskFull) {
        for (const auto scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
            const Legibility::AppearanceScope appearance(scheme);
            const QString name = scheme == Appearance::ColorScheme::light ? u"light"_qs : u"dark"_qs;
            QTRY_VERIFY(banner->isVisible());
            const QImage picture = content.grab().toImage();
            const QRect text(banner->messageLabel()->mapTo(&content, QPoint()), banner->messageLabel()->size());
            const double contrast = Legibility::textContrast(picture, text);
            QVERIFY2(contrast >= Contrast::textMinimum, qPrintable(u"%1: %2"_qs.arg(name).arg(contrast)));
            Screenshots::save(&content, u"unsaved changes"_qs,
                              (refusal == Refusal::damage ? u"damaged "_qs : u"held "_qs) + name);
        }
    }

    otherProgram.reset();
    if (refusal == Refusal::damage) {
        QTest::qWait(300);
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->messageLabel()->text(), expected);
    } else {
        QTRY_VERIFY(!banner->isVisible());
        QTRY_VERIFY(fixture.stateLines().contains(u"[INFO] ✅ Saved project “Film” after earlier failures."_qs));
        if (refusal == Refusal::diskFull)
            QTRY_VERIFY(fixture.stateLines().contains(u"[INFO] ✅ Saved project “Notes” after earlier failures."_qs));
        QCOMPARE(banner->messageLabel()->text(), QString());
    }
}

// A name of one long word (or a long path) is wrapped or cut where the window ends: the band never makes the
// window wider than it can be without it.
void TestUnsavedChanges::aLongNameLeavesTheWindowItsWidth()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const auto film = project(QString(300, u'x'), {job(u"Main Video Job"_qs, {task(u"Transcribe"_qs)})});
    state.setRootItems({AnyHierarchyItem(film)});
    state.saveProject(*film);
    BasicContentView content(state);
    content.resize(900, 500);
    content.show();
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    const int narrowest = content.minimumSizeHint().width();

    SqliteConnection otherProgram(fixture.database().path());
    otherProgram.execute(u"BEGIN IMMEDIATE"_qs);
    film->setDescription(u"Edited"_qs);
    state.saveProject(*film);
    QVERIFY(content.unsavedChangesBanner()->isVisible());
    QTest::qWait(50);
    QCOMPARE(content.minimumSizeHint().width(), narrowest);
    QCOMPARE(content.width(), 900);
    QVERIFY(content.unsavedChangesBanner()->messageLabel()->geometry().right() < content.width());
    Screenshots::save(&content, u"unsaved changes"_qs, u"long name"_qs);
}

QTEST_MAIN(TestUnsavedChanges)
#include "tst_unsavedchanges.moc"
