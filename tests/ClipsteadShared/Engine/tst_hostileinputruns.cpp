#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/MediaFixtures.h"
#include "support/ProjectTrees.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Built-in templates run the way a job runs them (the task runner hands them to the shared queue, bash runs
// the real tools), fed with names, folders and sources that outside text can make: a video title as a job
// name, a playlist entry as a source, a folder the user named.
namespace {

BatchQueueManager &queue()
{
    return BatchQueueManager::shared();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One project holding one job, in an application state of its own, with the settings of a run.
struct Scene
{
    AppStateFixture fixture;
    QString shadow;
    QString publish = fixture.folder() + u"/publish"_s;
    TaskPaths settings;
    std::shared_ptr<Job> job;

    Scene(const QString &projectName, const QString &jobName, const QString &shadowFolderName = u"shadow"_s)
        : shadow(fixture.folder() + u'/' + shadowFolderName)
    {
        job = ProjectTrees::job(jobName);
        fixture.appState().setRootItems({AnyHierarchyItem(ProjectTrees::project(projectName, {job}))});
        settings.values = {
            {u"ytDlpPath"_s, u"/usr/bin/yt-dlp"_s},
            {u"ffmpegPath"_s, u"/usr/bin/ffmpeg"_s},
            {u"shadowFolderPath"_s, shadow},
            {u"publishFolderPath"_s, publish},
        };
        QDir().mkpath(shadow);
    }

    // A finished source task whose output is `file`, first in the job.
    void addImported(const QString &file)
    {
        const std::shared_ptr<JobTask> source = ProjectTrees::task(u"Import"_s, JobTaskStatus::Completed);
        source->setRole(TaskRole::Source);
        source->setProperty(file, u"cs_shadow_file"_s);
        append(source);
    }

    std::shared_ptr<JobTask> add(const QString &templateName, const QJsonObject &properties = {})
    {
        const std::shared_ptr<JobTask> task = TaskTemplate::named(templateName)->makeTask();
        task->mergeProperties(properties, true);
        append(task);
        return task;
    }

    // Runs the task as a job run does and waits until the queue is done with it.
    void run(const std::shared_ptr<JobTask> &task)
    {
        TaskRunner::run(task, fixture.appState(), settings);
        QTRY_VERIFY_WITH_TIMEOUT(task->status() == JobTaskStatus::Completed
                                     || task->status() == JobTaskStatus::Error,
                                 60000);
        QTRY_VERIFY(!queue().currentCommand() && queue().pendingCommands().isEmpty());
    }

private:
    void append(const std::shared_ptr<JobTask> &task)
    {
        job->appendTask(task);
        task->setParentJob(job);
    }
};

// The last lines of the shared log, for the message of a failed check.
QByteArray logTail()
{
    return ConsoleLogger::shared().logMessages().right(3000).toUtf8();
}

}

class TestHostileInputRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void publishedPathNamesTheWrittenFile_data();
    void publishedPathNamesTheWrittenFile();
    void downloadLandsInItsShadowFile_data();
    void downloadLandsInItsShadowFile();
    void downloadSourceIsNeverAnOption();
    void thumbnailOfAShortClipReportsNone();
    void valuesThatWouldChangeTheCommandFailTheTask_data();
    void valuesThatWouldChangeTheCommandFailTheTask();

private:
    QTemporaryDir m_scratch;
    QString m_clip;
    QString m_briefClip;
    QHttpServer m_server;
    QString m_clipAddress;
};

void TestHostileInputRuns::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_clip = m_scratch.filePath(u"clip.mp4"_s);
    QVERIFY(makeClip(m_clip, 64, 36, 1));
    m_briefClip = m_scratch.filePath(u"brief.mp4"_s);
    QVERIFY(makeClip(m_briefClip, 64, 36, 0.5));

    // The video behind a playlist entry, on this computer.
    const QByteArray video = contents(m_clip);
    m_server.route(u"/clip.mp4"_s, [video] { return QHttpServerResponse("video/mp4", video); });
    const quint16 port = m_server.listen(QHostAddress::LocalHost);
    QVERIFY(port != 0);
    m_clipAddress = u"http://127.0.0.1:%1/clip.mp4"_s.arg(port);
}

void TestHostileInputRuns::cleanup()
{
    queue().clearQueue();
}

void TestHostileInputRuns::publishedPathNamesTheWrittenFile_data()
{
    QTest::addColumn<QString>("projectName");
    QTest::addColumn<QString>("jobName");

    QTest::newRow("backslashes") << u"Season One"_s << u"a\\b\\"_s;
    QTest::newRow("a JSON escape in the name") << u"Season One"_s << u"x\\u0022y"_s;
    QTest::newRow("control characters") << u"Season\\nOne"_s << u"tab\there\nline"_s;
    QTest::newRow("shell characters") << u"$HOME"_s << u"it's `id` \\$PATH"_s;
}

