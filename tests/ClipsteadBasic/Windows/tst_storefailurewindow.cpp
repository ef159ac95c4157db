// The store cannot give the tree at start: instead of a main window over an empty tree, a window says why in
// plain words, in either appearance and to a screen reader. Try Again loads the tree once the store is mended,
// and Quit ends the application.

#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadBasic/Windows/MainWindow.h"
#include "ClipsteadCore/Storage/DatabaseQueue.h"
#include "ClipsteadShared/Views/Style/Appearance.h"
#include "support/AppStateFixture.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/StoreLock.h"
#include "support/WidgetDriver.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

void dropTheTable(AppStateFixture &fixture)
{
    fixture.database().dbQueue()->write(
        [](SqliteConnection &connection) { connection.execute(u"DROP TABLE primitives"_s); });
}

// As another program would: the application let go of the store it could not read.
void mendTheTable(AppStateFixture &fixture)
{
    SqliteConnection(fixture.database().path())
        .execute(u"CREATE TABLE primitives (id TEXT PRIMARY KEY, type TEXT NOT NULL, parentId TEXT, "
                 "name TEXT NOT NULL, description TEXT NOT NULL, tags TEXT NOT NULL, sortOrder INTEGER "
                 "NOT NULL, status TEXT NOT NULL DEFAULT 'Pending')"_s);
}

// Presses the window's button as a screen reader does.
bool pressButton(QMessageBox *window, const QString &text)
{
    QAbstractButton *button = WidgetDriver::button(window, text);
    return button && WidgetDriver::doAccessibleAction(button, QAccessibleActionInterface::pressAction());
}

}

class TestStoreFailureWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_s); }

    void saysWhyThenOpensTheProjectsOnceTheStoreIsMended();
    void tryAgainWaitsOutAnotherProgramsLock();
    void quittingThereEndsTheApplication();
};

void TestStoreFailureWindow::saysWhyThenOpensTheProjectsOnceTheStoreIsMended()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    state.persist(*ProjectTrees::project(u"Film"_s), 0);
    dropTheTable(fixture);
    state.initialize();
    AppWindows windows(state, fixture.defaults());
    windows.openFirstWindow();

    QPointer<QMessageBox> said = windows.storeFailureWindow();
    QVERIFY(said);
    QVERIFY(QTest::qWaitForWindowExposed(said));
    QVERIFY(windows.mainWindows().isEmpty());
    QCOMPARE(said->text(), u"Your projects cannot be opened.\n\n“%1” cannot be used.\n\nTry again once it can be "
                           "used, or quit."_s.arg(fixture.database().path()));
    QCOMPARE(said->detailedText(), state.storeFailure()->detail);
    QVERIFY(said->detailedText().contains(u"no such table: primitives"_s));
    // A screen reader reads the same words.
    auto *label = said->findChild<QLabel *>(u"qt_msgbox_label"_s);
    QVERIFY(label);
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), said->text());
    for (const QString &appearance : {u"light"_s, u"dark"_s}) {
        fixture.defaults().set(Appearance::settingKey, appearance);
        Screenshots::save(said, u"store failure"_s, appearance);
    }

    // A later launch brings the window forward, minimized or not; still no main window.
    said->showMinimized();
    QVERIFY(said->isMinimized());
    QCOMPARE(windows.bringMainWindowForward(), nullptr);
    QVERIFY(!said->isMinimized());
    QVERIFY(said->isVisible());
    QVERIFY(windows.mainWindows().isEmpty());

    // Tried again while the store is as it was: said again, and the application stays.
    QVERIFY(pressButton(said, u"Try Again"_s));
    QTRY_VERIFY(!said);
    QVERIFY(windows.storeFailureWindow() && windows.storeFailureWindow()->isVisible());
    QVERIFY(windows.mainWindows().isEmpty());

    // Mended: the projects open.
    mendTheTable(fixture);
    QVERIFY(fixture.database().open());
    state.persist(*ProjectTrees::project(u"Film"_s), 0);
    QVERIFY(pressButton(windows.storeFailureWindow(), u"Try Again"_s));
    QTRY_VERIFY(!windows.storeFailureWindow());
    QCOMPARE(windows.mainWindows().size(), 1);
    QVERIFY(windows.mainWindows().first()->isVisible());
    QCOMPARE(state.rootItems().size(), 1);
    QCOMPARE(state.rootItems().first().base->name(), u"Film"_s);
}

// Another program holds the store as the application starts, and still holds it when the user presses Try
// Again; it lets go a moment later. Try Again waits that out, and the projects open.
void TestStoreFailureWindow::tryAgainWaitsOutAnotherProgramsLock()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    state.persist(*ProjectTrees::project(u"Film"_s), 0);
    // The application was not running when the other program took the store; then it starts.
    fixture.database().close();
    StoreLock otherProgram(fixture.database().path());
    QVERIFY(!fixture.database().open());
    state.initialize();
    AppWindows windows(state, fixture.defaults());
    windows.openFirstWindow();
    QVERIFY(windows.storeFailureWindow());
    QCOMPARE(state.storeFailure()->explanation,
             u"Another program holds “%1” locked."_s.arg(fixture.database().path()));

    // The press is animated: the button is clicked a moment later, from the event loop, and the lock is let
    // go well after that.
    std::thread letGo([&otherProgram] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        otherProgram.letGo();
    });
    const auto joined = qScopeGuard([&letGo] { letGo.join(); });
    QVERIFY(pressButton(windows.storeFailureWindow(), u"Try Again"_s));
    QTRY_VERIFY(!windows.storeFailureWindow());
    QCOMPARE(windows.mainWindows().size(), 1);
    QCOMPARE(state.rootItems().size(), 1);
    QCOMPARE(state.rootItems().first().base->name(), u"Film"_s);
}

void TestStoreFailureWindow::quittingThereEndsTheApplication()
{
    AppStateFixture fixture;
    dropTheTable(fixture);
    fixture.appState().initialize();
    AppWindows windows(fixture.appState(), fixture.defaults());
    windows.openFirstWindow();
    QVERIFY(windows.storeFailureWindow());

    QTimer::singleShot(0, &windows, [&windows] { QVERIFY(pressButton(windows.storeFailureWindow(), u"Quit"_s)); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    watchdog.start(20000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(windows.mainWindows().isEmpty());
    QVERIFY(fixture.appState().storeFailure());
}

QTEST_MAIN(TestStoreFailureWindow)
#include "tst_storefailurewindow.moc"
