// The job view: the thumbnail and source it names, what an import does and saves, the rows' controls, the task
// view's place, a job of a thousand tasks, and the whole road of a user on a generated clip through the real
// queue (import, Run Job, stop, reset, delete), with what was saved read back from the store after each step;
// what a second video does (the question, what goes, what changed while the user was asked, an earlier import
// whose file answers late, the clip projects made from the first), and what an import refuses; its controls
// legible in both appearances; and the rows and their buttons as a screen reader finds them.

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Foundation/FileReadGate.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/ArtworkManager.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Views/Badges/StatBadge.h"
#include "ClipsteadShared/Views/Common/ElidedLabel.h"
#include "ClipsteadShared/Views/Common/FileChooser.h"
#include "ClipsteadShared/Views/Common/FullHeightListView.h"
#include "ClipsteadShared/Views/Hero/PrimitiveHeroHeader.h"
#include "ClipsteadShared/Views/Job/JobDetail.h"
#include "ClipsteadShared/Views/Job/JobDetailView.h"
#include "ClipsteadShared/Views/Job/TaskListModel.h"
#include "ClipsteadShared/Views/Job/TaskRow.h"
#include "ClipsteadShared/Views/Task/AIClipCardDelegate.h"
#include "ClipsteadShared/Views/Task/AIClipListModel.h"
#include "ClipsteadShared/Views/Task/AIClipsListView.h"
#include "ClipsteadShared/Views/Task/JobTaskView.h"
#include "ClipsteadShared/Views/Task/JobTaskViewModel.h"
#include "ClipsteadShared/Views/Task/TextFilePreview.h"
#include "support/AppStateFixture.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"
#include "support/HeldFileRead.h"
#include "support/Legibility.h"
#include "support/MediaFixtures.h"
#include "support/ProcessGroups.h"
#include "support/ProjectTrees.h"
#include "support/Screenshots.h"
#include "support/StalledFile.h"
#include "support/ToolRun.h"
#include "support/WidgetDriver.h"

#include <QAccessible>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using ProjectTrees::job;
using ProjectTrees::project;
using ProjectTrees::task;

namespace {

const QStringList starterTasks{u"Import from Local File"_s, u"Transcribe"_s, u"AI Clips"_s};
const QString clipDescription = u"Three days by the sea"_s;

BatchQueueManager &queue()
{
    return BatchQueueManager::shared();
}

// Each row as the user reads it: the task's name and its status badge.
QStringList rows(const JobDetailView &view)
{
    QStringList shown;
    const TaskListModel &model = *view.taskModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        const std::shared_ptr<JobTask> task = model.task(model.index(row));
        shown << task->name() + u": "_s + JobTaskStatuses::text(task->status()).toUpper();
    }
    return shown;
}

// The row of the task with that name.
int rowOf(const JobDetailView &view, const QString &name)
{
    const TaskListModel &model = *view.taskModel();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.task(model.index(row))->name() == name)
            return row;
    }
    return -1;
}

// The middle of the row's control or delete button, where the row draws it; a null point when it has none.
QPoint buttonCentre(JobDetailView &view, const QString &taskName, TaskRow::Button button)
{
    const int row = rowOf(view, taskName);
    if (row < 0)
        return {};
    QListView *list = view.taskList();
    const QModelIndex index = view.taskModel()->index(row);
    list->scrollTo(index);
    const TaskRow::Layout placed =
        TaskRow::layout(list->visualRect(index), view.taskModel()->task(index)->status());
    const QRectF target = button == TaskRow::Button::control ? placed.control : placed.remove;
    return target.isEmpty() ? QPoint() : target.center().toPoint();
}

void clickButton(JobDetailView &view, const QString &taskName, TaskRow::Button button)
{
    const QPoint centre = buttonCentre(view, taskName, button);
    QVERIFY2(!centre.isNull(), qPrintable(taskName + u": no such button"_s));
    QTest::mouseClick(view.taskList()->viewport(), Qt::LeftButton, {}, centre);
}

// The help text shown when the mouse rests on the button.
QString toolTipOver(JobDetailView &view, const QString &taskName, TaskRow::Button button)
{
    QWidget *viewport = view.taskList()->viewport();
    const QPoint centre = buttonCentre(view, taskName, button);
    QHelpEvent rest(QEvent::ToolTip, centre, viewport->mapToGlobal(centre));
    QApplication::sendEvent(viewport, &rest);
    const QString shown = QToolTip::text();
    QToolTip::hideText();
    return shown;
}

// The project as the store holds it now, read afresh.
std::shared_ptr<Project> stored(AppStateFixture &fixture, const QUuid &id)
{
    for (const std::shared_ptr<Primitive> &item : fixture.persistence().loadAll()) {
        if (item->id() == id)
            return std::dynamic_pointer_cast<Project>(item);
    }
    return nullptr;
}

// The stored rows of the project's first job, as rows() shows them.
QStringList storedRows(AppStateFixture &fixture, const QUuid &projectId)
{
    QStringList shown;
    const std::shared_ptr<Project> project = stored(fixture, projectId);
    if (!project || project->jobs().isEmpty())
        return {u"(no job stored)"_s};
    for (const std::shared_ptr<JobTask> &task : project->jobs().first()->tasks())
        shown << task->name() + u": "_s + JobTaskStatuses::text(task->status()).toUpper();
    return shown;
}

// A stand-in for the speech-to-text program: a shell script with the given body.
QString writeWhisper(const QString &folder, const QByteArray &body)
{
    const QString path = folder + u"/whisper-stand-in"_s;
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body + "\n") < 0)
        qFatal("cannot write %s", qPrintable(path));
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

