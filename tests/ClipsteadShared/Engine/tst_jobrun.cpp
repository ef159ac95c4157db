#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/FakeHttpPeer.h"
#include "support/MediaFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

// A job runs from start to end with no window: its tasks are made from the built-in templates, handed to
// the task runner in order as a job run does, and run by the shared queue for real on a generated clip,
// with the AI proxy and the back end played by a loopback fake. What the run leaves is then read back from
// the database.
namespace {

const QString projectName = u"Season One"_s;
const QStringList jobTemplates{u"Import from Local File"_s, u"Get Metadata"_s, u"Convert to Mono"_s,
                               u"Summarize with Gemini"_s, u"Publish to Folder"_s};
const QString summary = u"A host walks through the week's news."_s;

BatchQueueManager &queue()
{
    return BatchQueueManager::shared();
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The back end: the AI proxy answers every summary request, the balance is always 41 of 50 credits.
FakeHttpPeer::Response answer(const FakeHttpPeer::Request &request)
{
    if (request.path() == u"/api/gemini/balance")
        return FakeHttpPeer::Response::json(200, R"({"balance": 41, "maxBalance": 50})");
    if (request.path() == u"/api/gemini/proxy") {
        const QJsonObject text{{u"text"_s, summary}};
        return FakeHttpPeer::Response::json(
            200, QJsonDocument(QJsonObject{{u"candidates"_s, QJsonArray{QJsonObject{
                                                {u"content"_s, QJsonObject{{u"parts"_s, QJsonArray{text}}}}}}}})
                     .toJson());
    }
    return FakeHttpPeer::Response::json(404, "{}");
}

// One signed-in user's application state with one project holding one job for the clip, made from
// `jobTemplates`; the settings of the run put the shadow and publish folders in the fixture's folder.
struct Road
{
    FakeHttpPeer backend;
    AppStateFixture fixture{backend.baseUrl()};
    QString shadow = fixture.folder() + u"/shadow files"_s;
    QString publish = fixture.folder() + u"/publish here"_s;
    TaskPaths settings;
    std::shared_ptr<Project> project = std::make_shared<Project>(projectName, QUuid::createUuid());
    std::shared_ptr<Job> job;

    Road(const QString &jobName, const QString &clip, const QString &transcript)
    {
        backend.setHandler(answer);
        job = std::make_shared<Job>(jobName, QUuid::createUuid());
        job->setProperty(QUrl::fromLocalFile(clip).toString(), u"cs_uri"_s);
        for (const QString &name : jobTemplates) {
            const std::shared_ptr<JobTask> task = TaskTemplate::named(name)->makeTask();
            job->appendTask(task);
            task->setParentJob(job);
        }
        // The transcript a transcription would have handed on.
        task(u"Summarize with Gemini"_s)->setProperty(transcript, u"cs_transcript_txt"_s);
        project->appendJob(job);
        fixture.appState().setRootItems({AnyHierarchyItem(project)});
        fixture.appState().setProxyToken(u"token-1"_s);
        GeminiAPI::shared().setProxyConfig(GeminiAPI::ProxyConfiguration{fixture.backend().proxyUrl(), u"token-1"_s});

        settings.values = {
            {u"ffmpegPath"_s, u"/usr/bin/ffmpeg"_s},
            {u"ffprobePath"_s, u"/usr/bin/ffprobe"_s},
            {u"shadowFolderPath"_s, shadow},
            {u"publishFolderPath"_s, publish},
        };
        QDir().mkpath(shadow);
    }

    std::shared_ptr<JobTask> task(const QString &name) const
    {
        for (const std::shared_ptr<JobTask> &task : job->tasks()) {
            if (task->name() == name)
                return task;
        }
        qFatal("no task %s", qPrintable(name));
    }

    QList<JobTaskStatus> statuses() const
    {
        QList<JobTaskStatus> found;
        for (const std::shared_ptr<JobTask> &task : job->tasks())
            found << task->status();
        return found;
    }

    // Hands every unfinished task to the runner in order, as running the job does, and waits until the
    // queue has nothing left.
    void runJob()
    {
        job->setStatusValue(u"Pending"_s);
        for (const std::shared_ptr<JobTask> &task : job->tasks()) {
            if (task->status() != JobTaskStatus::Completed)
                TaskRunner::run(task, fixture.appState(), settings);
        }
    }

    bool queueIsIdle() const { return !queue().currentCommand() && queue().pendingCommands().isEmpty(); }

    // Runs the cut of a project made from a clip, and waits until it has ended, whichever way.
    std::shared_ptr<JobTask> cutClip(const Job &clipJob)
    {
        const std::shared_ptr<JobTask> trim = clipJob.tasks().at(1);
        if (trim->name() != u"Top and Tail"_s)
            qFatal("the clip's second task is %s", qPrintable(trim->name()));
        TaskRunner::run(trim, fixture.appState(), settings);
        const auto ended = [&trim] {
            return trim->status() == JobTaskStatus::Completed || trim->status() == JobTaskStatus::Error;
        };
        if (!QTest::qWaitFor(ended, 30000) || !QTest::qWaitFor([this] { return queueIsIdle(); }))
            qFatal("the clip's cut did not end");
        return trim;
    }

    qsizetype requestsFor(const QString &path) const
    {
        return std::count_if(backend.requests().cbegin(), backend.requests().cend(),
                             [&path](const FakeHttpPeer::Request &request) { return request.path() == path; });
    }
};

}

class TestJobRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void runsAJobToItsEnd();
    void failedTaskStopsTheJob();
    void hostileJobNameStaysAName();
    void aClipCutsOnlyTheVideoItWasMadeFrom_data();
    void aClipCutsOnlyTheVideoItWasMadeFrom();
    void anImportRunAgainLeavesItsClipsTheirVideo_data();
    void anImportRunAgainLeavesItsClipsTheirVideo();

private:
    QTemporaryDir m_scratch;
    QString m_clip;
    QString m_transcript;
    // Another video, of another size.
    QString m_otherClip;
};

