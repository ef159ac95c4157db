// Names as users, files and peers give them: read as markup nowhere, and however long, cut short in their
// place without widening a window.

#include "ClipsteadBasic/Windows/BasicContentView.h"
#include "ClipsteadBasic/Windows/MainWindow.h"
#include "ClipsteadBasic/Windows/SidebarView.h"
#include "ClipsteadCore/Foundation/HttpClient.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/ArtworkManager.h"
#include "ClipsteadShared/Views/Account/UserAvatarView.h"
#include "ClipsteadShared/Views/Common/ElidedLabel.h"
#include "ClipsteadShared/Views/Hero/PrimitiveHeroHeader.h"
#include "ClipsteadShared/Views/Job/JobDetailView.h"
#include "ClipsteadShared/Views/Settings/YouTubeAccountRow.h"
#include "ClipsteadShared/Views/Task/JobTaskView.h"
#include "ClipsteadShared/Views/Task/ThumbnailCandidate.h"
#include "ClipsteadShared/Views/Task/ZoomedPreviewView.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerController.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerView.h"
#include "support/AppStateFixture.h"
#include "support/FakeVideoPlayer.h"
#include "support/MediaFixtures.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/StandardOutput.h"
#include "support/TrimmingFixture.h"
#include "support/WidgetDriver.h"

#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QScrollBar>
#include <QWindow>
#include <QtTest>

using namespace Qt::StringLiterals;
using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

// What a person reads in a label: Qt's own reading of it, with markup rendered wherever the label renders it.
QString readText(QWidget *label)
{
    return QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
}

// The line an elided label shows at its width.
QString shownLine(const ElidedLabel *label)
{
    return label->visibleLines(label->width()).join(u'\n');
}

// The texts a person reads in the labels below `root`, elided labels included.
QStringList readTexts(QWidget *root)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        texts << readText(label);
    for (const ElidedLabel *label : root->findChildren<ElidedLabel *>())
        texts << shownLine(label);
    return texts;
}

// A form of a caption over an entry and of a read-only text, both named `name`, the text showing "note".
QString formShowing(const QString &name)
{
    QJsonArray components;
    components.append(QJsonObject{{u"type"_s, u"textField"_s}, {u"label"_s, name}, {u"key"_s, u"model"_s}});
    components.append(QJsonObject{{u"type"_s, u"text"_s}, {u"label"_s, u"Note"_s}, {u"key"_s, u"note"_s}});
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"components"_s, components}}).toJson());
}

// The window's minimum width once a change deep inside it has settled: new widgets show and requests for a
// new layout climb one parent per round of posted events.
int minimumWidthOf(MainWindow &window)
{
    for (int round = 0; round < 10; ++round)
        QCoreApplication::sendPostedEvents();
    return window.minimumSizeHint().width();
}

}

class TestHostileNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void namesShowAsTheyAre_data();
    void namesShowAsTheyAre();
    void longNameElidesAndKeepsTheWindowsMinimumWidth();

private:
    QTemporaryDir m_media;
    QString m_clip;
};

void TestHostileNames::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setStyle(u"Fusion"_s);
    m_clip = m_media.filePath(u"take.mp4"_s);
    QVERIFY(makeClip(m_clip, 160, 90, 1));
}

void TestHostileNames::namesShowAsTheyAre_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("angle brackets") << u"a < b > c"_s;
    QTest::newRow("italic tags") << u"<i>x</i>"_s;
    QTest::newRow("underline tag") << u"<u>clip.mp4"_s;
    QTest::newRow("a link") << u"<a href=\"https://x\">y</a>"_s;
    QTest::newRow("an entity") << u"&amp;"_s;
    QTest::newRow("a window title's modified mark") << u"draft [*] two"_s;
}