// A stand-in for the speech-to-text program that transcribes every video as one line, written where the
// transcription looks for it.
QString writeTranscribingWhisper(const QString &folder)
{
    return writeWhisper(folder, R"(input="$1"
while [ $# -gt 0 ]; do [ "$1" = --output-dir ] && folder="$2"; shift; done
name=$(basename "$input"); name="${name%.*}"
printf '1\n00:00:00,000 --> 00:00:01,000\nWelcome to the beach\n' > "$folder/$name.srt"
printf 'Welcome to the beach\n' > "$folder/$name.txt")");
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The AI behind the back end's proxy, finding one clip "Clip A" in whatever it is given.
class ClipFindingAI
{
public:
    ClipFindingAI()
    {
        const QJsonObject clip{{u"title"_s, u"Clip A"_s},           {u"description"_s, u"The first wave"_s},
                               {u"startTime"_s, u"00:00:00.200"_s}, {u"endTime"_s, u"00:00:01.200"_s},
                               {u"duration"_s, 1},                  {u"type"_s, u"Shorts"_s}};
        const QJsonObject part{{u"text"_s, QString::fromUtf8(QJsonDocument(QJsonArray{clip}).toJson())}};
        const QJsonObject candidate{{u"content"_s, QJsonObject{{u"parts"_s, QJsonArray{part}}}}};
        const QByteArray answer = QJsonDocument(QJsonObject{{u"candidates"_s, QJsonArray{candidate}}}).toJson();
        m_proxy.setHandler(
            [answer](const FakeHttpPeer::Request &) { return FakeHttpPeer::Response::json(200, answer); });
        GeminiAPI::shared().setProxyConfig(
            GeminiAPI::ProxyConfiguration{m_proxy.url(u"/api/gemini/proxy"_s), u"proxy-token"_s});
    }

    ~ClipFindingAI() { GeminiAPI::shared().setProxyConfig(std::nullopt); }

private:
    FakeHttpPeer m_proxy;
};

// The window-modal message with this title, once it shows.
QMessageBox *messageTitled(const QString &title)
{
    QMessageBox *shown = WidgetDriver::topLevel<QMessageBox>();
    return shown && shown->windowTitle() == title ? shown : nullptr;
}

// Presses the button of the message that reads `text`, as a user does.
void press(QMessageBox *message, const QString &text)
{
    QVERIFY2(message, "no message shows");
    QAbstractButton *button = WidgetDriver::button(message, text);
    QVERIFY2(button, qPrintable(text));
    WidgetDriver::click(button);
}

// One user's application with a project "Holiday" holding an empty "Main Video Job", saved, shown in a job
// view whose file chooser answers with `chosenFile`.
struct Scene
{
    AppStateFixture fixture;
    // A blank in the cache's path, as in many a home folder's.
    ArtworkManager artwork{fixture.folder() + u"/artwork cache"_s};
    std::shared_ptr<Project> holiday = project(u"Holiday"_s, {job(u"Main Video Job"_s)});
    JobDetailView view{fixture.appState(), fixture.defaults(), artwork};
    QList<FileChooser::Request> requests;
    std::optional<QString> chosenFile;

    Scene()
    {
        fixture.appState().setRootItems({AnyHierarchyItem(holiday)});
        fixture.appState().saveProject(*holiday);
        fixture.defaults().set(u"shadowFolderPath"_s, fixture.folder() + u"/shadow"_s);
        QDir().mkpath(fixture.folder() + u"/shadow"_s);
        FileChooser::setImplementation(
            [this](QWidget *, const FileChooser::Request &request, const FileChooser::Answer &answer) {
                requests << request;
                QTimer::singleShot(0, [answer, path = chosenFile] { answer(path); });
            });
        view.setJob(holiday, mainJob());
        view.resize(980, 620);
    }

    ~Scene()
    {
        FileChooser::setImplementation({});
        queue().clearQueue();
        // An import writes into the state from the background: one a failed check left under way ends first.
        if (!QTest::qWaitFor([this] { return !fixture.appState().hasImportsUnderWay(); }, 30000))
            qFatal("an import is still under way, and would write into a state that is gone");
    }

    std::shared_ptr<Job> mainJob() const { return holiday->jobs().first(); }

    std::shared_ptr<JobTask> task(const QString &name) const
    {
        for (const std::shared_ptr<JobTask> &task : mainJob()->tasks()) {
            if (task->name() == name)
                return task;
        }
        return nullptr;
    }

    void clickHeaderButton(const QString &text)
    {
        QAbstractButton *button = WidgetDriver::button(&view, text);
        QVERIFY2(button, qPrintable(text));
        WidgetDriver::click(button);
    }

    // The job takes `file` and runs, until its Transcribe fails and the queue is idle: a job that has results.
    void importAndRunUntilTranscribeFails(const QString &file)
    {
        fixture.defaults().set(u"whisperPath"_s, writeWhisper(fixture.folder(), "exit 3"));
        chosenFile = file;
        view.show();
        clickHeaderButton(u"Import"_s);
        QTRY_COMPARE(rows(view).size(), 3);
        QTRY_VERIFY(!fixture.appState().hasImportsUnderWay());
        clickHeaderButton(u"Run Job"_s);
        QTRY_COMPARE(rows(view).value(1), u"Transcribe: ERROR"_s);
        QTRY_VERIFY(!queue().currentCommand() && queue().pendingCommands().isEmpty());
    }

    QStringList statsShown() const
    {
        QStringList shown;
        for (const StatBadge *badge : view.header()->findChildren<StatBadge *>())
            shown << badge->value() + u' ' + badge->label();
        return shown;
    }
};

// The import was refused: "Cannot Import" says `said` as plain text, the log says it too, and no import goes
// on. The message stays open.
void checkImportRefused(Scene &scene, const QString &said)
{
    QMessageBox *refusal = messageTitled(u"Cannot Import"_s);
    QVERIFY(refusal);
    QCOMPARE(refusal->text(), said);
    QCOMPARE(refusal->textFormat(), Qt::PlainText);
    QTRY_VERIFY(scene.fixture.stateLines().contains(u"[ERROR] ❌ Import refused: "_s + said));
    QVERIFY(!scene.fixture.appState().hasImportsUnderWay());
}

}

class TestJobDetailView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void thumbnailAddress_data();
    void thumbnailAddress();
    void sourceName_data();
    void sourceName();

    void importSavesWhatItRecords_data();
    void importSavesWhatItRecords();
    void importIntoAJobWithTasks();
    void importIntoAJobThatTakesNoVideoIsRefused_data();
    void importIntoAJobThatTakesNoVideoIsRefused();
    void quitFinishesAnImportUnderWay();
    void importOffersEveryVideoAndACancelDoesNothing();
    void importRefusesWhatIsNoFileAtOnce_data();
    void importRefusesWhatIsNoFileAtOnce();

    void viewFollowsTheModel();
    void choosingATaskOpensItsPlaceBeside();
    void doubleClickOnTrashDeletesOneTask();
    void rowControlsFollowTheStatus_data();
    void rowControlsFollowTheStatus();
    void screenReaderReadsRowsAndPressesTheirButtons_data();
    void screenReaderReadsRowsAndPressesTheirButtons();

    void importRunStopResetDelete();
    void aSecondImportAsksThenMakesEverythingAgainFromItsVideo_data();
    void aSecondImportAsksThenMakesEverythingAgainFromItsVideo();
    void whatChangedWhileAskedIsLookedAtOnReplace_data();
    void whatChangedWhileAskedIsLookedAtOnReplace();
    void theLastImportIsTheJobsWhateverAnEarlierOneReadsLater_data();
    void theLastImportIsTheJobsWhateverAnEarlierOneReadsLater();
    void aClipProjectCutsTheVideoItWasMadeFrom();
    void importWhileTheJobRunsIsRefused_data();
    void importWhileTheJobRunsIsRefused();
    void importRefusesWhatHoldsNoVideoOrAudio_data();
    void importRefusesWhatHoldsNoVideoOrAudio();
    void importOfAFileStillBeingReadIsRefused();
    void deletingTheRunningTaskEndsItsCommand();
    void failedTaskIsResetFromItsRow();
    void thousandTasksNeedNoWidgetPerRow();

    void controlsStandOutInBothAppearances();

private:
    QTemporaryDir m_media;
    QString m_describedClip;
    QString m_plainClip;
    // Another video, of another size.
    QString m_secondClip;
    // A video with a description of its own.
    QString m_marketClip;
};

void TestJobDetailView::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setStyle(u"Fusion"_s);
    m_plainClip = m_media.filePath(u"plain.mp4"_s);
    QVERIFY(makeClip(m_plainClip, 320, 180, 1.0));
    m_secondClip = m_media.filePath(u"second.mp4"_s);
    QVERIFY(makeClip(m_secondClip, 480, 270, 1.5));
    m_describedClip = m_media.filePath(u"Beach Day.mp4"_s);
    QCOMPARE(runTool(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-i"_s, m_plainClip, u"-c"_s, u"copy"_s,
                                   u"-metadata"_s, u"description="_s + clipDescription, m_describedClip})
                 .exitCode,
             0);
    m_marketClip = m_media.filePath(u"Market.mp4"_s);
    QCOMPARE(runTool(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-i"_s, m_secondClip, u"-c"_s, u"copy"_s,
                                   u"-metadata"_s, u"description=A market at dawn"_s, m_marketClip})
                 .exitCode,
             0);
}

void TestJobDetailView::thumbnailAddress_data()
{
    QTest::addColumn<QString>("jobValue");     // "-": the job has no such key
    QTest::addColumn<QString>("projectValue"); // "-": the project has none
    QTest::addColumn<QString>("expected");     // empty: no address

    QTest::newRow("neither has one") << "-" << "-" << "";
    QTest::newRow("the project's") << "-" << "/pictures/p.jpg" << "file:///pictures/p.jpg";
    QTest::newRow("the job's wins") << "/pictures/j.jpg" << "/pictures/p.jpg" << "file:///pictures/j.jpg";
    QTest::newRow("the job's empty one hides the project's") << "" << "/pictures/p.jpg" << "";
    QTest::newRow("a remote address") << "https://cdn.example/t.jpg" << "-" << "https://cdn.example/t.jpg";
    QTest::newRow("a file address") << "file:///a%20b/t.jpg" << "-" << "file:///a%20b/t.jpg";
    QTest::newRow("a path with a blank") << "/a b/t.jpg" << "-" << "file:///a%20b/t.jpg";
    QTest::newRow("an address that is none") << "http://exa mple.com/t.jpg" << "-" << "";
}

void TestJobDetailView::thumbnailAddress()
{
    QFETCH(QString, jobValue);
    QFETCH(QString, projectValue);
    QFETCH(QString, expected);

    const auto holder = job(u"Main Video Job"_s);
    const auto owner = project(u"Holiday"_s, {holder});
    if (jobValue != u"-")
        holder->setProperty(jobValue, u"cs_thumbnail_url"_s);
    if (projectValue != u"-")
        owner->setProperty(projectValue, u"cs_thumbnail_url"_s);
    const std::optional<QUrl> address = JobDetail::thumbnailURL(*holder, *owner);
    QCOMPARE(address ? address->toString(QUrl::FullyEncoded) : QString(), expected);
}

void TestJobDetailView::sourceName_data()
{
    QTest::addColumn<QStringList>("paths"); // each task's "cs_uri_path"; "-" for none
    QTest::addColumn<QString>("expected");

    QTest::newRow("no task") << QStringList{} << "none";
    QTest::newRow("no path") << QStringList{u"-"_s} << "none";
    QTest::newRow("an empty path") << QStringList{u""_s} << "none";
    QTest::newRow("the file's name") << QStringList{u"/videos/My Clip.mov"_s} << "My Clip.mov";
    QTest::newRow("only the first task counts") << QStringList{u"-"_s, u"/videos/second.mp4"_s} << "none";
}

void TestJobDetailView::sourceName()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, expected);

    QList<std::shared_ptr<JobTask>> tasks;
    for (const QString &path : paths) {
        tasks << task(u"Task"_s);
        if (path != u"-")
            tasks.last()->setProperty(path, u"cs_uri_path"_s);
    }
    QCOMPARE(JobDetail::sourceName(*job(u"Job"_s, tasks)), expected);
}

void TestJobDetailView::importSavesWhatItRecords_data()
{
    QTest::addColumn<bool>("described");

    QTest::newRow("a video with a description") << true;
    QTest::newRow("a video without one") << false;
}