void TestJobRun::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_clip = m_scratch.filePath(u"interview clip.mp4"_s);
    QVERIFY(makeClip(m_clip, 320, 240, 2));
    m_otherClip = m_scratch.filePath(u"other clip.mp4"_s);
    QVERIFY(makeClip(m_otherClip, 640, 360, 2));
    m_transcript = m_scratch.filePath(u"interview.txt"_s);
    QFile transcript(m_transcript);
    QVERIFY(transcript.open(QIODevice::WriteOnly));
    transcript.write("Welcome back. This week we look at the news.\n");
}

void TestJobRun::cleanup()
{
    queue().clearQueue();
}

void TestJobRun::runsAJobToItsEnd()
{
    Road road(u"Interview"_s, m_clip, m_transcript);
    // Signing in asked for the balance once.
    QTRY_COMPARE(road.fixture.appState().aiBalance(), 41);
    const qsizetype balanceRequests = road.requestsFor(u"/api/gemini/balance"_s);

    road.runJob();
    const QList<JobTaskStatus> completed(jobTemplates.size(), JobTaskStatus::Completed);
    QTRY_COMPARE_WITH_TIMEOUT(road.statuses(), completed, 60000);
    QTRY_VERIFY(road.queueIsIdle());

    // Each task's output became the next one's input; the metadata and the summary were taken in.
    const QString imported = road.task(u"Import from Local File"_s)->property<QString>(u"cs_shadow_file"_s).value();
    QVERIFY2(imported.startsWith(road.shadow + u"/shadow_"_s), qPrintable(imported));
    const std::shared_ptr<JobTask> metadata = road.task(u"Get Metadata"_s);
    QCOMPARE(metadata->property<QString>(u"cs_input_file"_s), std::optional<QString>(imported));
    QCOMPARE(metadata->property<double>(u"cs_width"_s), std::optional<double>(320));
    QCOMPARE(metadata->property<double>(u"cs_height"_s), std::optional<double>(240));
    const std::shared_ptr<JobTask> mono = road.task(u"Convert to Mono"_s);
    QCOMPARE(mono->property<QString>(u"cs_input_file"_s), std::optional<QString>(imported));
    QCOMPARE(mono->property<double>(u"cs_width"_s), std::optional<double>(320));
    const QString monoFile = mono->property<QString>(u"cs_shadow_file"_s).value();
    QVERIFY(monoFile != imported);
    QCOMPARE(probeVideo(monoFile).width, 320);
    const std::shared_ptr<JobTask> summarize = road.task(u"Summarize with Gemini"_s);
    QCOMPARE(summarize->property<QString>(u"cs_input_file"_s), std::optional<QString>(monoFile));
    QCOMPARE(summarize->property<QString>(u"cs_summary"_s), std::optional<QString>(summary));
    const std::shared_ptr<JobTask> publish = road.task(u"Publish to Folder"_s);
    QCOMPARE(publish->property<QString>(u"cs_summary"_s), std::optional<QString>(summary));

    const QString published = road.publish + u"/"_s + projectName + u"/Interview_final.mp4"_s;
    QCOMPARE(publish->property<QString>(u"cs_final_path"_s), std::optional<QString>(published));
    QVERIFY(QFileInfo::exists(published));
    QCOMPARE(probeVideo(published).width, 320);
    // The summary was asked of the proxy once, and the credit balance again after it.
    QCOMPARE(road.requestsFor(u"/api/gemini/proxy"_s), 1);
    QCOMPARE(road.requestsFor(u"/api/gemini/balance"_s), balanceRequests + 1);

    // The completions saved the project: it comes back from the database as it ended.
    const QList<std::shared_ptr<Primitive>> stored = road.fixture.persistence().loadAll();
    QCOMPARE(stored.size(), 1);
    const auto reloaded = std::dynamic_pointer_cast<Project>(stored.constFirst());
    QVERIFY(reloaded);
    QCOMPARE(reloaded->jobs().size(), 1);
    const std::shared_ptr<Job> job = reloaded->jobs().constFirst();
    QList<JobTaskStatus> statuses;
    QStringList names;
    for (const std::shared_ptr<JobTask> &task : job->tasks()) {
        statuses << task->status();
        names << task->name();
    }
    QCOMPARE(names, jobTemplates);
    QCOMPARE(statuses, completed);
    QCOMPARE(job->tasks().last()->property<QString>(u"cs_final_path"_s), std::optional<QString>(published));
}

