// The windows of the application: what a main window's detail column shows, the sign-in sheet, the one About
// window, a trimmer window per task, new main windows with their own selection and account sync, and the
// appearance (the application's style and the chosen palette) applied to every open window at once.

#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadBasic/Windows/BasicContentView.h"
#include "ClipsteadBasic/Windows/DetailChoice.h"
#include "ClipsteadBasic/Windows/MainWindow.h"
#include "ClipsteadBasic/Windows/SidebarView.h"
#include "ClipsteadBasic/Windows/WelcomeView.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadShared/Views/Common/ContentUnavailableView.h"
#include "ClipsteadShared/Views/Common/OpenWindowAction.h"
#include "ClipsteadShared/Views/Style/Appearance.h"
#include "ClipsteadShared/Views/Style/LegibleFusionStyle.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerController.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerView.h"
#include "support/AppStateFixture.h"
#include "support/FakeHttpPeer.h"
#include "support/Legibility.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/WidgetDriver.h"

#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QtTest>

using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

// Maps the view's current page to the short names the detailChoice rows use, so checks compare
// plain strings and a failure prints a readable page; the empty string after the switch is reached
// only for a value outside the three enumerators.
QString pageName(const BasicContentView &content)
{
    switch (content.detail().page) {
    case DetailChoice::Page::welcome:
        return u"welcome"_qs;
    case DetailChoice::Page::noJobFound:
        return u"no job"_qs;
    case DetailChoice::Page::jobDetail:
        return u"job detail"_qs;
    }
    return {};
}

// "Film" with three jobs, an empty "Notes", and a job standing at the top of the tree.
QList<AnyHierarchyItem> sampleTree()
{
    // Tests reach items by their place in this list: index 0 is "Film", 1 is "Notes" and 2 is
    // "Loose job", and the sidebar shows them in the same rows.
    return {AnyHierarchyItem(project(u"Film"_qs, {job(u"First job"_qs, {task(u"Import"_qs)}), job(u"Second job"_qs),
                                                  job(u"Third job"_qs)})),
            AnyHierarchyItem(project(u"Notes"_qs)), AnyHierarchyItem(job(u"Loose job"_qs))};
}

bool isDark(const QWidget *window)
{
    // A window counts as dark when the HSL lightness of its Window role is below 0.5; a lightness
    // of 0.2 passes and 0.9 does not, and no other role is read.
    return window->palette().color(QPalette::Window).lightnessF() < 0.5;
}

}

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test locations, and Fusion is set so results do not
        // depend on the platform's default style.
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setStyle(u"Fusion"_qs);
    }
    // Each test starts with no stored "proxyToken", so a token left by an earlier test cannot
    // change what a later one sees.
    void init() { KeychainManager::shared().remove(u"proxyToken"_qs); }

    void detailChoice_data();
    void detailChoice();
    void detailFollowsTheSelectionAndTheTree();
    void welcomeViewTextsFollowTheTree();
    void welcomeButtonShowsTheSidebarAndChoosesTheProject();
    void toolbarNewProjectShowsTheNewProject();
    void sidebarColumnKeepsItsWidth();
    void signInSheetFollowsTheRequest();

    void colorScheme_data();
    void colorScheme();
    void appearanceRecoloursEveryOpenWindow();
    void aboutWindowIsOneAndFixed();
    void trimmerWindowPerTask();
    void newWindowShowsTheTreeWithItsOwnSelectionAndSyncs();
    void menusOfTheMainWindow();
};

void TestMainWindow::detailChoice_data()
{
    QTest::addColumn<QString>("selected"); // a name in the sample tree, "" for none, "unknown" for another id
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("job");

    QTest::newRow("nothing selected") << "" << "welcome" << "";
    QTest::newRow("project with three jobs") << "Film" << "job detail" << "First job";
    QTest::newRow("project without jobs") << "Notes" << "no job" << "";
    // Only a project chosen at the top level leaves the welcome page; a nested job, a task, a
    // top-level job and an unknown id all fall back to welcome.
    QTest::newRow("a job inside a project") << "Second job" << "welcome" << "";
    QTest::newRow("a task inside a job") << "Import" << "welcome" << "";
    QTest::newRow("a job at the top of the tree") << "Loose job" << "welcome" << "";
    QTest::newRow("an id found nowhere") << "unknown" << "welcome" << "";
}