void TestJobDetailView::importSavesWhatItRecords()
{
    QFETCH(bool, described);

    Scene scene;
    const QString clip = described ? m_describedClip : m_plainClip;
    scene.holiday->setDescription(u"Before"_s);
    scene.chosenFile = clip;
    scene.view.show();
    scene.clickHeaderButton(u"Import"_s);

    // As soon as the file is chosen: the starter tasks and the path on the first one, shown and saved.
    const QStringList starterRows{u"Import from Local File: PENDING"_s, u"Transcribe: PENDING"_s,
                                  u"AI Clips: PENDING"_s};
    QTRY_COMPARE(rows(scene.view), starterRows);
    const std::shared_ptr<JobTask> first = scene.mainJob()->tasks().first();
    QCOMPARE(first->property<QString>(u"cs_uri_path"_s), clip);
    QCOMPARE(scene.view.sourceLabel()->text(), QFileInfo(clip).fileName());
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), starterRows);
    QCOMPARE(stored(scene.fixture, scene.holiday->id())->jobs().first()->tasks().first()->property<QString>(
                 u"cs_uri_path"_s),
             clip);

    // Then the picture, and the description where the file has one; the import is over once the
    // description's reading is.
    QTRY_VERIFY(scene.view.header()->showsThumbnail());
    const QString description = described ? clipDescription : u"Before"_s;
    QTRY_COMPARE(scene.view.header()->description(), description);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    const std::optional<QString> thumbnail = scene.mainJob()->property<QString>(u"cs_thumbnail_url"_s);
    QVERIFY(thumbnail);
    QCOMPARE(first->property<QString>(u"cs_thumbnail_url"_s), thumbnail);
    QVERIFY(QUrl(*thumbnail).isLocalFile());
    QVERIFY(QUrl(*thumbnail).toLocalFile().startsWith(scene.artwork.cacheURL().toLocalFile()));
    QVERIFY(QImage(QUrl(*thumbnail).toLocalFile()).width() > 0);
    QCOMPARE(scene.holiday->description(), description);

    // What the import recorded is what a fresh start finds.
    PersistenceManager restarted(scene.fixture.database(),
                                 PropertyStore(scene.fixture.persistence().propertyStore().directory()));
    const auto saved = std::dynamic_pointer_cast<Project>(restarted.loadAll().value(0));
    QVERIFY(saved && saved->jobs().size() == 1 && saved->jobs().first()->tasks().size() == 3);
    const std::shared_ptr<JobTask> savedFirst = saved->jobs().first()->tasks().first();
    QCOMPARE(saved->description(), description);
    QCOMPARE(savedFirst->property<QString>(u"cs_uri_path"_s), clip);
    QCOMPARE(savedFirst->property<QString>(u"cs_thumbnail_url"_s), thumbnail);
    QCOMPARE(saved->jobs().first()->property<QString>(u"cs_thumbnail_url"_s), thumbnail);
}

void TestJobDetailView::importIntoAJobWithTasks()
{
    Scene scene;
    scene.mainJob()->setTasks({TaskTemplate::named(u"Import from Local File"_s)->makeTask(), task(u"Other"_s)});
    const std::shared_ptr<JobTask> import = scene.mainJob()->tasks().first();

    Coroutines::wait(
        JobDetail::importVideo(scene.fixture.appState(), scene.holiday, scene.mainJob(), m_plainClip, scene.artwork));
    const std::optional<QString> firstPicture = scene.mainJob()->property<QString>(u"cs_thumbnail_url"_s);
    Coroutines::wait(JobDetail::importVideo(scene.fixture.appState(), scene.holiday, scene.mainJob(),
                                            m_describedClip, scene.artwork));

    QCOMPARE(rows(scene.view), (QStringList{u"Import from Local File: PENDING"_s, u"Other: PENDING"_s}));
    QCOMPARE(import->property<QString>(u"cs_uri_path"_s), m_describedClip);
    QCOMPARE(scene.task(u"Other"_s)->property<QString>(u"cs_uri_path"_s), std::nullopt);
    // Each import makes its own picture under a new key; the later one is shown.
    const std::optional<QString> secondPicture = scene.mainJob()->property<QString>(u"cs_thumbnail_url"_s);
    QVERIFY(firstPicture && secondPicture && *firstPicture != *secondPicture);
    QCOMPARE(QDir(scene.artwork.cacheURL().toLocalFile()).entryList(QDir::Files).size(), 2);
    QCOMPARE(import->property<QString>(u"cs_thumbnail_url"_s), secondPicture);
}

void TestJobDetailView::importIntoAJobThatTakesNoVideoIsRefused_data()
{
    QTest::addColumn<QStringList>("tasks"); // the job's, made from the built-in templates; the first one done

    QTest::newRow("a clip's chain") << QStringList{u"Identify Trim Points"_s, u"Top and Tail"_s, u"Transcribe"_s};
    QTest::newRow("its import deleted") << QStringList{u"Transcribe"_s, u"AI Clips"_s};
    QTest::newRow("the import behind another task") << QStringList{u"Get Metadata"_s, u"Import from Local File"_s};
}

// A job whose first task reads no imported video would pass the path to no task, and its next run would work on
// nothing: the import is refused with a word before anything is asked, and nothing of the job changes.
void TestJobDetailView::importIntoAJobThatTakesNoVideoIsRefused()
{
    QFETCH(QStringList, tasks);
    Scene scene;
    QList<std::shared_ptr<JobTask>> made;
    for (const QString &name : tasks)
        made << TaskTemplate::named(name)->makeTask();
    made.first()->setStatus(JobTaskStatus::Completed);
    made.first()->setProperty(u"/shadow/shadow_0123456789ab.mp4"_s, u"cs_input_file"_s);
    scene.mainJob()->setTasks(made);
    scene.fixture.appState().saveProject(*scene.holiday);
    QStringList before;
    for (const std::shared_ptr<JobTask> &task : made)
        before << task->propertiesJSON();
    const QStringList rowsBefore = rows(scene.view);
    scene.chosenFile = m_plainClip;
    scene.view.show();

    scene.clickHeaderButton(u"Import"_s);
    checkImportRefused(scene, u"“Main Video Job” takes no video: its first task, “%1”, does not read an imported "
                              "one."_s.arg(tasks.first()));
    if (QTest::currentTestFailed())
        return;
    press(messageTitled(u"Cannot Import"_s), u"OK"_s);
    QTest::qWait(50);
    QVERIFY(!messageTitled(u"Replace Video?"_s));
    QCOMPARE(rows(scene.view), rowsBefore);
    QStringList after;
    for (const std::shared_ptr<JobTask> &task : made)
        after << task->propertiesJSON();
    QCOMPARE(after, before);
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), rowsBefore);
}

// The application quits in the very turn of the event loop in which the file was chosen, while the picture is
// still being made: the save at quit waits for it, and a fresh start shows it.
void TestJobDetailView::quitFinishesAnImportUnderWay()
{
    Scene scene;
    scene.view.show();
    FileChooser::setImplementation([this](QWidget *, const FileChooser::Request &, const FileChooser::Answer &answer) {
        answer(m_describedClip);
    });
    scene.clickHeaderButton(u"Import"_s);
    QCOMPARE(scene.mainJob()->property<QString>(u"cs_thumbnail_url"_s), std::nullopt);

    scene.fixture.appState().saveUnsavedChanges();

    const std::shared_ptr<Project> saved = stored(scene.fixture, scene.holiday->id());
    QVERIFY(saved && !saved->jobs().isEmpty() && !saved->jobs().first()->tasks().isEmpty());
    const std::optional<QString> thumbnail = saved->jobs().first()->property<QString>(u"cs_thumbnail_url"_s);
    QVERIFY2(thumbnail, "the picture was made, but no saved item names it");
    QVERIFY(QImage(QUrl(*thumbnail).toLocalFile()).width() > 0);
    QCOMPARE(saved->jobs().first()->tasks().first()->property<QString>(u"cs_thumbnail_url"_s), thumbnail);
    QCOMPARE(saved->description(), clipDescription);
}

void TestJobDetailView::importOffersEveryVideoAndACancelDoesNothing()
{
    Scene scene;
    scene.view.show();

    scene.clickHeaderButton(u"Import"_s);
    QTRY_COMPARE(scene.requests.size(), 1);
    QCOMPARE(scene.requests.first().kind, FileChooser::Kind::openFile);
    QCOMPARE(scene.requests.first().mimeTypeFilters, JobDetail::videoTypes());
    QTest::qWait(50);
    QCOMPARE(rows(scene.view), QStringList());
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), QStringList());

    // The dialog itself offers every kind of video as one choice.
    FileChooser::setImplementation({});
    scene.view.chooseAndImportVideo();
    auto *dialog = WidgetDriver::topLevel<QFileDialog>();
    QVERIFY(dialog);
    const QString videos = dialog->nameFilters().value(0);
    QVERIFY2(videos.startsWith(u"Video files ("_s), qPrintable(videos));
    for (const QString &pattern : {u"*.mp4"_s, u"*.mov"_s, u"*.avi"_s, u"*.mkv"_s, u"*.m4v"_s})
        QVERIFY2(videos.contains(pattern), qPrintable(pattern));
    dialog->reject();
    QTest::qWait(50);
    QCOMPARE(rows(scene.view), QStringList());
}

void TestJobDetailView::importRefusesWhatIsNoFileAtOnce_data()
{
    QTest::addColumn<QString>("chosen"); // "fifo": a named pipe made for the test
    QTest::addColumn<QString>("reason");

    const QString notAFile = u"is not a video file: it is a folder, a named pipe or a device."_s;
    QTest::newRow("a named pipe") << "fifo" << notAFile;
    QTest::newRow("a device") << "/dev/zero" << notAFile;
    QTest::newRow("a folder") << "/tmp" << notAFile;
    QTest::newRow("gone meanwhile") << "/nonexistent/clip.mp4" << u"does not exist."_s;
}