void TestHostileNames::namesShowAsTheyAre()
{
    QFETCH(QString, name);
    AppStateFixture fixture;
    AppState &state = fixture.appState();

    // The job view's title and source line.
    const QString fileName = QString(name).replace(u'/', u'|') + u".mp4"_s;
    const auto first = task(u"Import from Local File"_s);
    first->setProperty(u"/videos/"_s + fileName, u"cs_uri_path"_s);
    const auto named = project(name, {job(u"Main Video Job"_s, {first})});
    state.setRootItems({AnyHierarchyItem(named)});
    ArtworkManager artwork(fixture.folder() + u"/artwork"_s);
    JobDetailView jobView(state, fixture.defaults(), artwork);
    jobView.setJob(named, named->jobs().first());
    jobView.resize(900, 500);
    jobView.show();
    QCOMPARE(shownLine(jobView.titleLabel()), name);
    QCOMPARE(shownLine(jobView.sourceLabel()), fileName);

    // The sidebar's question before a project is deleted.
    BasicContentView content(state);
    content.show();
    WidgetDriver::requestContextMenu(content.sidebar()->list(), content.sidebar()->list()->model()->index(0, 0));
    QVERIFY(WidgetDriver::chooseMenuItem(WidgetDriver::activeMenu(), u"Delete Project"_s));
    auto *question = WidgetDriver::topLevel<QMessageBox>();
    QVERIFY(question);
    QVERIFY2(readTexts(question).contains(u"Are you sure you want to delete '"_s + name
                                          + u"'? This will also delete all jobs and tasks within this project."_s),
             qPrintable(readTexts(question).join(u" | "_s)));
    question->reject();

    // The trimmer's heading: the job's name and description.
    TrimmingFixture trimming(fixture, m_clip);
    trimming.job->setName(name);
    trimming.job->setDescription(name);
    auto *trimmer = new VideoTrimmerView(trimming.task->id(), state, fixture.defaults(),
                                         std::make_unique<FakeVideoPlayer>());
    const std::unique_ptr<VideoTrimmerView> owner(trimmer);
    trimmer->resize(900, 700);
    standardOutputOf([trimmer] {
        trimmer->show();
        QTRY_VERIFY(trimmer->controller().display() != VideoTrimmerController::Display::Loading);
    });
    QCOMPARE(trimmer->controller().display(), VideoTrimmerController::Display::Player);
    QCOMPARE(readTexts(trimmer).count(name), 2);
    standardOutputOf([trimmer] { trimmer->close(); });

    // A task's form: a caption from its form description, and a text from its properties.
    const auto formed = task(u"Transcribe"_s);
    formed->setUiDefinition(formShowing(name));
    formed->setProperty(name, u"note"_s);
    JobTaskView taskView(formed, state, fixture.defaults());
    taskView.resize(600, 500);
    taskView.show();
    QVERIFY(readTexts(&taskView).contains(name.toUpper()));
    QVERIFY(readTexts(&taskView).contains(name));

    // A frame the AI rated, by the word it gave: in the preview's heading and its window's title.
    ZoomedPreviewView preview(ThumbnailCandidate{m_clip, u"1.0"_s, FlexString{u"9"_s}, name});
    preview.show();
    QVERIFY(readTexts(&preview).contains(u"9 - "_s + name));
    QCOMPARE(preview.windowHandle()->title(), u"9 - "_s + name);

    // A YouTube channel's title and the signed-in user's name, as the services gave them.
    YouTubeAccountRow channel(YouTubeAccount{u"UC1"_s, name, std::nullopt}, HttpClient::shared());
    QVERIFY(readTexts(&channel).contains(name));
    state.setUserName(name);
    state.setIsMember(true);
    UserAvatarView account(state);
    QVERIFY(readTexts(&account).contains(name));
}

void TestHostileNames::longNameElidesAndKeepsTheWindowsMinimumWidth()
{
    AppStateFixture fixture;
    AppState &state = fixture.appState();
    const auto chosen = project(u"Holiday"_s, {job(u"Main Video Job"_s, {task(u"Import from Local File"_s)})});
    state.setRootItems({AnyHierarchyItem(chosen), AnyHierarchyItem(project(u"Notes"_s))});
    MainWindow window(state);
    window.resize(1024, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    BasicContentView &content = *window.contentView();
    content.state().setSelectedPrimitiveID(chosen->id());
    auto *jobView = qobject_cast<JobDetailView *>(content.detailPage());
    QVERIFY(jobView);
    const int shortNameWidth = minimumWidthOf(window);

    const QString longName = QString(u"A very long project name "_s).repeated(28);
    QCOMPARE(longName.size(), 700);
    chosen->setName(longName);
    chosen->setDescription(longName);
    chosen->jobs().first()->tasks().first()->setName(longName);
    chosen->jobs().first()->tasks().first()->setProperty(u"/videos/"_s + longName + u".mp4"_s, u"cs_uri_path"_s);

    QCOMPARE(minimumWidthOf(window), shortNameWidth);
    QCOMPARE(window.width(), 1024);
    // The title bar and the source line end in an ellipsis inside the view.
    for (const ElidedLabel *label : {jobView->titleLabel(), jobView->sourceLabel()}) {
        QVERIFY(shownLine(label).endsWith(u'…'));
        QVERIFY(label->geometry().right() < jobView->width());
    }
    // The header's description takes two lines at most.
    const auto *description = jobView->header()->findChild<ElidedLabel *>();
    QVERIFY(description->visibleLines(description->width()).size() <= 2);
    // The sidebar's row and the task's row stay as wide as their lists.
    for (QListView *list : {content.sidebar()->list(), jobView->taskList()}) {
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        QVERIFY(list->visualRect(list->model()->index(0, 0)).width() <= list->viewport()->width());
    }
    QVERIFY(content.sidebar()->list()->model()->index(0, 0).data().toString() == longName);
    Screenshots::save(&window, u"job view"_s, u"700-character name"_s);
}

QTEST_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