void TestMainWindow::detailChoice()
{
    QFETCH(QString, selected);
    QFETCH(QString, page);
    QFETCH(QString, job);

    const QList<AnyHierarchyItem> tree = sampleTree();
    QHash<QString, QUuid> ids;
    // The row names are turned into the ids of this very tree, while "unknown" gets a fresh uuid
    // that matches no item.
    const auto film = tree[0].as<Project>();
    ids.insert(u"Film"_qs, film->id());
    ids.insert(u"Notes"_qs, tree[1].id);
    ids.insert(u"Loose job"_qs, tree[2].id);
    ids.insert(u"Second job"_qs, film->jobs()[1]->id());
    ids.insert(u"Import"_qs, film->jobs()[0]->tasks()[0]->id());
    ids.insert(u"unknown"_qs, QUuid::createUuid());

    // An empty name becomes nullopt rather than a looked-up id, so "nothing selected" checks the
    // absent case itself.
    const DetailChoice choice =
        DetailChoice::choose(selected.isEmpty() ? std::nullopt : std::optional(ids.value(selected)), tree);
    const QHash<DetailChoice::Page, QString> names = {{DetailChoice::Page::welcome, u"welcome"_qs},
                                                      {DetailChoice::Page::noJobFound, u"no job"_qs},
                                                      {DetailChoice::Page::jobDetail, u"job detail"_qs}};
    QCOMPARE(names.value(choice.page), page);
    QCOMPARE(choice.job ? choice.job->name() : QString(), job);
    // Every page other than welcome carries a project, and it must be the selected one; the
    // "Notes" row, for example, gives noJobFound with the project id of "Notes".
    if (choice.page != DetailChoice::Page::welcome)
        QCOMPARE(choice.project->id(), ids.value(selected));
}

void TestMainWindow::detailFollowsTheSelectionAndTheTree()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    state.setRootItems(sampleTree());
    BasicContentView content(state);
    content.resize(1000, 650);
    QCOMPARE(pageName(content), u"welcome"_qs);
    // Before any click nothing is selected, so the detail page is the welcome view.
    QVERIFY(qobject_cast<WelcomeView *>(content.detailPage()));

    const auto notes = state.rootItems()[1].as<Project>();
    // Row 1 of the sidebar is "Notes", the second root item, so this click selects the project
    // without jobs.
    WidgetDriver::clickRow(content.sidebar()->list(), content.sidebar()->list()->model()->index(1, 0));
    QCOMPARE(pageName(content), u"no job"_qs);
    auto *placeholder = qobject_cast<ContentUnavailableView *>(content.detailPage());
    QVERIFY(placeholder);
    QCOMPARE(placeholder->title(), u"No Job Found"_qs);
    Screenshots::save(&content, u"main window content"_qs, u"no job found"_qs);

    // The project gains a job: its editor takes the place.
    state.addJob(notes);
    // The page changes with no further click: the view follows the tree change and picks the
    // project's first job.
    QCOMPARE(pageName(content), u"job detail"_qs);
    QCOMPARE(content.detail().job, notes->jobs().first());

    // Deleting the chosen project brings the welcome back.
    state.remove(state.rootItems()[1], true);
    QCOMPARE(pageName(content), u"welcome"_qs);
}

