// The project sidebar driven as a user drives it: rows, the context menu, the rename alert (its field named for
// a screen reader and filled in through the accessibility bus too), the delete confirmation, the free-credits
// footer, and one selection per window.

#include "ClipsteadBasic/Windows/ContentViewState.h"
#include "ClipsteadBasic/Windows/ProjectListModel.h"
#include "ClipsteadBasic/Windows/RenameProjectDialog.h"
#include "ClipsteadBasic/Windows/SidebarView.h"
#include "ClipsteadCore/Storage/DatabaseQueue.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "support/AppStateFixture.h"
#include "support/Legibility.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/StandardOutput.h"
#include "support/WidgetDriver.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using ProjectTrees::job;
using ProjectTrees::project;

namespace {

// Three projects in the tree and in the store: "Launch video", "Podcast" (with a job) and "Shorts".
void addProjects(AppStateFixture &fixture)
{
    // Each project is saved so that the store holds it too. Podcast's job gives the store four
    // records in all.
    AppState &state = fixture.appState();
    state.setRootItems({AnyHierarchyItem(project(u"Launch video"_qs)),
                        AnyHierarchyItem(project(u"Podcast"_qs, {job(u"Main Video Job"_qs)})),
                        AnyHierarchyItem(project(u"Shorts"_qs))});
    for (const AnyHierarchyItem &item : state.rootItems())
        state.saveProject(*item.as<Project>());
}

QModelIndex row(const SidebarView &sidebar, int number)
{
    return sidebar.model()->index(number);
}

// Reads the name straight from the database, so renames are checked as stored, not only in memory.
// An id with no record gives an empty string.
QString storedName(AppStateFixture &fixture, const QUuid &id)
{
    for (const PrimitiveRecord &record : fixture.database().fetchAllPrimitives()) {
        if (record.id == id)
            return record.name;
    }
    return {};
}

// Opens the row's context menu and chooses `item` in it.
void chooseFromContextMenu(SidebarView &sidebar, int number, const QString &item)
{
    // Drives the menu as a user would: a context-menu request on the row, then a choice by item
    // text in whichever menu is showing.
    WidgetDriver::requestContextMenu(sidebar.list(), row(sidebar, number));
    QMenu *menu = WidgetDriver::activeMenu();
    QVERIFY(menu);
    QVERIFY(WidgetDriver::chooseMenuItem(menu, item));
}

}

class TestSidebarView : public QObject
{
    Q_OBJECT

private slots:
    // A fixed widget style keeps widget sizes and screenshots the same on every platform.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QApplication::setStyle(u"Fusion"_qs);
    }
    // Clearing the proxy token before each test and after the last means each test starts signed
    // out. The footer test relies on that.
    void init() { KeychainManager::shared().remove(u"proxyToken"_qs); }
    void cleanupTestCase() { KeychainManager::shared().remove(u"proxyToken"_qs); }

    void showsTheProjectsAndFollowsTheTree();
    void newProjectAddsARowAndShowsIt();
    void contextMenuOffersRenameAndDelete();
    void renameAlertStoresTheTypedName_data();
    void renameAlertStoresTheTypedName();
    void renameCancelKeepsTheName();
    void renameRefusesANameThatCannotBeGiven_data();
    void renameRefusesANameThatCannotBeGiven();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void failedDeleteIsOnlyWrittenToStandardOutput();
    void freeCreditsFooterFollowsTheToken();
    void eachWindowKeepsItsOwnSelection();
};

void TestSidebarView::showsTheProjectsAndFollowsTheTree()
{
    AppStateFixture fixture;
    ContentViewState window;
    SidebarView sidebar(fixture.appState(), window);
    sidebar.resize(300, 500);
    // No project means no rows, before any project exists.
    QCOMPARE(WidgetDriver::rowTexts(sidebar.list()), QStringList());
    Screenshots::save(&sidebar, u"sidebar"_qs, u"empty"_qs);

    addProjects(fixture);
    QCOMPARE(WidgetDriver::rowTexts(sidebar.list()),
             (QStringList{u"Launch video"_qs, u"Podcast"_qs, u"Shorts"_qs}));
    // A renamed project shows its new name; a job at the top of the tree gets no row.
    fixture.appState().rootItems()[1].base->setName(u"Weekly podcast"_qs);
    // A job added at the top level must not show up as a row, so the row list still has three
    // entries.
    fixture.appState().appendRootItem(AnyHierarchyItem(job(u"Stray job"_qs)));
    QCOMPARE(WidgetDriver::rowTexts(sidebar.list()),
             (QStringList{u"Launch video"_qs, u"Weekly podcast"_qs, u"Shorts"_qs}));
    QVERIFY(!sidebar.model()->index(0).data(Qt::DecorationRole).value<QIcon>().isNull());
    Screenshots::save(&sidebar, u"sidebar"_qs, u"three projects"_qs);
}

