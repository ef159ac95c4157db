// The settings window: its three sections and their pages, chosen by a click or through the accessibility bus,
// every control of each page named for a screen reader, that opening and paging through it writes no setting,
// and that the appearance chosen on its page, by a click or the accessibility bus's toggle action, recolours an
// open main window at once.

#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadBasic/Windows/BasicSettingsView.h"
#include "ClipsteadBasic/Windows/MainWindow.h"
#include "ClipsteadShared/Views/Settings/AppearanceSettingsView.h"
#include "ClipsteadShared/Views/Settings/DestinationSettingsView.h"
#include "ClipsteadShared/Views/Settings/GeneralSettingsView.h"
#include "ClipsteadShared/Views/Settings/WhisperSettingsView.h"
#include "support/AppStateFixture.h"
#include "support/Legibility.h"
#include "support/Screenshots.h"
#include "support/WidgetDriver.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

using Section = BasicSettingsView::Section;

namespace {

// The texts of the page's labels that are not inside one of its panes, in order.
QStringList ownTexts(const QWidget *page)
{
    QStringList texts;
    for (const QLabel *label : page->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

bool isDark(const QWidget *window)
{
    return window->palette().color(QPalette::Window).lightnessF() < 0.5;
}

BasicSettingsView *settingsView(QWidget *window)
{
    return window->findChild<BasicSettingsView *>();
}

void chooseSection(BasicSettingsView *view, Section section)
{
    auto *sidebar = view->findChild<QListWidget *>();
    WidgetDriver::clickRow(sidebar, sidebar->model()->index(int(BasicSettingsView::allSections().indexOf(section)), 0));
}

}

class TestBasicSettingsView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_qs); }

    void sectionFromRawValue_data();
    void sectionFromRawValue();
    void sidebarChoosesThePage();
    void appearanceChoiceRecoloursTheOpenMainWindow();
};

void TestBasicSettingsView::sectionFromRawValue_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<int>("section"); // -1 for none

    QTest::newRow("AI & Transcribe") << "AI & Transcribe" << int(Section::ai);
    QTest::newRow("Storage & Paths") << "Storage & Paths" << int(Section::storage);
    QTest::newRow("Appearance") << "Appearance" << int(Section::appearance);
    QTest::newRow("a case name") << "storage" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("other letter case") << "appearance" << -1;
}

void TestBasicSettingsView::sectionFromRawValue()
{
    QFETCH(QString, raw);
    QFETCH(int, section);
    const std::optional<Section> found = BasicSettingsView::section(raw);
    QCOMPARE(found ? int(*found) : -1, section);
    if (found)
        QCOMPARE(BasicSettingsView::rawValue(*found), raw);
}