// Chosen in the file dialog, what is no regular file (whose reading may wait for ever, or never end) is
// refused as soon as it is chosen: the user is told why, and nothing of the job changes or is saved.
void TestJobDetailView::importRefusesWhatIsNoFileAtOnce()
{
    QFETCH(QString, chosen);
    QFETCH(QString, reason);
    Scene scene;
    scene.view.show();
    if (chosen == u"fifo"_s) {
        chosen = scene.fixture.folder() + u"/clip.mp4"_s;
        QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
    }
    scene.chosenFile = chosen;

    scene.clickHeaderButton(u"Import"_s);
    QMessageBox *alert = WidgetDriver::topLevel<QMessageBox>();
    QVERIFY(alert);
    const QString said = u"“%1” "_s.arg(chosen) + reason;
    QCOMPARE(alert->text(), said);
    QCOMPARE(alert->windowTitle(), u"Cannot Import"_s);
    QVERIFY(!scene.fixture.appState().hasImportsUnderWay());
    QCOMPARE(rows(scene.view), QStringList());
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), QStringList());
    QTRY_VERIFY(scene.fixture.stateLines().contains(u"[ERROR] ❌ Import refused: "_s + said));
    Screenshots::save(alert, u"job view"_s, u"import refused"_s);
    alert->accept();
}

void TestJobDetailView::viewFollowsTheModel()
{
    Scene scene;
    scene.view.show();
    QCOMPARE(scene.view.titleLabel()->text(), u"Holiday"_s);
    QCOMPARE(scene.statsShown(), QStringList{u"0 Tasks"_s});
    QCOMPARE(scene.view.sourceLabel()->text(), u"none"_s);
    QVERIFY(!scene.view.header()->showsThumbnail());

    scene.holiday->setName(u"Holiday 2024"_s);
    scene.holiday->setDescription(u"Sand and sun"_s);
    const auto first = task(u"Import from Local File"_s);
    scene.mainJob()->setTasks({first, task(u"Transcribe"_s)});
    first->setProperty(u"/videos/beach.mov"_s, u"cs_uri_path"_s);
    const QString picture = scene.fixture.folder() + u"/picture.png"_s;
    QImage(160, 90, QImage::Format_RGB32).save(picture);
    scene.mainJob()->setProperty(picture, u"cs_thumbnail_url"_s);
    QSignalSpy rowChanged(scene.view.taskModel(), &QAbstractItemModel::dataChanged);
    first->setStatus(JobTaskStatus::Processing);

    QCOMPARE(scene.view.titleLabel()->text(), u"Holiday 2024"_s);
    QCOMPARE(scene.view.header()->description(), u"Sand and sun"_s);
    QCOMPARE(scene.statsShown(), QStringList{u"2 Tasks"_s});
    QCOMPARE(scene.view.sourceLabel()->text(), u"beach.mov"_s);
    QVERIFY(scene.view.header()->showsThumbnail());
    QCOMPARE(rows(scene.view), (QStringList{u"Import from Local File: PROCESSING"_s, u"Transcribe: PENDING"_s}));
    QCOMPARE(rowChanged.count(), 1);
    QCOMPARE(rowChanged.first().at(0).value<QModelIndex>().row(), 0);

    // What is typed in the header goes into the project at once, and into the store when it is committed.
    auto *pencil = scene.view.header()->findChild<QToolButton *>();
    QVERIFY(pencil);
    pencil->click();
    auto *editor = scene.view.header()->findChild<QLineEdit *>();
    QVERIFY(editor && editor->isVisible());
    QTest::keyClicks(editor, u" at last"_s);
    QCOMPARE(scene.holiday->description(), u"Sand and sun at last"_s);
    QCOMPARE(stored(scene.fixture, scene.holiday->id())->description(), QString());
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(!scene.view.header()->isEditingDescription());
    QCOMPARE(stored(scene.fixture, scene.holiday->id())->description(), u"Sand and sun at last"_s);

    // A text a screen reader sets whole, which no Return follows, goes into the store at once.
    pencil->click();
    QVERIFY(WidgetDriver::setAccessibleText(editor, u"A week by the sea"_s));
    QCOMPARE(scene.holiday->description(), u"A week by the sea"_s);
    QCOMPARE(stored(scene.fixture, scene.holiday->id())->description(), u"A week by the sea"_s);
}

void TestJobDetailView::choosingATaskOpensItsPlaceBeside()
{
    Scene scene;
    scene.mainJob()->setTasks({task(u"Import from Local File"_s), task(u"Transcribe"_s)});
    scene.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.view));
    QVERIFY(!scene.view.taskView());

    WidgetDriver::clickRow(scene.view.taskList(), scene.view.taskModel()->index(1));
    const std::shared_ptr<JobTask> transcribe = scene.task(u"Transcribe"_s);
    QCOMPARE(scene.view.selectedTaskID(), transcribe->id());
    QWidget *beside = scene.view.taskView();
    QVERIFY(beside && beside->isVisible());
    const auto *pane = qobject_cast<JobTaskView *>(beside);
    QVERIFY(pane && pane->model().task() == transcribe);
    QCOMPARE(beside->minimumWidth(), 400);
    QCOMPARE(scene.view.taskList()->minimumWidth(), 200);
    QVERIFY(scene.view.taskList()->width() >= 200);
    QVERIFY(beside->width() >= 400);
    Screenshots::save(&scene.view, u"job view"_s, u"task chosen"_s);

    // Clearing the list's choice closes the place.
    QTest::mouseClick(scene.view.taskList()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      scene.view.taskList()->visualRect(scene.view.taskModel()->index(1)).center());
    QCOMPARE(scene.view.selectedTaskID(), std::nullopt);
    QVERIFY(!scene.view.taskView());

    // Deleting the chosen task closes it too; the stale choice stays until another row is chosen.
    WidgetDriver::clickRow(scene.view.taskList(), scene.view.taskModel()->index(1));
    QVERIFY(scene.view.taskView());
    clickButton(scene.view, u"Transcribe"_s, TaskRow::Button::remove);
    QCOMPARE(rows(scene.view), QStringList{u"Import from Local File: PENDING"_s});
    QVERIFY(!scene.view.taskView());
    QCOMPARE(scene.view.selectedTaskID(), transcribe->id());
    // A click on a row's button neither chooses the row nor reaches it.
    clickButton(scene.view, u"Import from Local File"_s, TaskRow::Button::remove);
    QCOMPARE(rows(scene.view), QStringList());
    QCOMPARE(scene.view.selectedTaskID(), transcribe->id());
}

void TestJobDetailView::doubleClickOnTrashDeletesOneTask()
{
    Scene scene;
    scene.mainJob()->setTasks({task(u"First"_s), task(u"Second"_s), task(u"Third"_s)});
    scene.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.view));
    QWidget *viewport = scene.view.taskList()->viewport();
    const QPoint trash = buttonCentre(scene.view, u"First"_s, TaskRow::Button::remove);

    // As the system delivers a double click: a click, then a second press reported as a double click. The
    // first click moved the second task up under the pointer.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, trash);
    QMouseEvent secondPress(QEvent::MouseButtonDblClick, trash, viewport->mapToGlobal(trash), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &secondPress);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, trash);

    QCOMPARE(rows(scene.view), (QStringList{u"Second: PENDING"_s, u"Third: PENDING"_s}));
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), rows(scene.view));
    QCOMPARE(scene.view.selectedTaskID(), std::nullopt);
}

void TestJobDetailView::rowControlsFollowTheStatus_data()
{
    QTest::addColumn<JobTaskStatus>("status");
    QTest::addColumn<TaskRow::Control>("control");
    QTest::addColumn<QString>("help");

    QTest::newRow("pending") << JobTaskStatus::Pending << TaskRow::Control::none << "";
    QTest::newRow("ready") << JobTaskStatus::Ready << TaskRow::Control::none << "";
    QTest::newRow("processing") << JobTaskStatus::Processing << TaskRow::Control::stop << "Stop Task";
    QTest::newRow("completed") << JobTaskStatus::Completed << TaskRow::Control::reset << "Reset Task";
    QTest::newRow("failed") << JobTaskStatus::Error << TaskRow::Control::reset << "Reset Task";
}

void TestJobDetailView::rowControlsFollowTheStatus()
{
    QFETCH(JobTaskStatus, status);
    QFETCH(TaskRow::Control, control);
    QFETCH(QString, help);

    QCOMPARE(TaskRow::control(status), control);
    QCOMPARE(TaskRow::toolTip(control), help);
    const QRectF row(0, 0, 400, TaskRow::height());
    const TaskRow::Layout placed = TaskRow::layout(row, status);
    QCOMPARE(placed.control.isEmpty(), control == TaskRow::Control::none);
    QCOMPARE(TaskRow::buttonAt(row, status, placed.remove.center()), TaskRow::Button::remove);
    QCOMPARE(TaskRow::buttonAt(row, status, placed.name.center()), TaskRow::Button::none);
    // Nothing overlaps, and everything lies inside the row.
    const QList<QRectF> parts{placed.icon, placed.name, placed.badge, placed.control, placed.remove};
    for (const QRectF &part : parts)
        QVERIFY(part.isEmpty() || row.contains(part));
    for (qsizetype a = 0; a < parts.size(); ++a) {
        for (qsizetype b = a + 1; b < parts.size(); ++b)
            QVERIFY(!parts[a].intersects(parts[b]));
    }
}

void TestJobDetailView::screenReaderReadsRowsAndPressesTheirButtons_data()
{
    QTest::addColumn<JobTaskStatus>("status");
    QTest::addColumn<QStringList>("buttons");

    QTest::newRow("pending") << JobTaskStatus::Pending << QStringList{u"Delete Task"_s};
    QTest::newRow("processing") << JobTaskStatus::Processing << QStringList{u"Stop Task"_s, u"Delete Task"_s};
    QTest::newRow("completed") << JobTaskStatus::Completed << QStringList{u"Reset Task"_s, u"Delete Task"_s};
    QTest::newRow("failed") << JobTaskStatus::Error << QStringList{u"Reset Task"_s, u"Delete Task"_s};
}