void TestMainWindow::welcomeViewTextsFollowTheTree()
{
    AppStateFixture fixture;
    ContentViewState window;
    WelcomeView welcome(fixture.appState(), window);
    // The texts depend on whether the root list is empty: "first project" with none, then "a new
    // project" as soon as one root item is appended, with the label updating on its own.
    welcome.resize(700, 500);
    QCOMPARE(welcome.explanationLabel()->text(),
             u"Select a project from the sidebar to begin, or create your first project below."_qs);
    QCOMPARE(welcome.createButton()->text(), u"Create Your First Project"_qs);
    Screenshots::save(&welcome, u"welcome view"_qs, u"no projects"_qs);

    fixture.appState().appendRootItem(AnyHierarchyItem(project(u"Film"_qs)));
    QCOMPARE(welcome.explanationLabel()->text(),
             u"Select a project from the sidebar to begin, or create a new project below."_qs);
    QCOMPARE(welcome.createButton()->text(), u"Create a New Project"_qs);
    Screenshots::save(&welcome, u"welcome view"_qs, u"with projects"_qs);

    // The grey explanation reads as text in either appearance.
    welcome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&welcome));
    for (const auto scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        // The new palette arrives through the event loop, so the check waits until the widget
        // matches the application palette; only then are the screenshot and the legibility check
        // meaningful.
        QTRY_COMPARE(welcome.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        Screenshots::save(&welcome, u"welcome view"_qs,
                          scheme == Appearance::ColorScheme::dark ? u"dark"_qs : u"light"_qs);
        const QStringList illegible = Legibility::illegibleTexts(&welcome);
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(u"; "_qs)));
    }
}

void TestMainWindow::welcomeButtonShowsTheSidebarAndChoosesTheProject()
{
    const QString previous = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(u"ClipsteadBasic"_qs);
    // The guard puts the previous application name back however the test ends, including the early
    // return of a failed check.
    const auto restore = qScopeGuard([&previous] { QCoreApplication::setApplicationName(previous); });
    AppStateFixture fixture;
    BasicContentView content(fixture.appState());
    content.resize(1000, 650);
    content.show();
    // The sidebar is hidden first, so the button's click must bring it back and set the visibility
    // from detailOnly to all.
    content.state().setColumnVisibility(ContentViewState::ColumnVisibility::detailOnly);
    QVERIFY(!content.sidebar()->isVisible());

    QAbstractButton *create = WidgetDriver::button(&content, u"Create Your First Project"_qs);
    QVERIFY(create);
    WidgetDriver::click(create);

    QVERIFY(content.sidebar()->isVisible());
    QCOMPARE(content.state().columnVisibility(), ContentViewState::ColumnVisibility::all);
    QCOMPARE(WidgetDriver::rowTexts(content.sidebar()->list()), QStringList{u"Clipstead Project #1"_qs});
    QCOMPARE(content.state().selectedPrimitiveID(), fixture.appState().rootItems().last().id);
    QCOMPARE(content.sidebar()->list()->selectionModel()->selectedIndexes().size(), 1);
    // The basic edition's project comes with its job, whose editor shows.
    QCOMPARE(pageName(content), u"job detail"_qs);
    // Two stored primitives: the new project and the job that came with it.
    QCOMPARE(fixture.database().fetchAllPrimitives().size(), 2);
}

// New Project in the toolbar shows the project it makes, as the welcome view's button does: an import made next
// goes into the new project, not into the one shown before.
void TestMainWindow::toolbarNewProjectShowsTheNewProject()
{
    const QString previous = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(u"ClipsteadBasic"_qs);
    const auto restore = qScopeGuard([&previous] { QCoreApplication::setApplicationName(previous); });
    AppStateFixture fixture;
    // One project exists and is selected before the click, so the toolbar's New Project must move
    // the selection away from it.
    fixture.appState().addProject();
    MainWindow window(fixture.appState());
    window.show();
    BasicContentView &content = *window.contentView();
    content.state().setSelectedPrimitiveID(fixture.appState().rootItems().first().id);
    QCOMPARE(content.detail().project->name(), u"Clipstead Project #1"_qs);

    QAbstractButton *newProject = WidgetDriver::button(&window, u"New Project"_qs);
    QVERIFY(newProject);
    WidgetDriver::click(newProject);

    const auto made = fixture.appState().rootItems().last().as<Project>();
    // Project numbers count up, so the existing project is #1 and the new one #2.
    QCOMPARE(made->name(), u"Clipstead Project #2"_qs);
    QCOMPARE(pageName(content), u"job detail"_qs);
    QCOMPARE(content.detail().project, made);
    QCOMPARE(content.detail().job, made->jobs().first());
    QCOMPARE(content.sidebar()->list()->selectionModel()->selectedIndexes().size(), 1);
    // The new project is appended after the first one, so its row in the sidebar is 1.
    QCOMPARE(content.sidebar()->list()->selectionModel()->selectedIndexes().first().row(), 1);
}