void TestSidebarView::newProjectAddsARowAndShowsIt()
{
    AppStateFixture fixture;
    addProjects(fixture);
    ContentViewState window;
    SidebarView sidebar(fixture.appState(), window);
    sidebar.show();
    WidgetDriver::clickRow(sidebar.list(), row(sidebar, 0));
    const QUuid chosen = fixture.appState().rootItems()[0].id;
    QCOMPARE(window.selectedPrimitiveID(), chosen);

    sidebar.newProjectAction()->trigger();

    // Chosen in this window, so that the next import goes into it rather than into the project shown before.
    QCOMPARE(WidgetDriver::rowTexts(sidebar.list()).size(), 4);
    // With three projects already there, the new one is named "New Project 4".
    QCOMPARE(WidgetDriver::rowTexts(sidebar.list()).last(), u"New Project 4"_qs);
    const QUuid made = fixture.appState().rootItems().last().id;
    QVERIFY(made != chosen);
    QCOMPARE(window.selectedPrimitiveID(), made);
    QCOMPARE(sidebar.list()->selectionModel()->selectedIndexes(), QModelIndexList{row(sidebar, 3)});
    // Making a project also sets the app-wide selection. A plain row click does not do that, as
    // the last test shows.
    QCOMPARE(fixture.appState().selectedPrimitiveID(), made);
}

void TestSidebarView::contextMenuOffersRenameAndDelete()
{
    AppStateFixture fixture;
    addProjects(fixture);
    ContentViewState window;
    SidebarView sidebar(fixture.appState(), window);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));

    WidgetDriver::requestContextMenu(sidebar.list(), row(sidebar, 1));
    QMenu *menu = WidgetDriver::activeMenu();
    QVERIFY(menu);
    QStringList items;
    for (const QAction *action : menu->actions())
        items.append(action->isSeparator() ? u"-"_qs : action->text());
    QCOMPARE(items, (QStringList{u"Rename"_qs, u"-"_qs, u"Delete Project"_qs}));
    QVERIFY(!menu->actions().first()->icon().isNull());
    QVERIFY(!menu->actions().last()->icon().isNull());
    menu->close();
}

void TestSidebarView::renameAlertStoresTheTypedName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("setThroughTheBus"); // as a screen reader's set-text does, typing nothing

    QTest::newRow("plain") << "Podcast season 2" << "Podcast season 2" << false;
    // The colon becomes a space and the space after it stays, which gives two spaces.
    QTest::newRow("colon") << "Part 1: Intro" << "Part 1  Intro" << false;
    QTest::newRow("its own name again") << "Podcast" << "Podcast" << false;
    // Typing with the keyboard and setting the text through accessibility must end the same way:
    // the colon is turned into a space here as well.
    QTest::newRow("set through the accessibility bus") << "Podcast: the return" << "Podcast  the return" << true;
}

void TestSidebarView::renameAlertStoresTheTypedName()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, setThroughTheBus);

    AppStateFixture fixture;
    addProjects(fixture);
    ContentViewState window;
    SidebarView sidebar(fixture.appState(), window);
    sidebar.show();
    const AnyHierarchyItem podcast = fixture.appState().rootItems()[1];

    chooseFromContextMenu(sidebar, 1, u"Rename"_qs);
    auto *alert = WidgetDriver::topLevel<RenameProjectDialog>();
    QVERIFY(alert);
    QCOMPARE(alert->windowTitle(), u"Rename Project"_qs);
    // The field starts with the current name, and its placeholder doubles as its accessible name.
    QCOMPARE(alert->nameField()->text(), u"Podcast"_qs);
    QCOMPARE(alert->nameField()->placeholderText(), u"Project Name"_qs);
    // A screen reader names the field, which shows only a placeholder.
    QCOMPARE(Legibility::namelessControls(alert), QStringList());
    QCOMPARE(QAccessible::queryAccessibleInterface(alert->nameField())->text(QAccessible::Name), u"Project Name"_qs);
    // The sidebar keeps the item being renamed and the draft name until the alert closes.
    QCOMPARE(sidebar.renamingItem(), podcast);
    QCOMPARE(sidebar.newName(), u"Podcast"_qs);
    Screenshots::save(alert, u"sidebar rename alert"_qs, u"prefilled"_qs);

    if (setThroughTheBus)
        QVERIFY(WidgetDriver::setAccessibleText(alert->nameField(), typed));
    else
        WidgetDriver::typeText(alert->nameField(), typed);
    // The draft follows the field as it changes, with either input path, before Rename is pressed.
    QCOMPARE(sidebar.newName(), typed);
    WidgetDriver::click(alert->renameButton());

    QTRY_VERIFY(!alert->isVisible());
    QCOMPARE(podcast.base->name(), stored);
    QCOMPARE(WidgetDriver::rowTexts(sidebar.list())[1], stored);
    QCOMPARE(storedName(fixture, podcast.id), stored);
    // Both the pending item and the draft are cleared once the rename is done.
    QCOMPARE(sidebar.renamingItem(), std::nullopt);
    QCOMPARE(sidebar.newName(), QString());
}