void TestJobDetailView::screenReaderReadsRowsAndPressesTheirButtons()
{
    QFETCH(JobTaskStatus, status);
    QFETCH(QStringList, buttons);
    Scene scene;
    const std::shared_ptr<JobTask> second = task(u"Second"_s);
    second->setStatus(status);
    scene.mainJob()->setTasks({task(u"First"_s), second});
    scene.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.view));

    // The rows are painted, so the list describes them itself: what the accessibility bus carries.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(scene.view.taskList());
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), u"Tasks"_s);
    QCOMPARE(list->childCount(), 2);
    QAccessibleInterface *row = list->child(1);
    QVERIFY(row && row->isValid());
    QCOMPARE(row->role(), QAccessible::ListItem);
    QCOMPARE(row->text(QAccessible::Name), u"Second"_s);
    QCOMPARE(row->text(QAccessible::Description), JobTaskStatuses::text(status));
    QCOMPARE(row->parent(), list);
    QCOMPARE(list->indexOfChild(row), 1);
    QCOMPARE(list->childAt(row->rect().center().x(), row->rect().center().y()), row);

    QStringList named;
    for (int index = 0; index < row->childCount(); ++index) {
        QAccessibleInterface *button = row->child(index);
        QCOMPARE(button->role(), QAccessible::PushButton);
        QCOMPARE(button->parent(), row);
        QCOMPARE(row->indexOfChild(button), index);
        // Where the row draws it, so a screen reader's pointer finds it there.
        QVERIFY(row->rect().contains(button->rect()));
        QCOMPARE(row->childAt(button->rect().center().x(), button->rect().center().y()), button);
        QVERIFY(button->actionInterface());
        QCOMPARE(button->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        named << button->text(QAccessible::Name);
    }
    QCOMPARE(named, buttons);

    // Choosing a row opens its task, as a click on it does.
    row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(scene.view.selectedTaskID(), second->id());
    QVERIFY(row->state().selected);

    // Pressing Delete Task deletes the task and saves, as a click on the trash does.
    row->child(row->childCount() - 1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE(rows(scene.view), QStringList{u"First: PENDING"_s});
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), rows(scene.view));
    QCOMPARE(list->childCount(), 1);
    QCOMPARE(list->child(0)->text(QAccessible::Name), u"First"_s);
}

void TestJobDetailView::importRunStopResetDelete()
{
    Scene scene;
    // The transcription runs until it is stopped.
    scene.fixture.defaults().set(u"whisperPath"_s, writeWhisper(scene.fixture.folder(), "exec sleep 60"));
    scene.chosenFile = m_describedClip;
    scene.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.view));
    Screenshots::save(&scene.view, u"job view"_s, u"empty job"_s);
    const QUuid id = scene.holiday->id();

    // Import.
    scene.clickHeaderButton(u"Import"_s);
    const QStringList imported{u"Import from Local File: PENDING"_s, u"Transcribe: PENDING"_s,
                               u"AI Clips: PENDING"_s};
    QTRY_COMPARE(rows(scene.view), imported);
    QCOMPARE(scene.view.sourceLabel()->text(), u"Beach Day.mp4"_s);
    QTRY_COMPARE(scene.view.header()->description(), clipDescription);
    QVERIFY(scene.view.header()->showsThumbnail());
    QCOMPARE(scene.statsShown(), QStringList{u"3 Tasks"_s});
    QCOMPARE(storedRows(scene.fixture, id), imported);
    const std::shared_ptr<Project> afterImport = stored(scene.fixture, id);
    QCOMPARE(afterImport->description(), clipDescription);
    QCOMPARE(afterImport->jobs().first()->tasks().first()->property<QString>(u"cs_uri_path"_s), m_describedClip);

    // Run Job: the import copies the clip and is saved done; the transcription keeps running.
    scene.clickHeaderButton(u"Run Job"_s);
    QTRY_COMPARE(rows(scene.view), (QStringList{u"Import from Local File: COMPLETED"_s,
                                                u"Transcribe: PROCESSING"_s, u"AI Clips: READY"_s}));
    QCOMPARE(scene.mainJob()->statusValue(), u"Pending"_s);
    const QString copy = scene.task(u"Import from Local File"_s)->property<QString>(u"cs_shadow_file"_s).value_or(
        QString());
    QVERIFY(QFileInfo(copy).size() == QFileInfo(m_describedClip).size());
    Screenshots::save(&scene.view, u"job view"_s, u"running task"_s);
    const QStringList afterRun = storedRows(scene.fixture, id);
    QCOMPARE(afterRun.first(), u"Import from Local File: COMPLETED"_s);
    QCOMPARE(stored(scene.fixture, id)->jobs().first()->tasks().first()->property<QString>(u"cs_shadow_file"_s),
             copy);

    // Stop, on the running row: the whole queue goes back to pending, saved at once.
    QCOMPARE(toolTipOver(scene.view, u"Transcribe"_s, TaskRow::Button::control), u"Stop Task"_s);
    clickButton(scene.view, u"Transcribe"_s, TaskRow::Button::control);
    const QStringList afterStop{u"Import from Local File: COMPLETED"_s, u"Transcribe: PENDING"_s,
                                u"AI Clips: PENDING"_s};
    QCOMPARE(rows(scene.view), afterStop);
    QCOMPARE(storedRows(scene.fixture, id), afterStop);
    QVERIFY(queue().pendingCommands().isEmpty());
    QTRY_VERIFY(!queue().currentCommand());

    // Reset, on the finished row: ready again, saved at once.
    QCOMPARE(toolTipOver(scene.view, u"Import from Local File"_s, TaskRow::Button::control), u"Reset Task"_s);
    clickButton(scene.view, u"Import from Local File"_s, TaskRow::Button::control);
    const QStringList afterReset{u"Import from Local File: READY"_s, u"Transcribe: PENDING"_s, u"AI Clips: PENDING"_s};
    QCOMPARE(rows(scene.view), afterReset);
    QCOMPARE(storedRows(scene.fixture, id), afterReset);

    // Delete: the row goes, the tasks after it are pending, and the project is saved with everything above.
    clickButton(scene.view, u"Transcribe"_s, TaskRow::Button::remove);
    const QStringList afterDelete{u"Import from Local File: READY"_s, u"AI Clips: PENDING"_s};
    QCOMPARE(rows(scene.view), afterDelete);
    QCOMPARE(scene.statsShown(), QStringList{u"2 Tasks"_s});
    QCOMPARE(storedRows(scene.fixture, id), afterDelete);
    QVERIFY(queue().pendingCommands().isEmpty());
}

void TestJobDetailView::aSecondImportAsksThenMakesEverythingAgainFromItsVideo_data()
{
    QTest::addColumn<bool>("sameFile"); // the second import is of the first one's file, which holds another video
    QTest::addColumn<QString>("answer");

    QTest::newRow("another file, Replace") << false << "Replace";
    QTest::newRow("another file, Cancel") << false << "Cancel";
    QTest::newRow("the same file changed, Replace") << true << "Replace";
}