void TestBasicSettingsView::sidebarChoosesThePage()
{
    AppStateFixture fixture;
    QSignalSpy changes(&fixture.defaults(), &UserDefaults::changed);
    AppWindows windows(fixture.appState(), fixture.defaults());
    QWidget *window = windows.openSettings();
    QCOMPARE(windows.openSettings(), window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    BasicSettingsView *view = settingsView(window);
    QVERIFY(view);
    QCOMPARE(view->minimumSize(), QSize(500, 400));
    auto *sidebar = view->findChild<QListWidget *>();
    QCOMPARE(WidgetDriver::rowTexts(sidebar), QStringList({"AI & Transcribe", "Storage & Paths", "Appearance"}));

    // The window opens on its first section.
    QCOMPARE(view->selectedSection(), Section::ai);
    QCOMPARE(sidebar->currentRow(), 0);
    QVERIFY(view->page()->findChild<WhisperSettingsView *>());
    QVERIFY(ownTexts(view->page()->parentWidget()).contains(u"AI & Transcribe"_qs));
    QCOMPARE(Legibility::namelessControls(view->page()), QStringList());
    Screenshots::save(window, u"settings window"_qs, u"ai and transcribe"_qs);

    chooseSection(view, Section::storage);
    QCOMPARE(view->selectedSection(), Section::storage);
    QWidget *storage = view->page();
    QVERIFY(storage->findChild<DestinationSettingsView *>());
    QVERIFY(storage->findChild<GeneralSettingsView *>());
    QCOMPARE(ownTexts(storage), QStringList{u"Executables & Tools"_qs});
    QVERIFY(ownTexts(storage->parentWidget()).contains(u"Storage & Paths"_qs));
    // A screen reader names every field after its caption: the folder's headline, the tool's label.
    QCOMPARE(Legibility::namelessControls(storage), QStringList());
    QStringList fieldNames;
    for (QLineEdit *field : storage->findChildren<QLineEdit *>())
        fieldNames << QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name);
    QCOMPARE(fieldNames, QStringList({"Shadow Folder Location", "Publish Folder Location", "yt-dlp", "ffmpeg",
                                      "ffprobe", "deno", "whisper", "fx-upscale", "realesrgan (AI)"}));
    Screenshots::save(window, u"settings window"_qs, u"storage and paths"_qs);

    // As a screen reader chooses it: its toggle action selects the row without a click.
    QAccessibleInterface *appearanceRow = QAccessible::queryAccessibleInterface(sidebar)->child(
        int(BasicSettingsView::allSections().indexOf(Section::appearance)));
    QVERIFY(appearanceRow && appearanceRow->text(QAccessible::Name) == u"Appearance");
    appearanceRow->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(view->selectedSection(), Section::appearance);
    QVERIFY(qobject_cast<AppearanceSettingsView *>(view->page()));
    // The page title and the pane's own headline.
    QVERIFY(ownTexts(view->page()->parentWidget()).contains(u"Appearance"_qs));
    QVERIFY(ownTexts(view->page()).contains(u"Appearance"_qs));
    QCOMPARE(Legibility::namelessControls(view->page()), QStringList());
    Screenshots::save(window, u"settings window"_qs, u"appearance"_qs);

    // Each page is made afresh when it is shown again.
    chooseSection(view, Section::storage);
    QVERIFY(view->page() != storage);
    QTest::qWait(20);
    QCOMPARE(changes.size(), 0);
    QVERIFY(!QFile::exists(fixture.folder() + u"/settings.ini"_qs));
}

void TestBasicSettingsView::appearanceChoiceRecoloursTheOpenMainWindow()
{
    AppStateFixture fixture;
    const QPalette desktop = QApplication::palette();
    const auto restore = qScopeGuard([&desktop] { QApplication::setPalette(desktop); });
    AppWindows windows(fixture.appState(), fixture.defaults());
    MainWindow *main = windows.openMainWindow();
    QWidget *settings = windows.openSettings();
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    BasicSettingsView *view = settingsView(settings);
    chooseSection(view, Section::appearance);
    QVERIFY(!isDark(main));

    WidgetDriver::toggle(WidgetDriver::button(view->page(), u"Dark"_qs));
    QCOMPARE(fixture.defaults().string(u"appearance"_qs), u"dark"_qs);
    QTRY_VERIFY(isDark(main));
    QVERIFY(isDark(settings));
    Screenshots::save(settings, u"settings window"_qs, u"appearance dark"_qs);

    // A screen reader's toggle action checks an option without a click; the windows follow all the same.
    QVERIFY(WidgetDriver::doAccessibleAction(WidgetDriver::button(view->page(), u"Light"_qs),
                                             QAccessibleActionInterface::toggleAction()));
    QCOMPARE(fixture.defaults().string(u"appearance"_qs), u"light"_qs);
    QTRY_VERIFY(!isDark(main));
    QVERIFY(!isDark(settings));

    WidgetDriver::toggle(WidgetDriver::button(view->page(), u"System"_qs));
    QCOMPARE(fixture.defaults().string(u"appearance"_qs), u"system"_qs);
    QTRY_COMPARE(main->palette().color(QPalette::Window), desktop.color(QPalette::Window));
}

QTEST_MAIN(TestBasicSettingsView)
#include "tst_basicsettingsview.moc"