// A middle task that fails marks itself and its job "Error"; the later tasks, already queued, are skipped
// and keep their status, and nothing is published.
void TestJobRun::failedTaskStopsTheJob()
{
    Road road(u"Interview"_s, m_clip, m_transcript);
    // This one task looks for ffmpeg where there is none.
    road.task(u"Convert to Mono"_s)->setProperty(u"/nonexistent/ffmpeg"_s, u"ffmpegPath"_s);

    road.runJob();
    QTRY_COMPARE_WITH_TIMEOUT(road.task(u"Convert to Mono"_s)->status(), JobTaskStatus::Error, 60000);
    QTRY_VERIFY(road.queueIsIdle());

    QCOMPARE(road.statuses(), (QList<JobTaskStatus>{JobTaskStatus::Completed, JobTaskStatus::Completed,
                                                    JobTaskStatus::Error, JobTaskStatus::Ready,
                                                    JobTaskStatus::Ready}));
    QCOMPARE(road.job->statusValue(), u"Error"_s);
    QVERIFY(road.task(u"Convert to Mono"_s)->property<QString>(u"error"_s));
    QVERIFY(!road.task(u"Summarize with Gemini"_s)->property<QString>(u"cs_summary"_s));
    QVERIFY(!QFileInfo::exists(road.publish));
    QCOMPARE(road.requestsFor(u"/api/gemini/proxy"_s), 0);

    const auto reloaded = std::dynamic_pointer_cast<Project>(road.fixture.persistence().loadAll().constFirst());
    QVERIFY(reloaded);
    const std::shared_ptr<Job> job = reloaded->jobs().constFirst();
    QCOMPARE(job->statusValue(), u"Error"_s);
    QCOMPARE(job->tasks().at(2)->status(), JobTaskStatus::Error);
}