// A job that has run gets another video, from another file or from the same one written again. The user is asked
// first, named what will be made again; on Replace its tasks go back to pending without what they made from the
// earlier video (what the user typed into a task's field stays), and the next Run Job makes everything again from
// the new video, its copy a file of its own. On Cancel nothing changes.
void TestJobDetailView::aSecondImportAsksThenMakesEverythingAgainFromItsVideo()
{
    QFETCH(bool, sameFile);
    QFETCH(QString, answer);
    Scene scene;
    const QString firstFile = scene.fixture.folder() + u"/plain.mp4"_s;
    QVERIFY(QFile::copy(m_plainClip, firstFile));
    scene.fixture.defaults().set(u"whisperPath"_s, writeWhisper(scene.fixture.folder(), "exit 3"));
    const auto runTheJob = [&scene] {
        scene.clickHeaderButton(u"Run Job"_s);
        QTRY_COMPARE(rows(scene.view), (QStringList{u"Import from Local File: COMPLETED"_s, u"Transcribe: ERROR"_s,
                                                    u"AI Clips: READY"_s}));
        QTRY_VERIFY(!queue().currentCommand() && queue().pendingCommands().isEmpty());
    };
    const auto copy = [&scene] {
        return scene.task(u"Import from Local File"_s)->property<QString>(u"cs_shadow_file"_s).value_or(QString());
    };
    // An import reads the picture and the description on after it returns; the state must outlive that.
    const auto importsEnded = [&scene] { return !scene.fixture.appState().hasImportsUnderWay(); };
    scene.chosenFile = firstFile;
    scene.view.show();
    scene.clickHeaderButton(u"Import"_s);
    QTRY_COMPARE(rows(scene.view).size(), 3);
    QTRY_VERIFY(importsEnded());
    // What the user typed, and what a run of the clip finder left.
    const std::shared_ptr<JobTask> transcribe = scene.task(u"Transcribe"_s);
    transcribe->setProperty(u"small"_s, u"model"_s);
    runTheJob();
    const QString firstCopy = copy();
    QCOMPARE(bytesOf(firstCopy), bytesOf(m_plainClip));
    scene.task(u"AI Clips"_s)->setProperty(u"[]"_s, u"cs_clips"_s);
    QVERIFY(transcribe->property<QString>(u"error"_s));
    const QStringList afterRun = rows(scene.view);
    const auto storedTranscription = [&scene] {
        return stored(scene.fixture, scene.holiday->id())->jobs().first()->tasks().at(1)->propertiesJSON();
    };
    const QString storedAfterRun = storedTranscription();

    if (sameFile) {
        QVERIFY(QFile::remove(firstFile));
        QVERIFY(QFile::copy(m_describedClip, firstFile));
    }
    scene.chosenFile = sameFile ? firstFile : m_describedClip;
    const QString secondName = QFileInfo(*scene.chosenFile).fileName();
    scene.clickHeaderButton(u"Import"_s);
    QMessageBox *question = messageTitled(u"Replace Video?"_s);
    QVERIFY(question);
    QCOMPARE(question->text(), u"“%1” replaces “plain.mp4” in “Main Video Job”. What these tasks made from "
                               "“plain.mp4” is cleared, to be made again from “%1”: Import from Local File, "
                               "Transcribe, AI Clips."_s.arg(secondName));
    QCOMPARE(question->textFormat(), Qt::PlainText);
    QCOMPARE(question->windowModality(), Qt::WindowModal);
    // Named for a screen reader, its buttons too, and legible in both appearances.
    QCOMPARE(QAccessible::queryAccessibleInterface(question)->text(QAccessible::Name), u"Replace Video?"_s);
    QCOMPARE(Legibility::namelessControls(question), QStringList());
    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        Screenshots::save(question, u"job view"_s,
                          scheme == Appearance::ColorScheme::dark ? u"replace video, dark"_s : u"replace video"_s);
        const QStringList illegible = Legibility::illegibleControls(question);
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(u"; "_s)));
    }
    // Nothing changes while the user makes up their mind.
    QCOMPARE(rows(scene.view), afterRun);
    press(question, answer);

    if (answer == u"Cancel") {
        QTest::qWait(50);
        QCOMPARE(rows(scene.view), afterRun);
        QCOMPARE(scene.view.sourceLabel()->text(), u"plain.mp4"_s);
        QCOMPARE(copy(), firstCopy);
        QVERIFY(transcribe->property<QString>(u"error"_s));
        QVERIFY(scene.task(u"AI Clips"_s)->property<QString>(u"cs_clips"_s));
        QCOMPARE(storedTranscription(), storedAfterRun);
        QVERIFY(importsEnded());
        return;
    }

    const QStringList pending{u"Import from Local File: PENDING"_s, u"Transcribe: PENDING"_s, u"AI Clips: PENDING"_s};
    QTRY_COMPARE(rows(scene.view), pending);
    QCOMPARE(scene.view.sourceLabel()->text(), secondName);
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), pending);
    for (const QString &line : {u"[INFO]    ↳ Resetting task 'Import from Local File' (Index 0) from Completed to Pending"_s,
                                u"[INFO]    ↳ Resetting task 'Transcribe' (Index 1) from Error to Pending"_s,
                                u"[INFO]    ↳ Resetting task 'AI Clips' (Index 2) from Ready to Pending"_s})
        QTRY_VERIFY2(scene.fixture.stateLines().contains(line), qPrintable(line));
    // What the runs made from the earlier video is gone, from the store too; what the user typed stays.
    QCOMPARE(transcribe->property<QString>(u"error"_s), std::nullopt);
    QCOMPARE(transcribe->property<QString>(u"cs_input_file"_s), std::nullopt);
    QCOMPARE(transcribe->property<QString>(u"model"_s), u"small"_s);
    QCOMPARE(scene.task(u"AI Clips"_s)->property<QString>(u"cs_clips"_s), std::nullopt);
    QCOMPARE(copy(), QString());
    const std::shared_ptr<JobTask> storedTranscribe =
        stored(scene.fixture, scene.holiday->id())->jobs().first()->tasks().at(1);
    QCOMPARE(storedTranscribe->property<QString>(u"error"_s), std::nullopt);
    QCOMPARE(storedTranscribe->property<QString>(u"model"_s), u"small"_s);
    QTRY_VERIFY(importsEnded());

    runTheJob();
    QVERIFY(copy() != firstCopy);
    QCOMPARE(bytesOf(copy()), bytesOf(m_describedClip));
    // The earlier video's copy is still what it was, for whatever was made from it.
    QCOMPARE(bytesOf(firstCopy), bytesOf(m_plainClip));
}

void TestJobDetailView::whatChangedWhileAskedIsLookedAtOnReplace_data()
{
    QTest::addColumn<QString>("change"); // what happens while "Replace Video?" is open
    QTest::addColumn<QString>("reason"); // the refusal; %1 is the chosen file

    QTest::newRow("the file removed") << "removed" << "“%1” does not exist.";
    QTest::newRow("a folder in its place")
        << "folder" << "“%1” is not a video file: it is a folder, a named pipe or a device.";
    QTest::newRow("the job run")
        << "run" << "“Main Video Job” is running. Stop it, or wait until it has ended, then import again.";
    QTest::newRow("its import deleted")
        << "import deleted"
        << "“Main Video Job” takes no video: its first task, “Transcribe”, does not read an imported one.";
}

// While "Replace Video?" is open, the chosen file or the job changes. Replace looks at both again and refuses
// as the start of the import would, clearing nothing: no task names the new file, and the job's import keeps
// its video and its copy, in memory and in the store.
void TestJobDetailView::whatChangedWhileAskedIsLookedAtOnReplace()
{
    QFETCH(QString, change);
    QFETCH(QString, reason);
    Scene scene;
    scene.importAndRunUntilTranscribeFails(m_plainClip);
    if (QTest::currentTestFailed())
        return;
    const std::shared_ptr<JobTask> import = scene.task(u"Import from Local File"_s);
    const QString importBefore = import->propertiesJSON();
    const QString second = scene.fixture.folder() + u"/Beach Day.mp4"_s;
    QVERIFY(QFile::copy(m_describedClip, second));

    scene.chosenFile = second;
    scene.clickHeaderButton(u"Import"_s);
    QVERIFY(messageTitled(u"Replace Video?"_s));
    if (change == u"removed") {
        QVERIFY(QFile::remove(second));
    } else if (change == u"folder") {
        QVERIFY(QFile::remove(second));
        QVERIFY(QDir().mkdir(second));
    } else if (change == u"run") {
        // Still running when the answer comes.
        scene.fixture.defaults().set(u"whisperPath"_s, writeWhisper(scene.fixture.folder(), "exec sleep 60"));
        scene.view.runJob();
        QTRY_COMPARE(scene.task(u"Transcribe"_s)->status(), JobTaskStatus::Processing);
    } else {
        scene.fixture.appState().remove(AnyHierarchyItem(import), false);
    }
    press(messageTitled(u"Replace Video?"_s), u"Replace"_s);

    checkImportRefused(scene, reason.arg(second));
    if (QTest::currentTestFailed())
        return;
    press(messageTitled(u"Cannot Import"_s), u"OK"_s);
    queue().clearQueue();
    QTRY_VERIFY(!queue().currentCommand());
    QCOMPARE(import->propertiesJSON(), importBefore);
    const std::shared_ptr<Project> saved = stored(scene.fixture, scene.holiday->id());
    QVERIFY(saved && !saved->jobs().isEmpty());
    QList<std::shared_ptr<JobTask>> everyTask = scene.mainJob()->tasks() + saved->jobs().first()->tasks();
    for (const std::shared_ptr<JobTask> &task : everyTask) {
        QVERIFY2(task->property<QString>(u"cs_uri_path"_s) != second, qPrintable(task->name()));
        if (task->id() == import->id())
            QCOMPARE(task->propertiesJSON(), importBefore);
    }
}

void TestJobDetailView::theLastImportIsTheJobsWhateverAnEarlierOneReadsLater_data()
{
    QTest::addColumn<QString>("stalled"); // what the earlier import reads when its file stops answering

    QTest::newRow("its video check") << "check";
    QTest::newRow("its picture") << "picture";
    QTest::newRow("its description") << "description";
}