void TestSidebarView::renameCancelKeepsTheName()
{
    AppStateFixture fixture;
    addProjects(fixture);
    ContentViewState window;
    SidebarView sidebar(fixture.appState(), window);
    sidebar.show();

    chooseFromContextMenu(sidebar, 0, u"Rename"_qs);
    auto *alert = WidgetDriver::topLevel<RenameProjectDialog>();
    QVERIFY(alert);
    WidgetDriver::typeText(alert->nameField(), u"Something else"_qs);
    // Cancel must drop the typed draft both in memory and in the store.
    WidgetDriver::click(alert->cancelButton());

    QTRY_VERIFY(!alert->isVisible());
    QCOMPARE(fixture.appState().rootItems()[0].base->name(), u"Launch video"_qs);
    QCOMPARE(storedName(fixture, fixture.appState().rootItems()[0].id), u"Launch video"_qs);
    QCOMPARE(sidebar.renamingItem(), std::nullopt);
    QCOMPARE(sidebar.newName(), QString());
}

void TestSidebarView::renameRefusesANameThatCannotBeGiven_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("setThroughTheBus"); // as a screen reader's set-text does, typing nothing

    QTest::newRow("empty") << "" << "A project needs a name." << false;
    QTest::newRow("blank, through the accessibility bus") << "   " << "A project needs a name." << true;
    // A clash with another project's name.
    QTest::newRow("another project's") << "Shorts" << "Another project is named “Shorts”." << false;
    // "/" becomes "_" in a project's folder name, so "Launch/video" clashes with the project
    // renamed to "Launch_video" below. The row after this one shows that a double quote is treated
    // the same way.
    QTest::newRow("another project's folder") << "Launch/video" << "Another project is named “Launch_video”." << false;
    QTest::newRow("another project's folder, through the accessibility bus")
        << "Launch\"video" << "Another project is named “Launch_video”." << true;
}

// A name that is blank, or that another project has as its folder in the publish folder, disables Rename and is
// said under the field and to a screen reader; neither the button nor Return renames. Once the name can be
// given, Rename stores it.
void TestSidebarView::renameRefusesANameThatCannotBeGiven()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(bool, setThroughTheBus);

    AppStateFixture fixture;
    addProjects(fixture);
    // Sets up the folder-name clash the rows above expect.
    fixture.appState().rootItems()[0].base->setName(u"Launch_video"_qs);
    ContentViewState window;
    SidebarView sidebar(fixture.appState(), window);
    sidebar.show();
    const AnyHierarchyItem podcast = fixture.appState().rootItems()[1];
    chooseFromContextMenu(sidebar, 1, u"Rename"_qs);
    auto *alert = WidgetDriver::topLevel<RenameProjectDialog>();
    QVERIFY(alert);
    QVERIFY(alert->renameButton()->isEnabled());
    QVERIFY(!alert->refusalNote()->isVisible());
    const auto description = [alert] {
        return QAccessible::queryAccessibleInterface(alert->nameField())->text(QAccessible::Description);
    };
    // The field's description before any refusal, kept so the check below can see the refusal
    // replace it and then go away.
    const QString describedBefore = description();
    QVERIFY(!describedBefore.contains(u"project"_qs));

    if (setThroughTheBus)
        QVERIFY(WidgetDriver::setAccessibleText(alert->nameField(), typed));
    else
        WidgetDriver::typeText(alert->nameField(), typed);

    QVERIFY(!alert->renameButton()->isEnabled());
    QVERIFY(alert->refusalNote()->isVisible());
    QCOMPARE(alert->refusalNote()->text(), refusal);
    QCOMPARE(description(), refusal);
    Screenshots::save(alert, u"sidebar rename alert"_qs, u"refused"_qs);
    // Three ways to confirm are tried: a click, Return in the field, and an accessible press. None
    // of them may rename or close the alert.
    WidgetDriver::click(alert->renameButton());
    QTest::keyClick(alert->nameField(), Qt::Key_Return);
    WidgetDriver::doAccessibleAction(alert->renameButton(), QAccessibleActionInterface::pressAction());
    QVERIFY(alert->isVisible());
    QCOMPARE(podcast.base->name(), u"Podcast"_qs);
    QCOMPARE(storedName(fixture, podcast.id), u"Podcast"_qs);

    // Another project takes the name meanwhile: Rename says so, and the alert stays.
    WidgetDriver::typeText(alert->nameField(), u"Weekly"_qs);
    QVERIFY(alert->renameButton()->isEnabled());
    QVERIFY(!alert->refusalNote()->isVisible());
    QCOMPARE(description(), describedBefore);
    // "Weekly" was allowed when typed. Renaming Shorts to it afterwards proves the clash is
    // checked again when Rename is pressed, not only while typing.
    fixture.appState().rootItems()[2].base->setName(u"Weekly"_qs);
    WidgetDriver::click(alert->renameButton());
    QVERIFY(alert->isVisible());
    QCOMPARE(alert->refusalNote()->text(), u"Another project is named “Weekly”."_qs);
    QCOMPARE(podcast.base->name(), u"Podcast"_qs);

    WidgetDriver::typeText(alert->nameField(), u"Weekly podcast"_qs);
    WidgetDriver::click(alert->renameButton());
    QTRY_VERIFY(!alert->isVisible());
    QCOMPARE(podcast.base->name(), u"Weekly podcast"_qs);
    QCOMPARE(storedName(fixture, podcast.id), u"Weekly podcast"_qs);
}