void TestMainWindow::sidebarColumnKeepsItsWidth()
{
    AppStateFixture fixture;
    BasicContentView content(fixture.appState());
    content.resize(1000, 650);
    content.show();
    QVERIFY(QTest::qWaitForWindowExposed(&content));
    QSplitter *splitter = content.splitter();
    // The sidebar starts 300 pixels wide; asked for 100, it gets 250.
    QCOMPARE(splitter->sizes().first(), 300);
    // Dragged narrower than its minimum, it stops there.
    splitter->setSizes({100, 900});
    QCOMPARE(splitter->sizes().first(), 250);
}

void TestMainWindow::signInSheetFollowsTheRequest()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    BasicContentView content(state);
    content.show();
    // No sheet exists until the state asks for one.
    QVERIFY(!content.loginSheet());

    state.setIsShowingLogin(true);
    QVERIFY(content.loginSheet());
    QVERIFY(content.loginSheet()->isVisible());
    // A window-modal sheet blocks only the window it belongs to, not other main windows.
    QCOMPARE(content.loginSheet()->windowModality(), Qt::WindowModal);

    // Closing the sheet ends the request.
    content.loginSheet()->reject();
    // Rejecting clears the flag at once; the sheet itself is waited for, since it may disappear
    // only on a later turn of the event loop.
    QVERIFY(!state.isShowingLogin());
    QTRY_VERIFY(!content.loginSheet());

    // The request taken back from elsewhere closes it.
    state.setIsShowingLogin(true);
    QVERIFY(content.loginSheet());
    state.setIsShowingLogin(false);
    QTRY_VERIFY(!content.loginSheet());
    QVERIFY(!state.isShowingLogin());
}

void TestMainWindow::colorScheme_data()
{
    QTest::addColumn<QString>("appearance");
    QTest::addColumn<int>("scheme"); // -1: none

    QTest::newRow("light") << "light" << int(Appearance::ColorScheme::light);
    QTest::newRow("dark") << "dark" << int(Appearance::ColorScheme::dark);
    // Only the exact lowercase "light" and "dark" map to a scheme; "system", an empty string,
    // another case and a leading blank all give none.
    QTest::newRow("system") << "system" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("capital D") << "Dark" << -1;
    QTest::newRow("blank around") << " dark" << -1;
}

void TestMainWindow::colorScheme()
{
    QFETCH(QString, appearance);
    QFETCH(int, scheme);

    const std::optional<Appearance::ColorScheme> found = Appearance::colorScheme(appearance);
    // -1 stands for nullopt, so both outcomes fit one int column.
    QCOMPARE(found ? int(*found) : -1, scheme);
}