// A job that has run is given a video from a share that answers slowly, then another one, which is imported to
// its end while the first one's file still keeps its import waiting. Once that file answers, what its import
// reads is dropped, with a line in the log: the job keeps the later video with its picture and description, in
// memory and in the store.
void TestJobDetailView::theLastImportIsTheJobsWhateverAnEarlierOneReadsLater()
{
    QFETCH(QString, stalled);
    // The stalled reading holds a thread of the pool; the later import reads on another.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(2, QThreadPool::globalInstance()->maxThreadCount()));
    Scene scene;
    scene.importAndRunUntilTranscribeFails(m_plainClip);
    if (QTest::currentTestFailed())
        return;

    const QString earlier = scene.fixture.folder() + u"/Market.mp4"_s;
    QVERIFY(QFile::copy(m_marketClip, earlier));
    std::optional<StalledFile> share;
    // Ends the connection below before `share` goes.
    QObject connections;
    if (stalled == u"check")
        share.emplace(earlier);
    scene.chosenFile = earlier;
    scene.clickHeaderButton(u"Import"_s);
    if (stalled != u"check") {
        QVERIFY(messageTitled(u"Replace Video?"_s));
        if (stalled == u"picture") {
            share.emplace(earlier);
        } else {
            // Once its picture is shown, the file keeps the reading of its description waiting.
            const auto stallOnPicture = [&scene, &share, &earlier] {
                if (!share && scene.mainJob()->property<QString>(u"cs_thumbnail_url"_s))
                    share.emplace(earlier);
            };
            connect(scene.mainJob().get(), &Job::propertiesJSONChanged, &connections, stallOnPicture);
        }
        press(messageTitled(u"Replace Video?"_s), u"Replace"_s);
        QTRY_COMPARE(scene.view.sourceLabel()->text(), u"Market.mp4"_s);
    }
    QTRY_VERIFY(share && FileReadGate::shared().isReading(earlier));

    scene.chosenFile = m_describedClip;
    scene.clickHeaderButton(u"Import"_s);
    if (stalled == u"check") {
        QVERIFY(messageTitled(u"Replace Video?"_s));
        press(messageTitled(u"Replace Video?"_s), u"Replace"_s);
    }
    QTRY_COMPARE(scene.view.header()->description(), clipDescription);
    QCOMPARE(scene.view.sourceLabel()->text(), u"Beach Day.mp4"_s);
    const std::optional<QString> picture = scene.mainJob()->property<QString>(u"cs_thumbnail_url"_s);
    QVERIFY(picture);

    share->letGo();
    QTRY_VERIFY(!scene.fixture.appState().hasImportsUnderWay());
    QCOMPARE(scene.view.sourceLabel()->text(), u"Beach Day.mp4"_s);
    QCOMPARE(scene.mainJob()->property<QString>(u"cs_thumbnail_url"_s), picture);
    QCOMPARE(scene.mainJob()->tasks().first()->property<QString>(u"cs_thumbnail_url"_s), picture);
    QCOMPARE(scene.holiday->description(), clipDescription);
    const std::shared_ptr<Project> saved = stored(scene.fixture, scene.holiday->id());
    QCOMPARE(saved->description(), clipDescription);
    QCOMPARE(saved->jobs().first()->property<QString>(u"cs_thumbnail_url"_s), picture);
    QCOMPARE(saved->jobs().first()->tasks().first()->property<QString>(u"cs_uri_path"_s), m_describedClip);
    const QString dropped = stalled == u"check"
                                ? u"[INFO] 📥 Import of “%1” into “Main Video Job” dropped: a later import into it "
                                  "has begun."_s
                                : u"[INFO] 📥 What was read of “%1” is dropped: “Main Video Job” holds another video "
                                  "by now."_s;
    QTRY_VERIFY(scene.fixture.stateLines().contains(dropped.arg(earlier)));
}

// A clip made from the first video, then another video imported into its job and run: the clip's project still
// cuts the first video, from the copy the clip was made from.
void TestJobDetailView::aClipProjectCutsTheVideoItWasMadeFrom()
{
    Scene scene;
    const ClipFindingAI ai;
    scene.fixture.defaults().set(u"whisperPath"_s, writeTranscribingWhisper(scene.fixture.folder()));
    const QStringList done{u"Import from Local File: COMPLETED"_s, u"Transcribe: COMPLETED"_s,
                           u"AI Clips: COMPLETED"_s};
    const auto import = [&scene](const QString &video) {
        scene.chosenFile = video;
        scene.clickHeaderButton(u"Import"_s);
        if (QMessageBox *question = scene.task(u"AI Clips"_s) ? messageTitled(u"Replace Video?"_s) : nullptr)
            press(question, u"Replace"_s);
        QTRY_COMPARE(scene.view.sourceLabel()->text(), QFileInfo(video).fileName());
        QTRY_VERIFY(!scene.fixture.appState().hasImportsUnderWay());
    };
    const auto run = [&scene, &done] {
        scene.clickHeaderButton(u"Run Job"_s);
        QTRY_COMPARE_WITH_TIMEOUT(rows(scene.view), done, 30000);
        QTRY_VERIFY(!queue().currentCommand() && queue().pendingCommands().isEmpty());
    };
    const auto copy = [&scene] {
        return scene.task(u"Import from Local File"_s)->property<QString>(u"cs_shadow_file"_s).value_or(QString());
    };
    scene.view.show();
    import(m_plainClip);
    run();
    const QString firstCopy = copy();

    // Create New on the clip the AI found.
    scene.view.setSelectedTaskID(scene.task(u"AI Clips"_s)->id());
    auto *clips = scene.view.taskView()->findChild<AIClipsListView *>();
    QVERIFY(clips);
    QTRY_COMPARE(clips->model()->rowCount(), 1);
    FullHeightListView *cards = clips->list();
    const QModelIndex card = clips->model()->index(0, 0);
    const auto *delegate = qobject_cast<AIClipCardDelegate *>(cards->itemDelegate());
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {},
                      delegate->createButtonRect(cards->visualRect(card), card).center());
    QTRY_COMPARE(scene.fixture.appState().rootItems().size(), 2);
    const auto clipProject = scene.fixture.appState().rootItems().last().as<Project>();
    QCOMPARE(clipProject->name(), u"Clip A"_s);

    // The second video: what the tasks made from the first is no longer shown as its own.
    scene.view.setSelectedTaskID(scene.task(u"Transcribe"_s)->id());
    auto *transcript = scene.view.taskView()->findChild<TextFilePreview *>();
    QVERIFY(transcript);
    QTRY_VERIFY(transcript->isVisibleTo(scene.view.taskView()));
    import(m_secondClip);
    QTRY_VERIFY(!transcript->isVisibleTo(scene.view.taskView()));
    scene.view.setSelectedTaskID(scene.task(u"AI Clips"_s)->id());
    clips = scene.view.taskView()->findChild<AIClipsListView *>();
    QVERIFY(clips);
    QCOMPARE(clips->model()->rowCount(), 0);
    run();
    QVERIFY(copy() != firstCopy);

    // Run Job on "Clip A": its Top and Tail cuts the first video.
    scene.view.setJob(clipProject, clipProject->jobs().first());
    scene.clickHeaderButton(u"Run Job"_s);
    const std::shared_ptr<JobTask> trim = clipProject->jobs().first()->tasks().at(1);
    QCOMPARE(trim->name(), u"Top and Tail"_s);
    QTRY_COMPARE_WITH_TIMEOUT(trim->status(), JobTaskStatus::Completed, 30000);
    queue().clearQueue();
    QTRY_VERIFY(!queue().currentCommand());
    const QString cutFrom = trim->property<QString>(u"cs_input_file"_s).value_or(QString());
    QCOMPARE(cutFrom, firstCopy);
    QCOMPARE(runTool(u"cmp"_s, {cutFrom, m_plainClip}).exitCode, 0);
    QCOMPARE(probeVideo(trim->property<QString>(u"cs_shadow_file"_s).value_or(QString())).width,
             probeVideo(m_plainClip).width);
}

void TestJobDetailView::importWhileTheJobRunsIsRefused_data()
{
    QTest::addColumn<bool>("lastRuns"); // the running task is the job's last, so that none waits behind it

    QTest::newRow("a task with another behind it runs") << false;
    QTest::newRow("its last task runs") << true;
}

// While the job's tasks wait in the queue or run, a new video is refused with a word, and the run goes on with
// the video it started with.
void TestJobDetailView::importWhileTheJobRunsIsRefused()
{
    QFETCH(bool, lastRuns);
    Scene scene;
    scene.fixture.defaults().set(u"whisperPath"_s, writeWhisper(scene.fixture.folder(), "exec sleep 60"));
    scene.chosenFile = m_plainClip;
    scene.view.show();
    scene.clickHeaderButton(u"Import"_s);
    QTRY_COMPARE(rows(scene.view).size(), 3);
    QTRY_VERIFY(!scene.fixture.appState().hasImportsUnderWay());
    QStringList running{u"Import from Local File: COMPLETED"_s, u"Transcribe: PROCESSING"_s, u"AI Clips: READY"_s};
    if (lastRuns) {
        clickButton(scene.view, u"AI Clips"_s, TaskRow::Button::remove);
        running.removeLast();
    }
    scene.clickHeaderButton(u"Run Job"_s);
    QTRY_COMPARE(rows(scene.view), running);
    QCOMPARE(queue().pendingCommands().isEmpty(), lastRuns);
    const std::shared_ptr<JobTask> import = scene.task(u"Import from Local File"_s);
    const QString importBefore = import->propertiesJSON();

    scene.chosenFile = m_describedClip;
    scene.clickHeaderButton(u"Import"_s);
    checkImportRefused(scene,
                       u"“Main Video Job” is running. Stop it, or wait until it has ended, then import again."_s);
    if (QTest::currentTestFailed())
        return;
    Screenshots::save(messageTitled(u"Cannot Import"_s), u"job view"_s, u"import refused while running"_s);
    press(messageTitled(u"Cannot Import"_s), u"OK"_s);
    QCOMPARE(rows(scene.view), running);
    QCOMPARE(import->propertiesJSON(), importBefore);
    QCOMPARE(scene.view.sourceLabel()->text(), u"plain.mp4"_s);
    QVERIFY(queue().currentCommand() && queue().currentCommand()->task() == scene.task(u"Transcribe"_s));

    // Stopped, the job takes the new video.
    clickButton(scene.view, u"Transcribe"_s, TaskRow::Button::control);
    QTRY_VERIFY(!queue().currentCommand());
    scene.clickHeaderButton(u"Import"_s);
    press(messageTitled(u"Replace Video?"_s), u"Replace"_s);
    QTRY_COMPARE(scene.view.sourceLabel()->text(), u"Beach Day.mp4"_s);
    QTRY_VERIFY(!scene.fixture.appState().hasImportsUnderWay());
}

void TestJobDetailView::importRefusesWhatHoldsNoVideoOrAudio_data()
{
    QTest::addColumn<QString>("made"); // what the file holds
    QTest::addColumn<bool>("refused");

    QTest::newRow("text") << "text" << true;
    QTest::newRow("nothing") << "empty" << true;
    QTest::newRow("subtitles only") << "subtitles" << true;
    QTest::newRow("sound only") << "sound" << false;
}