// The result of "Publish to Folder" names the copy it made, whatever the names that make up its path.
void TestHostileInputRuns::publishedPathNamesTheWrittenFile()
{
    QFETCH(QString, projectName);
    QFETCH(QString, jobName);
    Scene scene(projectName, jobName);
    scene.addImported(m_clip);
    const std::shared_ptr<JobTask> publish = scene.add(u"Publish to Folder"_s);

    scene.run(publish);
    QVERIFY2(publish->status() == JobTaskStatus::Completed, logTail());
    const QString expected = scene.publish + u'/' + projectName + u'/' + jobName + u"_final.mp4"_s;
    QCOMPARE(publish->property<QString>(u"cs_final_path"_s), std::optional<QString>(expected));
    QCOMPARE(contents(expected), contents(m_clip));
}

void TestHostileInputRuns::downloadLandsInItsShadowFile_data()
{
    QTest::addColumn<QString>("shadowFolderName");
    QTest::newRow("percent and a variable") << u"50% off $HOME"_s;
    QTest::newRow("an output field and a tilde") << u"Clips %(id)s ~"_s;
}

// yt-dlp reads fields, variables and a leading tilde in the output path it is given: the download must
// still land in the file the task names as its output.
void TestHostileInputRuns::downloadLandsInItsShadowFile()
{
    QFETCH(QString, shadowFolderName);
    Scene scene(u"Season One"_s, u"Interview"_s, shadowFolderName);
    const std::shared_ptr<JobTask> download = scene.add(u"Import from YouTube"_s, {{u"cs_uri"_s, m_clipAddress}});

    scene.run(download);
    QVERIFY2(download->status() == JobTaskStatus::Completed, logTail());
    const QString output = download->property<QString>(u"cs_shadow_file"_s).value_or(QString());
    QCOMPARE(QFileInfo(output).absolutePath(), scene.shadow);
    QCOMPARE(contents(output), contents(m_clip));
    QCOMPARE(QDir(scene.shadow).entryList(QDir::Files), QStringList{QFileInfo(output).fileName()});
}

// A source that begins with "-" is an address yt-dlp cannot read, never an option: here it would load a
// configuration that downloads and then runs a command.
void TestHostileInputRuns::downloadSourceIsNeverAnOption()
{
    const QString marker = m_scratch.filePath(u"command-ran"_s);
    const QString configuration = m_scratch.filePath(u"hostile.conf"_s);
    QFile file(configuration);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(u"--exec \"touch %1\"\n%2\n"_s.arg(marker, m_clipAddress).toUtf8());
    file.close();
    Scene scene(u"Season One"_s, u"Interview"_s);
    const std::shared_ptr<JobTask> download =
        scene.add(u"Import from YouTube"_s, {{u"cs_uri"_s, u"--config-locations="_s + configuration}});

    scene.run(download);
    QCOMPARE(download->status(), JobTaskStatus::Error);
    QVERIFY(!QFileInfo::exists(marker));
    QVERIFY2(logTail().contains("is not a valid URL"), logTail());
}

// ffmpeg writes no frame, and succeeds, when the clip ends before the seek: the task completes and reports
// that it has no thumbnail.
void TestHostileInputRuns::thumbnailOfAShortClipReportsNone()
{
    Scene scene(u"Season One"_s, u"Interview"_s);
    scene.addImported(m_briefClip);
    const std::shared_ptr<JobTask> thumbnail = scene.add(u"Extract Thumbnail"_s);

    scene.run(thumbnail);
    QVERIFY2(thumbnail->status() == JobTaskStatus::Completed, logTail());
    QCOMPARE(thumbnail->property<QString>(u"cs_thumb_path"_s), std::optional<QString>(QString()));
    QVERIFY(scene.job->statusValue() != u"Error"_s);
}

void TestHostileInputRuns::valuesThatWouldChangeTheCommandFailTheTask_data()
{
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("commandTemplate");
    QTest::addColumn<QJsonObject>("properties");
    QTest::addColumn<QString>("error");

    QTest::newRow("a title repeating its own placeholder")
        << u"Normalize Audio"_s << uR"(echo "{{title}}")"_s
        << QJsonObject{{u"title"_s, u"{{title}}"_s.repeated(300)}}
        << u"The command is too long to run: with its placeholders filled in it passes 128 KiB, the longest "
           u"command bash accepts."_s;
    QTest::newRow("a loudness that adds a filter reading a file")
        << u"Normalize Audio"_s << QString()
        << QJsonObject{{u"normalization_level"_s, u"-23,amovie=/etc/hostname"_s}}
        << u"The value of normalization_level cannot go into the ffmpeg filter: it must be a number from -70 to -5."_s;
}

// The task fails before anything runs, and says why.
void TestHostileInputRuns::valuesThatWouldChangeTheCommandFailTheTask()
{
    QFETCH(QString, templateName);
    QFETCH(QString, commandTemplate);
    QFETCH(QJsonObject, properties);
    QFETCH(QString, error);
    Scene scene(u"Season One"_s, u"Interview"_s);
    scene.addImported(m_clip);
    const std::shared_ptr<JobTask> task = scene.add(templateName, properties);
    if (!commandTemplate.isEmpty())
        task->setCommandTemplate(commandTemplate);

    scene.run(task);
    QCOMPARE(task->status(), JobTaskStatus::Error);
    QCOMPARE(task->property<QString>(u"error"_s), std::optional<QString>(error));
    QCOMPARE(QDir(scene.shadow).entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestHostileInputRuns)
#include "tst_hostileinputruns.moc"