void TestSidebarView::deleteAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    // -1 means no click. A row number means that row is clicked, so its project is selected in
    // this window.
    QTest::addColumn<int>("selectedRow"); // -1: nothing selected
    QTest::addColumn<QStringList>("rowsAfter");
    QTest::addColumn<bool>("selectionKept");

    const QStringList all = {u"Launch video"_qs, u"Podcast"_qs, u"Shorts"_qs};
    const QStringList withoutPodcast = {u"Launch video"_qs, u"Shorts"_qs};
    QTest::newRow("cancel") << "Cancel" << 1 << all << true;
    QTest::newRow("delete the selected project") << "Delete" << 1 << withoutPodcast << false;
    QTest::newRow("delete another project") << "Delete" << 2 << withoutPodcast << true;
    // With nothing selected, the kept selection is still nullopt.
    QTest::newRow("delete with nothing selected") << "Delete" << -1 << withoutPodcast << true;
}

void TestSidebarView::deleteAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(int, selectedRow);
    QFETCH(QStringList, rowsAfter);
    QFETCH(bool, selectionKept);

    AppStateFixture fixture;
    addProjects(fixture);
    ContentViewState window;
    SidebarView sidebar(fixture.appState(), window);
    sidebar.show();
    std::optional<QUuid> selected;
    if (selectedRow >= 0) {
        WidgetDriver::clickRow(sidebar.list(), row(sidebar, selectedRow));
        selected = fixture.appState().rootItems()[selectedRow].id;
    }
    QCOMPARE(window.selectedPrimitiveID(), selected);
    const AnyHierarchyItem podcast = fixture.appState().rootItems()[1];

    chooseFromContextMenu(sidebar, 1, u"Delete Project"_qs);
    auto *confirmation = WidgetDriver::topLevel<QMessageBox>();
    QVERIFY(confirmation);
    QCOMPARE(confirmation->windowTitle(), u"Delete Project?"_qs);
    QCOMPARE(confirmation->informativeText(), u"Are you sure you want to delete 'Podcast'? This will also delete all "
                                              "jobs and tasks within this project."_qs);
    // The sidebar holds the project waiting for confirmation until an answer comes. It is cleared
    // below whatever the answer was.
    QCOMPARE(sidebar.itemToDelete(), podcast);
    Screenshots::save(confirmation, u"sidebar delete confirmation"_qs, u"podcast"_qs);
    QAbstractButton *chosen = WidgetDriver::button(confirmation, answer);
    QVERIFY(chosen);
    WidgetDriver::click(chosen);

    QTRY_VERIFY(!confirmation->isVisible());
    QCOMPARE(WidgetDriver::rowTexts(sidebar.list()), rowsAfter);
    QCOMPARE(window.selectedPrimitiveID(), selectionKept ? selected : std::nullopt);
    QCOMPARE(sidebar.itemToDelete(), std::nullopt);
    // Deleted with its job, from the store as well.
    QCOMPARE(storedName(fixture, podcast.id).isEmpty(), answer == u"Delete");
    // Four records are the three projects plus Podcast's job. Delete removes Podcast and its job,
    // which leaves two.
    QCOMPARE(fixture.database().fetchAllPrimitives().size(), answer == u"Delete" ? 2 : 4);
}