// A file in which FFmpeg's libraries find neither video nor audio is refused when it is chosen, with a word, and
// nothing of the job changes; sound alone is imported.
void TestJobDetailView::importRefusesWhatHoldsNoVideoOrAudio()
{
    QFETCH(QString, made);
    QFETCH(bool, refused);
    Scene scene;
    const QString file = scene.fixture.folder() + u"/holiday.mp4"_s;
    if (made == u"text" || made == u"empty") {
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly));
        if (made == u"text")
            written.write("Notes for the holiday video: cut the second wave.\n");
    } else {
        const QStringList source = made == u"sound"
                                       ? QStringList{u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=1"_s}
                                       : QStringList{u"-i"_s, scene.fixture.folder() + u"/notes.srt"_s, u"-c:s"_s,
                                                     u"mov_text"_s};
        if (made == u"subtitles") {
            QFile subtitles(scene.fixture.folder() + u"/notes.srt"_s);
            QVERIFY(subtitles.open(QIODevice::WriteOnly));
            subtitles.write("1\n00:00:00,000 --> 00:00:01,000\nHello\n");
        }
        const QStringList arguments = QStringList{u"-loglevel"_s, u"error"_s} + source + QStringList{file};
        QCOMPARE(runTool(u"ffmpeg"_s, arguments).exitCode, 0);
    }
    scene.chosenFile = file;
    scene.view.show();

    scene.clickHeaderButton(u"Import"_s);
    if (!refused) {
        QTRY_COMPARE(scene.view.sourceLabel()->text(), u"holiday.mp4"_s);
        QTRY_VERIFY(!scene.fixture.appState().hasImportsUnderWay());
        return;
    }
    checkImportRefused(scene, u"“%1” is not a video file: no video or audio could be read from it."_s.arg(file));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rows(scene.view), QStringList());
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), QStringList());
    QCOMPARE(scene.view.sourceLabel()->text(), u"none"_s);
    press(messageTitled(u"Cannot Import"_s), u"OK"_s);
}

// Another read of the chosen file has not returned (a share that stopped answering): the import says so at once
// rather than wait behind it, perhaps for ever, and changes nothing; once the file answers, it imports.
void TestJobDetailView::importOfAFileStillBeingReadIsRefused()
{
    Scene scene;
    scene.chosenFile = m_plainClip;
    scene.view.show();
    std::optional<HeldFileRead> earlierRead(std::in_place, m_plainClip, [] {});

    scene.clickHeaderButton(u"Import"_s);
    checkImportRefused(scene, u"“%1” is not answering: an earlier read of it has not returned yet."_s.arg(m_plainClip));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rows(scene.view), QStringList());
    QCOMPARE(scene.view.sourceLabel()->text(), u"none"_s);
    press(messageTitled(u"Cannot Import"_s), u"OK"_s);

    earlierRead.reset();
    scene.clickHeaderButton(u"Import"_s);
    QTRY_COMPARE(scene.view.sourceLabel()->text(), u"plain.mp4"_s);
    QTRY_VERIFY(!scene.fixture.appState().hasImportsUnderWay());
    QCOMPARE(rows(scene.view).size(), 3);
}

// Deleting the running task ends its command, the speech-to-text program with it, rather than let it finish: the
// deleted task reports nothing, and what is shown is what is stored.
void TestJobDetailView::deletingTheRunningTaskEndsItsCommand()
{
    Scene scene;
    const QString pidFile = scene.fixture.folder() + u"/whisper.pid"_s;
    scene.fixture.defaults().set(u"whisperPath"_s, writeWhisper(scene.fixture.folder(),
                                                                "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 60"));
    scene.chosenFile = m_plainClip;
    scene.view.show();
    scene.clickHeaderButton(u"Import"_s);
    QTRY_COMPARE(rows(scene.view).size(), 3);
    QTRY_VERIFY(!scene.fixture.appState().hasImportsUnderWay());
    scene.clickHeaderButton(u"Run Job"_s);
    QTRY_COMPARE(rows(scene.view).value(1), u"Transcribe: PROCESSING"_s);
    const std::shared_ptr<JobTask> transcribe = scene.task(u"Transcribe"_s);
    qint64 whisper = 0;
    QTRY_VERIFY((whisper = bytesOf(pidFile).trimmed().toLongLong()) > 0);
    const qint64 group = getpgid(pid_t(whisper));
    QVERIFY(group > 0);

    clickButton(scene.view, u"Transcribe"_s, TaskRow::Button::remove);
    QCOMPARE(rows(scene.view), (QStringList{u"Import from Local File: COMPLETED"_s, u"AI Clips: PENDING"_s}));
    QVERIFY(!queue().currentCommand() || queue().currentCommand()->task() != transcribe);
    QTRY_VERIFY(ProcessGroups::members(group).isEmpty());
    // The task after it runs on once the command is gone; the deleted one stays as the deletion left it.
    QTRY_VERIFY_WITH_TIMEOUT(!queue().currentCommand() && queue().pendingCommands().isEmpty(), 20000);
    QCOMPARE(transcribe->status(), JobTaskStatus::Pending);
    QCOMPARE(transcribe->property<QString>(u"error"_s), std::nullopt);
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), rows(scene.view));
}

void TestJobDetailView::failedTaskIsResetFromItsRow()
{
    Scene scene;
    scene.fixture.defaults().set(u"whisperPath"_s,
                                 writeWhisper(scene.fixture.folder(), "echo 'no speech model' >&2\nexit 1"));
    scene.chosenFile = m_plainClip;
    scene.view.show();
    scene.clickHeaderButton(u"Import"_s);
    QTRY_COMPARE(rows(scene.view).size(), 3);
    QTRY_VERIFY(!scene.fixture.appState().hasImportsUnderWay());
    scene.clickHeaderButton(u"Run Job"_s);
    const QStringList failed{u"Import from Local File: COMPLETED"_s, u"Transcribe: ERROR"_s, u"AI Clips: READY"_s};
    QTRY_COMPARE(rows(scene.view), failed);
    QTRY_VERIFY(!queue().currentCommand() && queue().pendingCommands().isEmpty());
    QCOMPARE(scene.mainJob()->statusValue(), u"Error"_s);
    QVERIFY(scene.task(u"Transcribe"_s)->property<QString>(u"error"_s));
    Screenshots::save(&scene.view, u"job view"_s, u"failed task"_s);
    const QStringList saved = storedRows(scene.fixture, scene.holiday->id());
    QCOMPARE(saved.value(1), u"Transcribe: ERROR"_s);

    clickButton(scene.view, u"Transcribe"_s, TaskRow::Button::control);
    QCOMPARE(rows(scene.view).value(1), u"Transcribe: READY"_s);
    QCOMPARE(scene.task(u"Transcribe"_s)->property<QString>(u"error"_s), std::nullopt);
    QCOMPARE(scene.mainJob()->statusValue(), u"Pending"_s);
    // Saved at once, its error gone from the store too.
    QCOMPARE(storedRows(scene.fixture, scene.holiday->id()), rows(scene.view));
    const std::shared_ptr<Project> reset = stored(scene.fixture, scene.holiday->id());
    QCOMPARE(reset->jobs().first()->statusValue(), u"Pending"_s);
    QCOMPARE(reset->jobs().first()->tasks().at(1)->property<QString>(u"error"_s), std::nullopt);
}

void TestJobDetailView::thousandTasksNeedNoWidgetPerRow()
{
    Scene scene;
    QList<std::shared_ptr<JobTask>> tasks;
    for (int number = 1; number <= 1000; ++number)
        tasks << task(u"Step %1"_s.arg(number), JobTaskStatus(number % 5));
    scene.mainJob()->setTasks(tasks);
    scene.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.view));

    QCOMPARE(scene.view.taskModel()->rowCount(), 1000);
    QCOMPARE(scene.statsShown(), QStringList{u"1000 Tasks"_s});
    // The whole view is a few dozen widgets, whatever the number of rows.
    const qsizetype widgets = scene.view.findChildren<QWidget *>().size();
    QVERIFY2(widgets < 60, qPrintable(QString::number(widgets)));
    QListView *list = scene.view.taskList();
    list->scrollToBottom();
    const QModelIndex last = scene.view.taskModel()->index(999);
    QVERIFY(list->viewport()->rect().intersects(list->visualRect(last)));
    QCOMPARE(list->indexAt(list->visualRect(last).center()), last);
    QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
}

void TestJobDetailView::controlsStandOutInBothAppearances()
{
    Scene scene;
    scene.mainJob()->setTasks({task(u"Import from Local File"_s), task(u"Transcribe"_s)});
    scene.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.view));
    WidgetDriver::clickRow(scene.view.taskList(), scene.view.taskModel()->index(1));
    // The description open for editing too.
    scene.view.header()->findChild<QToolButton *>()->click();

    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        QTRY_COMPARE(scene.view.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        if (scheme == Appearance::ColorScheme::dark)
            Screenshots::save(&scene.view, u"job view"_s, u"dark"_s);
        const QStringList illegible = Legibility::illegibleControls(&scene.view);
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(u"; "_s)));
    }
    // The header's pencil and the task view's buttons too.
    QCOMPARE(Legibility::namelessControls(&scene.view), QStringList());
}

QTEST_MAIN(TestJobDetailView)
#include "tst_jobdetailview.moc"