// A job named after outside text is published under that name, inside the publish folder, and the shell
// never reads it as commands.
void TestJobRun::hostileJobNameStaysAName()
{
    const QString hostile = u"x\"; touch CANARY; echo \""_s;
    Road road(hostile, m_clip, m_transcript);

    road.runJob();
    QTRY_COMPARE_WITH_TIMEOUT(road.task(u"Publish to Folder"_s)->status(), JobTaskStatus::Completed, 60000);
    QTRY_VERIFY(road.queueIsIdle());

    QDirIterator everything(road.fixture.folder(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
    while (everything.hasNext())
        QVERIFY2(everything.nextFileInfo().fileName() != u"CANARY", qPrintable(everything.filePath()));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(u"CANARY"_s)));

    const QString published = road.task(u"Publish to Folder"_s)->property<QString>(u"cs_final_path"_s).value();
    const QFileInfo file(published);
    QVERIFY2(file.exists(), qPrintable(published));
    QCOMPARE(file.absolutePath(), road.publish + u"/"_s + projectName);
    QVERIFY2(file.fileName().contains(u"touch CANARY"_s), qPrintable(file.fileName()));
}

void TestJobRun::aClipCutsOnlyTheVideoItWasMadeFrom_data()
{
    QTest::addColumn<QString>("afterwards"); // what becomes of the video once the clip is made
    QTest::addColumn<QString>("error");      // empty: the clip is cut

    const QString gone = u"The video this clip was cut from is gone: “%1” is no longer there."_s;
    const QString changed =
        u"The video this clip was cut from has changed: “%1” has been written again since the clip was made."_s;
    QTest::newRow("left alone") << "" << "";
    QTest::newRow("removed") << "removed" << gone;
    QTest::newRow("written again with its own bytes") << "written again" << changed;
    QTest::newRow("another video in its place") << "another video" << changed;
}

// The chain of a project made from an AI clip cuts the video the clip was found in, or nothing: when that file
// is gone or holds what was written there since, the trim fails saying so, and makes no file.
void TestJobRun::aClipCutsOnlyTheVideoItWasMadeFrom()
{
    QFETCH(QString, afterwards);
    QFETCH(QString, error);

    Road road(u"Interview"_s, m_clip, m_transcript);
    const QString video = road.shadow + u"/shadow_0123456789ab.mp4"_s;
    QVERIFY(QFile::copy(m_clip, video));
    road.fixture.appState().createProjectFromClip(u"Clip A"_s, QString(), u"00:00:00.500"_s, u"00:00:01.500"_s,
                                                  u"1"_s, video, QString(), *road.job);
    const std::shared_ptr<Job> clipJob = road.fixture.appState().rootItems().last().as<Project>()->jobs().first();
    if (afterwards == u"removed") {
        QVERIFY(QFile::remove(video));
    } else if (!afterwards.isEmpty()) {
        QVERIFY(QFile::remove(video));
        QVERIFY(QFile::copy(afterwards == u"written again" ? m_clip : m_otherClip, video));
        // Written later than the clip was made, even where the clock's steps are coarse.
        QFile written(video);
        QVERIFY(written.open(QIODevice::ReadWrite));
        QVERIFY(written.setFileTime(QDateTime::currentDateTime().addSecs(2), QFileDevice::FileModificationTime));
    }

    const std::shared_ptr<JobTask> trim = road.cutClip(*clipJob);

    const QString cut = trim->property<QString>(u"cs_shadow_file"_s).value_or(QString());
    if (error.isEmpty()) {
        QCOMPARE(trim->status(), JobTaskStatus::Completed);
        QCOMPARE(trim->property<QString>(u"cs_input_file"_s), video);
        QCOMPARE(probeVideo(cut).width, 320);
        return;
    }
    QCOMPARE(trim->status(), JobTaskStatus::Error);
    QCOMPARE(trim->property<QString>(u"error"_s), error.arg(video));
    QCOMPARE(clipJob->statusValue(), u"Error"_s);
    QVERIFY2(cut.isEmpty() || !QFileInfo::exists(cut), qPrintable(cut));
}