void TestMainWindow::appearanceRecoloursEveryOpenWindow()
{
    AppStateFixture fixture;
    const QPalette desktop = QApplication::palette();
    // The application palette is shared by every later test in the process, so the desktop palette
    // is put back on any exit.
    const auto restore = qScopeGuard([&desktop] { QApplication::setPalette(desktop); });
    AppWindows windows(fixture.appState(), fixture.defaults());
    // Once AppWindows exists, the application style is LegibleFusionStyle rather than the plain
    // Fusion set in initTestCase.
    QVERIFY(qobject_cast<LegibleFusionStyle *>(QApplication::style()));
    // Unset, every window follows the desktop.
    QCOMPARE(QApplication::palette().color(QPalette::Window), desktop.color(QPalette::Window));
    // One window of each kind is opened: a main window, settings, About and a trimmer for a random
    // task id.
    const QList<QWidget *> open = {windows.openMainWindow(), windows.openSettings(), windows.openAbout(),
                                   windows.openTrimmer(QUuid::createUuid())};
    for (QWidget *window : open)
        QVERIFY(!isDark(window));

    // The windows hear of the new palette from the event loop, all in the same turn.
    fixture.defaults().set(Appearance::settingKey, u"dark"_qs);
    // Only the first window is waited for; the loop then checks the others with no further
    // waiting, which shows that they all changed in the same turn.
    QTRY_VERIFY(isDark(open.first()));
    for (QWidget *window : open) {
        QVERIFY2(isDark(window), qPrintable(window->windowTitle()));
        const QStringList illegible = Legibility::illegibleControls(window);
        QVERIFY2(illegible.isEmpty(), qPrintable(window->windowTitle() + u": "_qs + illegible.join(u"; "_qs)));
    }
    Screenshots::save(open.first(), u"main window"_qs, u"dark"_qs);

    // "Dark" names no scheme, so every window goes back to exactly the desktop palette, compared
    // colour for colour.
    fixture.defaults().set(Appearance::settingKey, u"Dark"_qs);
    QTRY_VERIFY(!isDark(open.first()));
    for (QWidget *window : open)
        QCOMPARE(window->palette().color(QPalette::Window), desktop.color(QPalette::Window));
    fixture.defaults().set(Appearance::settingKey, u"dark"_qs);
    QTRY_VERIFY(isDark(open.first()));
    // Switching straight from dark to light must also recolour every window.
    fixture.defaults().set(Appearance::settingKey, u"light"_qs);
    QTRY_VERIFY(!isDark(open.first()));
    for (QWidget *window : open)
        QVERIFY(!isDark(window));
}

void TestMainWindow::aboutWindowIsOneAndFixed()
{
    AppStateFixture fixture;
    AppWindows windows(fixture.appState(), fixture.defaults());
    MainWindow *main = windows.openMainWindow();
    QAction *about = nullptr;
    // Every menu is searched, so the check does not depend on where the About item sits.
    for (QAction *menu : main->menuBar()->actions()) {
        for (QAction *item : menu->menu()->actions()) {
            if (item->text() == u"About Clipstead")
                about = item;
        }
    }
    QVERIFY(about);
    // The window is opened in three ways: the menu item twice, openAbout, and the shared
    // OpenWindowAction; each must land on the same window.
    about->trigger();
    QWidget *window = windows.openAbout();
    about->trigger();
    OpenWindowAction::shared().open(OpenWindowAction::about);
    QCOMPARE(windows.openAbout(), window);
    int aboutWindows = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        aboutWindows += widget->isVisible() && widget->windowTitle() == u"About Clipstead";
    QCOMPARE(aboutWindows, 1);
    QCOMPARE(window->size(), QSize(300, 280));
    // A minimum size equal to the maximum keeps the window at 300 by 280, unable to be resized.
    QCOMPARE(window->minimumSize(), window->maximumSize());
}

void TestMainWindow::trimmerWindowPerTask()
{
    AppStateFixture fixture;
    AppWindows windows(fixture.appState(), fixture.defaults());
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();

    QWidget *firstWindow = windows.openTrimmer(first);
    QCOMPARE(firstWindow->windowTitle(), VideoTrimmerView::title);
    QCOMPARE(qobject_cast<VideoTrimmerView *>(firstWindow)->controller().taskID(), first);
    // Trimmer windows are keyed by task id, so asking again for the same id returns the window
    // already open.
    QCOMPARE(windows.openTrimmer(first), firstWindow);
    QWidget *secondWindow = windows.openTrimmer(second);
    QVERIFY(secondWindow != firstWindow);
    // A view opens the window by its identifier and the task's id.
    OpenWindowAction::shared().open(OpenWindowAction::videoTrimmer, second);
    QCOMPARE(windows.openTrimmer(second), secondWindow);
    // Without a task the window stays empty, and there is one such window.
    QWidget *empty = windows.openTrimmer(std::nullopt);
    QVERIFY(empty != firstWindow && empty != secondWindow);
    QCOMPARE(windows.openTrimmer(std::nullopt), empty);
}