void TestSidebarView::failedDeleteIsOnlyWrittenToStandardOutput()
{
    AppStateFixture fixture;
    addProjects(fixture);
    ContentViewState window;
    SidebarView sidebar(fixture.appState(), window);
    sidebar.show();
    WidgetDriver::clickRow(sidebar.list(), row(sidebar, 1));
    // The table is dropped through the database's own write queue, so the delete that follows
    // fails inside the store.
    fixture.database().dbQueue()->write(
        [](SqliteConnection &connection) { connection.execute(u"DROP TABLE primitives"_qs); });

    // Starts deleting Podcast directly, skipping the context menu, with Podcast selected.
    sidebar.beginDelete(fixture.appState().rootItems()[1]);
    auto *confirmation = WidgetDriver::topLevel<QMessageBox>();
    QVERIFY(confirmation);
    // Captures whatever is written to standard output while Delete is clicked.
    const QString output = standardOutputOf([confirmation] {
        WidgetDriver::click(WidgetDriver::button(confirmation, u"Delete"_qs));
    });

    QVERIFY2(output.startsWith(u"Failed to delete project: "_qs), qPrintable(output));
    QVERIFY(output.endsWith(u'\n'));
    QTRY_VERIFY(!confirmation->isVisible());
    // After a failed delete, all three rows and the selection remain, and the pending item is
    // still cleared.
    QCOMPARE(WidgetDriver::rowTexts(sidebar.list()).size(), 3);
    QCOMPARE(window.selectedPrimitiveID(), fixture.appState().rootItems()[1].id);
    QCOMPARE(sidebar.itemToDelete(), std::nullopt);
    // Nothing was shown to the user.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox *>(widget) || !widget->isVisible());
}

void TestSidebarView::freeCreditsFooterFollowsTheToken()
{
    AppStateFixture fixture;
    ContentViewState window;
    SidebarView sidebar(fixture.appState(), window);
    sidebar.resize(300, 400);
    sidebar.show();
    // Signed out, since init removed the token, so the footer button is found by its text.
    QAbstractButton *button = WidgetDriver::button(&sidebar, u"Get FREE AI Credits"_qs);
    QVERIFY(button);
    QVERIFY(!button->icon().isNull());
    Screenshots::save(&sidebar, u"sidebar"_qs, u"signed out"_qs);

    // Setting a token hides the button, and clearing it shows the button again, with no sign-in
    // step in between.
    fixture.appState().setProxyToken(u"token"_qs);
    QVERIFY(!sidebar.freeCreditsButton()->isVisible());
    fixture.appState().setProxyToken(std::nullopt);
    QVERIFY(sidebar.freeCreditsButton()->isVisible());
}

void TestSidebarView::eachWindowKeepsItsOwnSelection()
{
    AppStateFixture fixture;
    addProjects(fixture);
    ContentViewState firstWindow;
    ContentViewState secondWindow;
    SidebarView first(fixture.appState(), firstWindow);
    SidebarView second(fixture.appState(), secondWindow);
    first.show();
    second.show();

    WidgetDriver::clickRow(first.list(), row(first, 0));
    WidgetDriver::clickRow(second.list(), row(second, 2));
    QCOMPARE(firstWindow.selectedPrimitiveID(), fixture.appState().rootItems()[0].id);
    QCOMPARE(secondWindow.selectedPrimitiveID(), fixture.appState().rootItems()[2].id);
    // A row click selects only in its own window. The app-wide selection stays empty.
    QCOMPARE(fixture.appState().selectedPrimitiveID(), std::nullopt);

    // A selection made elsewhere in the window (the welcome view's new project) shows in its list.
    firstWindow.setSelectedPrimitiveID(fixture.appState().rootItems()[1].id);
    QCOMPARE(first.list()->selectionModel()->selectedIndexes(), QModelIndexList{row(first, 1)});
    QCOMPARE(second.list()->selectionModel()->selectedIndexes(), QModelIndexList{row(second, 2)});
    // The rows survive a change of the tree with their selection.
    fixture.appState().addProject();
    // The new project is added after the existing ones, so row 1 is still Podcast and its
    // selection survives the rebuilt list.
    QCOMPARE(first.list()->selectionModel()->selectedIndexes(), QModelIndexList{row(first, 1)});
}

QTEST_MAIN(TestSidebarView)
#include "tst_sidebarview.moc"