void TestJobRun::anImportRunAgainLeavesItsClipsTheirVideo_data()
{
    QTest::addColumn<bool>("sourceChanged"); // another video put where the imported file was, before the rerun

    QTest::newRow("the same file") << false;
    QTest::newRow("another video at its path") << true;
}

// A clip is made from the import's copy, then the import runs again, as a reset of its row and Run Job do: it
// copies into a new file, whatever its source holds by then, and the clip is still cut from the copy it was made
// from, unchanged.
void TestJobRun::anImportRunAgainLeavesItsClipsTheirVideo()
{
    QFETCH(bool, sourceChanged);

    Road road(u"Interview"_s, m_clip, m_transcript);
    const QString source = road.fixture.folder() + u"/interview.mp4"_s;
    QVERIFY(QFile::copy(m_clip, source));
    const std::shared_ptr<JobTask> import = road.task(u"Import from Local File"_s);
    import->setProperty(source, u"cs_uri_path"_s);
    const auto copy = [&import] { return import->property<QString>(u"cs_shadow_file"_s).value_or(QString()); };
    TaskRunner::run(import, road.fixture.appState(), road.settings);
    QTRY_COMPARE_WITH_TIMEOUT(import->status(), JobTaskStatus::Completed, 30000);
    QTRY_VERIFY(road.queueIsIdle());
    const QString firstCopy = copy();
    QCOMPARE(bytesOf(firstCopy), bytesOf(m_clip));
    road.fixture.appState().createProjectFromClip(u"Clip A"_s, QString(), u"00:00:00.500"_s, u"00:00:01.500"_s,
                                                  u"1"_s, firstCopy, QString(), *road.job);
    const std::shared_ptr<Job> clipJob = road.fixture.appState().rootItems().last().as<Project>()->jobs().first();
    if (sourceChanged) {
        QVERIFY(QFile::remove(source));
        QVERIFY(QFile::copy(m_otherClip, source));
    }

    TaskRunner::run(import, road.fixture.appState(), road.settings);
    QCOMPARE(import->status(), JobTaskStatus::Ready);
    QTRY_COMPARE_WITH_TIMEOUT(import->status(), JobTaskStatus::Completed, 30000);
    QTRY_VERIFY(road.queueIsIdle());

    const std::shared_ptr<JobTask> trim = road.cutClip(*clipJob);
    QCOMPARE(trim->property<QString>(u"error"_s), std::nullopt);
    QCOMPARE(trim->status(), JobTaskStatus::Completed);
    QCOMPARE(trim->property<QString>(u"cs_input_file"_s), firstCopy);
    QCOMPARE(bytesOf(firstCopy), bytesOf(m_clip));
    QCOMPARE(probeVideo(trim->property<QString>(u"cs_shadow_file"_s).value_or(QString())).width, 320);

    // The import's new copy holds what its source holds now; the job's next task works on it, and what is saved
    // names it.
    const QString secondCopy = copy();
    QVERIFY2(secondCopy != firstCopy, qPrintable(secondCopy));
    QVERIFY2(secondCopy.startsWith(road.shadow + u"/shadow_"_s), qPrintable(secondCopy));
    QCOMPARE(bytesOf(secondCopy), bytesOf(sourceChanged ? m_otherClip : m_clip));
    const std::shared_ptr<JobTask> metadata = road.task(u"Get Metadata"_s);
    TaskRunner::run(metadata, road.fixture.appState(), road.settings);
    QTRY_COMPARE_WITH_TIMEOUT(metadata->status(), JobTaskStatus::Completed, 30000);
    QCOMPARE(metadata->property<QString>(u"cs_input_file"_s), secondCopy);
    const auto saved = std::dynamic_pointer_cast<Project>(road.fixture.persistence().loadAll().constFirst());
    QCOMPARE(saved->jobs().first()->tasks().first()->property<QString>(u"cs_shadow_file"_s), secondCopy);
}

QTEST_GUILESS_MAIN(TestJobRun)
#include "tst_jobrun.moc"