void TestMainWindow::newWindowShowsTheTreeWithItsOwnSelectionAndSyncs()
{
    FakeHttpPeer backend;
    // The fake backend gives the same account reply to every request, with a balance of 12.
    backend.setHandler([](const FakeHttpPeer::Request &) {
        return FakeHttpPeer::Response::json(
            200, R"({"email": "ada@example.com", "aiBalance": 12, "isPro": false, "groups": []})");
    });
    AppStateFixture fixture(backend.baseUrl());
    AppState &state = fixture.appState();
    state.setRootItems(sampleTree());
    state.setUserEmail(u"ada@example.com"_qs);
    AppWindows windows(state, fixture.defaults());

    MainWindow *first = windows.openMainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(first));
    // Opening the first main window starts one sync, whose first request goes to /api/sync/verify;
    // the balance from the reply then reaches the state.
    QTRY_COMPARE(backend.requests().size(), 1);
    QCOMPARE(backend.requests().first().path(), u"/api/sync/verify"_qs);
    QTRY_COMPARE(state.aiBalance(), qint64(12));

    // "New Window" in the menu.
    QAction *newWindow = nullptr;
    // "New Window" is looked up in the first menu, which menusOfTheMainWindow shows to be File.
    for (QAction *item : first->menuBar()->actions().first()->menu()->actions()) {
        if (item->text() == u"New Window")
            newWindow = item;
    }
    QVERIFY(newWindow);
    newWindow->trigger();
    QCOMPARE(windows.mainWindows().size(), 2);
    MainWindow *second = windows.mainWindows().last();
    QVERIFY(QTest::qWaitForWindowExposed(second));
    // The new window syncs on its own, so the backend now has two requests, one per window.
    QTRY_COMPARE(backend.requests().size(), 2);
    // Showing a window again does not sync again: a sync would have logged its start by now.
    first->hide();
    first->show();
    // Delivering the posted events now means a sync started by showing the window again would
    // already have logged; the count stays at one start per window.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(fixture.logged().filter(u"CloudSync: Initiating sync"_qs).size(), 2);
    QCOMPARE(backend.requests().size(), 2);

    SidebarView *firstSidebar = first->contentView()->sidebar();
    SidebarView *secondSidebar = second->contentView()->sidebar();
    // Both sidebars list the same rows from the shared state, but each window keeps its own
    // selection: picking "Film" in the first shows its job there, while the second stays on
    // welcome.
    QCOMPARE(WidgetDriver::rowTexts(secondSidebar->list()), WidgetDriver::rowTexts(firstSidebar->list()));
    WidgetDriver::clickRow(firstSidebar->list(), firstSidebar->list()->model()->index(0, 0));
    QCOMPARE(pageName(*first->contentView()), u"job detail"_qs);
    QCOMPARE(pageName(*second->contentView()), u"welcome"_qs);
    Screenshots::save(second, u"main window"_qs, u"welcome"_qs);
}

void TestMainWindow::menusOfTheMainWindow()
{
    AppStateFixture fixture;
    MainWindow window(fixture.appState());
    QCOMPARE(window.windowTitle(), u"Clipstead"_qs);
    QStringList menus;
    for (QAction *menu : window.menuBar()->actions()) {
        QStringList items;
        for (QAction *item : menu->menu()->actions())
            items.append(item->isSeparator() ? u"-"_qs : item->text());
        // Mnemonic ampersands are stripped and separators are written as "-", so the whole menu
        // bar compares as three lines of text.
        menus.append(menu->text().remove(u'&') + u": "_qs + items.join(u", "_qs));
    }
    QCOMPARE(menus, (QStringList{u"File: New Window, Close Window, -, Settings…, -, Quit"_qs,
                                 u"View: Show Sidebar"_qs, u"Help: About Clipstead"_qs}));

    // The sidebar can be hidden and shown again from the View menu.
    window.show();
    // The View menu's action toggles the sidebar, so triggering it twice hides it and then shows
    // it again.
    window.showSidebarAction()->trigger();
    QVERIFY(!window.contentView()->sidebar()->isVisible());
    window.showSidebarAction()->trigger();
    QVERIFY(window.contentView()->sidebar()->isVisible());
    QVERIFY(window.accountPlace());
}

// QTEST_MAIN creates the QApplication that widgets need and runs the private slots in order, with
// each data row as its own run.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
