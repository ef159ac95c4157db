// What the windows show of the views placed in them: the job editor in the main window's detail column, and the
// About window's content (the logo at the top, the version of this build, the link to the maker's site and the
// copyright line) in a window of the content's fixed size.

#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadBasic/Windows/BasicContentView.h"
#include "ClipsteadCore/Foundation/BuildInfo.h"
#include "ClipsteadShared/Views/Branding/AboutView.h"
#include "ClipsteadShared/Views/Branding/ClipsteadLogo.h"
#include "ClipsteadShared/Views/Common/WebPages.h"
#include "ClipsteadShared/Views/Job/JobDetailView.h"
#include "support/AppStateFixture.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"

#include <QDesktopServices>
#include <QLabel>
#include <QtTest>

using namespace Qt::StringLiterals;

// Stands in for the browser: keeps the pages it is asked to open.
class PageRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &page) { opened << page; }
};

class TestWindowContents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setStyle(u"Fusion"_s); }

    void detailShowsTheFirstJobsEditor();
    void aboutWindowShowsTheLogoVersionAndSite();
};

void TestWindowContents::detailShowsTheFirstJobsEditor()
{
    using ProjectTrees::job;
    using ProjectTrees::project;
    using ProjectTrees::task;
    AppStateFixture fixture;
    const auto film = project(u"Film"_s, {job(u"First job"_s, {task(u"Import"_s)}), job(u"Second job"_s)});
    const auto notes = project(u"Notes"_s, {job(u"Notes job"_s, {task(u"Write"_s)})});
    fixture.appState().setRootItems({AnyHierarchyItem(film), AnyHierarchyItem(notes)});
    BasicContentView content(fixture.appState());
    content.resize(1200, 700);

    content.state().setSelectedPrimitiveID(film->id());
    auto *editor = qobject_cast<JobDetailView *>(content.detailPage());
    QVERIFY(editor);
    QCOMPARE(editor->project(), film);
    QCOMPARE(editor->job(), film->jobs().first());
    const QUuid import = film->jobs().first()->tasks().first()->id();
    editor->setSelectedTaskID(import);
    QVERIFY(editor->taskView());

    // Another project in the same editor: its state goes on, and the old task matches none of the new job's.
    content.state().setSelectedPrimitiveID(notes->id());
    QCOMPARE(content.detailPage(), editor);
    QCOMPARE(editor->job(), notes->jobs().first());
    QCOMPARE(editor->selectedTaskID(), import);
    QVERIFY(!editor->taskView());

    // Back from the welcome, the editor starts afresh.
    content.state().setSelectedPrimitiveID(film->id());
    QVERIFY(editor->taskView());
    content.state().setSelectedPrimitiveID(std::nullopt);
    QVERIFY(content.detailPage() != editor);
    content.state().setSelectedPrimitiveID(film->id());
    QCOMPARE(content.detailPage(), editor);
    QCOMPARE(editor->selectedTaskID(), std::nullopt);
    QVERIFY(!editor->taskView());
}

void TestWindowContents::aboutWindowShowsTheLogoVersionAndSite()
{
    AppStateFixture fixture;
    AppWindows windows(fixture.appState(), fixture.defaults());
    QWidget *window = windows.openAbout();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *about = window->findChild<AboutView *>();
    QVERIFY(about);
    QCOMPARE(window->size(), QSize(300, 280));
    QCOMPARE(about->geometry(), QRect(0, 0, 300, 280));

    QCOMPARE(about->versionLabel()->text(), u"Version "_s + QString::fromLatin1(BuildInfo::version));
    QCOMPARE(QString::fromLatin1(BuildInfo::version), u"1.0.0"_s);
    QCOMPARE(about->versionLabel()->toolTip(), u"Build "_s + QString::fromLatin1(BuildInfo::buildNumber));
    // The content sits at the top, below 30 points of margin.
    auto *logo = about->findChild<ClipsteadLogo *>();
    QVERIFY(logo);
    QCOMPARE(logo->y(), 30);
    QCOMPARE(logo->size(), 70.0);
    // What is left below the copyright line stays empty.
    QVERIFY(about->findChildren<QLabel *>().last()->geometry().bottom() < about->height() - 30);

    PageRecorder browser;
    QDesktopServices::setUrlHandler(u"https"_s, &browser, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(u"https"_s); });
    QLabel *link = about->linkLabel();
    QVERIFY(link->text().contains(WebPages::home().host()));
    emit link->linkActivated(WebPages::home().toString());
    QCOMPARE(browser.opened, QList<QUrl>{WebPages::home()});

    Screenshots::save(window, u"about window"_s, u"light"_s);
}

QTEST_MAIN(TestWindowContents)
#include "tst_windowcontents.moc"
