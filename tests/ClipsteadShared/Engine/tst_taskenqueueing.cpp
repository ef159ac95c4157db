#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/ProjectTrees.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

// How a task is turned into a queued command: what is reset and stored ahead, what is logged, which
// command (shell or native) reaches the shared queue with which environment, and what the shell command's
// resolver does when the queue starts it.
namespace {

using Values = QHash<QString, QString>;

const QString trimLine = u"printf trimmed"_s;

BatchQueueManager &queue()
{
    return BatchQueueManager::shared();
}

bool logHolds(const QString &line)
{
    return ConsoleLogger::shared().logMessages().contains(line + u'\n');
}

// One project holding one job "Interview" of an "Import" task and a "Trim" task, in an application state of
// its own, with a shadow folder in the fixture's folder. `inState` false leaves the project out of the
// state's tree: the tasks still know their job, but the state finds neither.
struct Scene
{
    AppStateFixture fixture;
    std::shared_ptr<JobTask> import = ProjectTrees::task(u"Import"_s, JobTaskStatus::Completed);
    std::shared_ptr<JobTask> trim = ProjectTrees::task(u"Trim"_s);
    std::shared_ptr<Job> job = ProjectTrees::job(u"Interview"_s, {import, trim});
    std::shared_ptr<Project> project = ProjectTrees::project(u"Season One"_s, {job});
    QString shadow = fixture.folder() + u"/shadow"_s;
    TaskPaths settings;

    explicit Scene(bool inState = true)
    {
        import->setRole(TaskRole::Source);
        import->setProperty(u"/media/interview.mp4"_s, u"cs_shadow_file"_s);
        trim->setCommandTemplate(trimLine);
        if (inState)
            fixture.appState().setRootItems({AnyHierarchyItem(project)});
        settings.values.insert(u"shadowFolderPath"_s, shadow);
        QDir().mkpath(shadow);
    }

    void run(const std::shared_ptr<JobTask> &task) { TaskRunner::run(task, fixture.appState(), settings); }

    // Items the database holds: none until something saves.
    qsizetype storedItems() { return fixture.database().fetchAllPrimitives().size(); }
};

// The pending command of the task, if the queue holds one.
std::optional<QueuedCommand> pendingCommand(const JobTask &task)
{
    for (const QueuedCommand &command : queue().pendingCommands()) {
        if (command.task()->id() == task.id())
            return command;
    }
    return std::nullopt;
}

}

class TestTaskEnqueueing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void preparesAndLogsTheTask_data();
    void preparesAndLogsTheTask();
    void storesPathsAhead_data();
    void storesPathsAhead();
    void putsToolFoldersOnThePath_data();
    void putsToolFoldersOnThePath();
    void shellCommandEnvironment_data();
    void shellCommandEnvironment();
    void serviceAddressesPassTheAddressRule_data();
    void serviceAddressesPassTheAddressRule();
    void queuesNativeActions();
    void aTaskAlreadyQueuedOrRunningIsPreparedAgain_data();
    void aTaskAlreadyQueuedOrRunningIsPreparedAgain();
    void resolverStoresANewOutputFile_data();
    void resolverStoresANewOutputFile();
    void runsThroughTheQueueWithSecretsMasked();
    void tasksAfterAFailureAreOnlySkipped();
};

// Commands stay pending while the queue is paused, so each test can look at what was queued; the ones
// that run a command unpause it.
void TestTaskEnqueueing::init()
{
    queue().setPaused(true);
    ConsoleLogger::shared().clear();
}

// A stopped command ends in its own time, but calls nobody back: its task is its own, the scene can go.
void TestTaskEnqueueing::cleanup()
{
    queue().clearQueue();
}

void TestTaskEnqueueing::preparesAndLogsTheTask_data()
{
    QTest::addColumn<QString>("isDisabled");
    QTest::addColumn<bool>("inState");
    QTest::addColumn<bool>("inJob");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<JobTaskStatus>("status");
    QTest::addColumn<QString>("jobStatus");
    QTest::addColumn<bool>("isQueued");

    const QString skipped = u"[INFO] ⏭️ Task explicitly disabled. Skipping: 'Trim' (Index: 1)"_s;
    const QString enqueued = u"[INFO] ⚡ Enqueuing Task: 'Trim' (Index: 1)"_s;
    // The state's reset moves the job it finds from "Error" to "Pending"; a job only the task knows of
    // leaves "Error" for "Ready" when the task is queued, and keeps it when the task is switched off.
    QTest::newRow("switched off") << u"true"_s << true << true << skipped << JobTaskStatus::Completed << u"Pending"_s
                                  << false;
    QTest::newRow("switched off, job unknown to the state")
        << u"true"_s << false << true << skipped << JobTaskStatus::Completed << u"Error"_s << false;
    QTest::newRow("queued") << QString() << true << true << enqueued << JobTaskStatus::Ready << u"Pending"_s << true;
    QTest::newRow("queued, job unknown to the state")
        << QString() << false << true << enqueued << JobTaskStatus::Ready << u"Ready"_s << true;
    QTest::newRow("only the exact text switches off")
        << u"TRUE"_s << true << true << enqueued << JobTaskStatus::Ready << u"Pending"_s << true;
    QTest::newRow("switched off, in no job")
        << u"true"_s << false << false << u"[INFO] ⏭️ Task explicitly disabled. Skipping: 'Trim' (Index: -1)"_s
        << JobTaskStatus::Completed << u"Error"_s << false;
    QTest::newRow("queued, in no job") << QString() << false << false
                                       << u"[INFO] ⚡ Enqueuing Task: 'Trim' (Index: -1)"_s << JobTaskStatus::Ready
                                       << u"Error"_s << true;
}

void TestTaskEnqueueing::preparesAndLogsTheTask()
{
    QFETCH(QString, isDisabled);
    QFETCH(bool, inState);
    QFETCH(bool, inJob);
    QFETCH(QString, logLine);
    QFETCH(JobTaskStatus, status);
    QFETCH(QString, jobStatus);
    QFETCH(bool, isQueued);

    Scene scene(inState);
    if (!inJob)
        scene.trim->setParentJob(nullptr);
    scene.job->setStatusValue(u"Error"_s);
    scene.trim->setStatus(JobTaskStatus::Error);
    scene.trim->setProperty(u"exit status 1"_s, u"error"_s);
    if (!isDisabled.isEmpty())
        scene.trim->setProperty(isDisabled, u"is_disabled"_s);

    scene.run(scene.trim);

    QCOMPARE(scene.trim->status(), status);
    QVERIFY(!scene.trim->property<QString>(u"error"_s));
    QCOMPARE(scene.job->statusValue(), jobStatus);
    QCOMPARE(bool(pendingCommand(*scene.trim)), isQueued);
    // A switched-off task gets no paths either.
    QCOMPARE(bool(scene.trim->property<QString>(u"cs_input_file"_s)), isQueued);
    QCOMPARE(bool(scene.trim->property<QString>(u"cs_shadow_file"_s)), isQueued);
    QTRY_VERIFY2(logHolds(logLine), qPrintable(ConsoleLogger::shared().logMessages()));
    // Nothing is saved ahead of the run.
    QCOMPARE(scene.storedItems(), 0);
}

void TestTaskEnqueueing::storesPathsAhead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("commandTemplate");
    QTest::addColumn<bool>("isFirst");
    QTest::addColumn<Values>("expected"); // "<shadow>" stands for the shadow folder; an absent key stays absent

    const QString makesFile = u"ffmpeg -i \"{{cs_input_file}}\" \"{{cs_shadow_file}}\""_s;
    // The first task reads the job's file; a later one gets its input only when it starts, from the task
    // before it, so both keys are stored empty for now.
    QTest::newRow("first task") << u"Trim"_s << trimLine << true
                                << Values{{u"cs_input_file"_s, u"/media/interview.mp4"_s},
                                          {u"cs_shadow_file"_s, u"/media/interview.mp4"_s}};
    QTest::newRow("later task, stored empty")
        << u"Trim"_s << trimLine << false << Values{{u"cs_input_file"_s, QString()}, {u"cs_shadow_file"_s, QString()}};
    QTest::newRow("later task making a file")
        << u"Trim"_s << makesFile << false
        << Values{{u"cs_input_file"_s, QString()}, {u"cs_shadow_file"_s, u"<shadow>/shadow_"_s}};
    QTest::newRow("transcription") << u"Transcribe"_s << trimLine << true
                                   << Values{{u"cs_input_file"_s, u"/media/interview.mp4"_s},
                                             {u"cs_transcript_srt"_s, u"<shadow>/interview.srt"_s},
                                             {u"cs_transcript_txt"_s, u"<shadow>/interview.txt"_s}};
    QTest::newRow("transcription, other letter case")
        << u"transcribe"_s << trimLine << true << Values{{u"cs_input_file"_s, u"/media/interview.mp4"_s}};
    // Without an input there is no transcript name, and nothing is stored for it.
    QTest::newRow("transcription without input")
        << u"Transcribe"_s << trimLine << false << Values{{u"cs_input_file"_s, QString()}};
}

void TestTaskEnqueueing::storesPathsAhead()
{
    QFETCH(QString, name);
    QFETCH(QString, commandTemplate);
    QFETCH(bool, isFirst);
    QFETCH(Values, expected);

    Scene scene;
    scene.trim->setName(name);
    scene.trim->setCommandTemplate(commandTemplate);
    if (isFirst)
        scene.job->setTasks({scene.trim});
    scene.job->setProperty(u"/media/interview.mp4"_s, u"cs_input_file"_s);

    scene.run(scene.trim);

    for (const QString &key : {u"cs_input_file"_s, u"cs_shadow_file"_s, u"cs_transcript_srt"_s, u"cs_transcript_txt"_s}) {
        const std::optional<QString> stored = scene.trim->property<QString>(key);
        if (!expected.contains(key)) {
            if (key.startsWith(u"cs_transcript"))
                QVERIFY2(!stored, qPrintable(key));
            continue;
        }
        QVERIFY2(stored, qPrintable(key));
        QString wanted = expected.value(key);
        wanted.replace(u"<shadow>"_s, scene.shadow);
        // A new output file's name is a digest; its folder and prefix are what can be told.
        if (wanted.endsWith(u"shadow_"_s))
            QVERIFY2(stored->startsWith(wanted) && stored->endsWith(u".mp4"_s), qPrintable(*stored));
        else
            QCOMPARE(*stored, wanted);
    }
}

void TestTaskEnqueueing::putsToolFoldersOnThePath_data()
{
    QTest::addColumn<Values>("tools"); // the six tool paths as stored; "defaults" alone: nothing stored
    QTest::addColumn<std::optional<QByteArray>>("inherited"); // the application's PATH; none: not set
    QTest::addColumn<std::optional<QString>>("path");         // the child's; "<home>" stands for HOME

    const Values none{{u"ytDlpPath"_s, QString()},   {u"ffmpegPath"_s, QString()},
                      {u"ffprobePath"_s, QString()}, {u"denoPath"_s, QString()},
                      {u"whisperPath"_s, QString()}, {u"fxUpscalePath"_s, QString()}};
    // Each folder once, in the order of the keys; a tool named without a folder adds none; the stored text is
    // not trimmed.
    const Values mixed{{u"ytDlpPath"_s, u"/opt/a/yt-dlp"_s},    {u"ffmpegPath"_s, u"/opt/b/ffmpeg"_s},
                       {u"ffprobePath"_s, u"/opt/b/ffprobe"_s}, {u"denoPath"_s, u"/deno"_s},
                       {u"whisperPath"_s, u" /opt/c/whisper/"_s}, {u"fxUpscalePath"_s, u"fx-upscale"_s}};

    // yt-dlp, ffmpeg and ffprobe are Debian's, deno sits in the home folder; the two adapters are found only
    // beside the application, so in a test program they are bare names and add no folder.
    QTest::newRow("defaults") << Values{{u"defaults"_s, QString()}} << std::optional<QByteArray>("/custom/bin")
                              << std::optional<QString>(u"/usr/bin:<home>/.deno/bin:/custom/bin"_s);
    QTest::newRow("folders once, in order") << mixed << std::optional<QByteArray>("/custom/bin")
                                            << std::optional<QString>(u"/opt/a:/opt/b:/: /opt/c:/custom/bin"_s);
    QTest::newRow("no PATH inherited") << mixed << std::optional<QByteArray>()
                                       << std::optional<QString>(u"/opt/a:/opt/b:/: /opt/c:/usr/bin:/bin:/usr/sbin:/sbin"_s);
    QTest::newRow("empty PATH inherited")
        << mixed << std::optional<QByteArray>("") << std::optional<QString>(u"/opt/a:/opt/b:/: /opt/c:"_s);
    QTest::newRow("no tools: PATH as inherited")
        << none << std::optional<QByteArray>("/custom/bin") << std::optional<QString>(u"/custom/bin"_s);
    QTest::newRow("no tools, no PATH") << none << std::optional<QByteArray>() << std::optional<QString>();
}

void TestTaskEnqueueing::putsToolFoldersOnThePath()
{
    QFETCH(Values, tools);
    QFETCH(std::optional<QByteArray>, inherited);
    QFETCH(std::optional<QString>, path);

    Scene scene;
    const ScopedEnvironment home("HOME", scene.fixture.folder().toUtf8());
    if (tools.contains(u"defaults"_s)) {
        scene.settings = TaskPaths::current(scene.fixture.defaults());
    } else {
        for (auto it = tools.cbegin(); it != tools.cend(); ++it)
            scene.settings.values.insert(it.key(), it.value());
    }
    {
        const ScopedEnvironment searchPath("PATH", inherited);
        scene.run(scene.trim);
    }

    const std::optional<QueuedCommand> command = pendingCommand(*scene.trim);
    QVERIFY(command && command->environment());
    const ShellEnvironment &environment = *command->environment();
    if (path) {
        QCOMPARE(environment.value(u"PATH"_s), QString(*path).replace(u"<home>"_s, scene.fixture.folder()));
    } else {
        QVERIFY(!environment.contains(u"PATH"_s));
    }
    QCOMPARE(environment.value(u"HF_HUB_OFFLINE"_s), u"1"_s);
}

void TestTaskEnqueueing::shellCommandEnvironment_data()
{
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<bool>("getsCredentials");

    QTest::newRow("Spotify import") << u"Import from Spotify"_s << true;
    QTest::newRow("any other command") << u"Import from YouTube"_s << false;
}

// The child sees the application's environment, plus what its command needs: the Spotify credentials only
// reach the one template that reads them from there.
void TestTaskEnqueueing::shellCommandEnvironment()
{
    QFETCH(QString, templateName);
    QFETCH(bool, getsCredentials);

    Scene scene;
    const std::optional<TaskTemplate> entry = TaskTemplate::named(templateName);
    QVERIFY(entry);
    const std::shared_ptr<JobTask> task = entry->makeTask();
    scene.job->setTasks({task});
    task->setParentJob(scene.job);
    // Blanks around the folder are not part of it.
    scene.settings.values.insert(u"shadowFolderPath"_s, u"  "_s + scene.shadow + u"\n"_s);
    scene.settings.values.insert(u"spotifyClientID"_s, u"client-1 "_s);
    scene.settings.values.insert(u"spotifyClientSecret"_s, u"s3cret"_s);
    const ScopedEnvironment marker("CLIPSTEAD_TEST_MARKER", "from the application");

    scene.run(task);

    const std::optional<QueuedCommand> command = pendingCommand(*task);
    QVERIFY(command && command->environment());
    QCOMPARE(command->workingDirectory(), std::optional<QString>(scene.shadow));
    QVERIFY(!command->nativeAction());
    const ShellEnvironment &environment = *command->environment();
    QCOMPARE(environment.value(u"CLIPSTEAD_TEST_MARKER"_s), u"from the application"_s);
    QCOMPARE(environment.value(u"HF_HUB_OFFLINE"_s), u"1"_s);
    if (getsCredentials) {
        QCOMPARE(environment.value(u"CLIPSTEAD_SPOTIFY_CLIENT_ID"_s), u"client-1"_s);
        QCOMPARE(environment.value(u"CLIPSTEAD_SPOTIFY_CLIENT_SECRET"_s), u"s3cret"_s);
    } else {
        QVERIFY(!environment.contains(u"CLIPSTEAD_SPOTIFY_CLIENT_ID"_s));
        QVERIFY(!environment.contains(u"CLIPSTEAD_SPOTIFY_CLIENT_SECRET"_s));
    }
}

void TestTaskEnqueueing::serviceAddressesPassTheAddressRule_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("passedOn");

    QTest::newRow("https") << QByteArray("https://accounts.example.com") << true;
    QTest::newRow("http on this computer") << QByteArray("http://127.0.0.1:8080") << true;
    QTest::newRow("http to another host") << QByteArray("http://spotify.example.com") << false;
    QTest::newRow("a user in the address") << QByteArray("https://user:pw@example.com") << false;
    QTest::newRow("another scheme") << QByteArray("file:///etc/passwd") << false;
}

// The Spotify import sends the client id and secret to the addresses it finds in its environment: only an
// address the rule for every service accepts reaches it; any other leaves it on Spotify's own.
void TestTaskEnqueueing::serviceAddressesPassTheAddressRule()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, passedOn);

    Scene scene;
    const std::shared_ptr<JobTask> task = TaskTemplate::named(u"Import from Spotify"_s)->makeTask();
    scene.job->setTasks({task});
    task->setParentJob(scene.job);
    const ScopedEnvironment accounts("CLIPSTEAD_SPOTIFY_ACCOUNTS_BASE_URL", address);
    const ScopedEnvironment api("CLIPSTEAD_SPOTIFY_API_BASE_URL", address);

    scene.run(task);

    const std::optional<QueuedCommand> command = pendingCommand(*task);
    QVERIFY(command && command->environment());
    const ShellEnvironment &environment = *command->environment();
    QCoreApplication::processEvents();
    for (const QString &name : {u"CLIPSTEAD_SPOTIFY_ACCOUNTS_BASE_URL"_s, u"CLIPSTEAD_SPOTIFY_API_BASE_URL"_s}) {
        QCOMPARE(environment.value(name), passedOn ? QString::fromUtf8(address) : QString());
        QCOMPARE(environment.contains(name), passedOn);
        const QString refusal = u"[ERROR] 🛑 The address in "_s + name
            + u" is not used: a service address must be https, or http on this computer."_s;
        QCOMPARE(logHolds(refusal), !passedOn);
    }
}

// A task with a native action is queued as that action, with no environment of its own; an empty action
// name counts as none. Queuing an action directly skips the checks and paths of a run.
void TestTaskEnqueueing::queuesNativeActions()
{
    Scene scene;
    scene.trim->setNativeAction(u"mark_completed"_s);
    scene.trim->setStatus(JobTaskStatus::Error);
    scene.trim->setProperty(u"failed before"_s, u"error"_s);
    scene.run(scene.trim);

    std::optional<QueuedCommand> command = pendingCommand(*scene.trim);
    QVERIFY(command && command->nativeAction());
    QVERIFY(!command->environment());
    QVERIFY(!command->workingDirectory());
    QCOMPARE(scene.trim->status(), JobTaskStatus::Ready);
    QVERIFY(!scene.trim->property<QString>(u"error"_s));
    QCOMPARE(scene.trim->property<QString>(u"cs_input_file"_s), std::optional<QString>(QString()));
    QTRY_VERIFY(logHolds(u"[INFO] ⚡ Enqueuing Task: 'Trim' (Index: 1)"_s));
    QTRY_VERIFY(logHolds(u"[INFO] Enqueuing native action: mark_completed for task: Trim"_s));

    const std::shared_ptr<JobTask> unnamed = ProjectTrees::task(u"Unnamed action"_s);
    unnamed->setNativeAction(QString());
    unnamed->setCommandTemplate(trimLine);
    scene.run(unnamed);
    command = pendingCommand(*unnamed);
    QVERIFY(command && !command->nativeAction() && command->environment());

    const std::shared_ptr<JobTask> direct = ProjectTrees::task(u"Direct"_s, JobTaskStatus::Completed);
    direct->setProperty(u"true"_s, u"is_disabled"_s);
    TaskRunner::enqueueNativeAction(u"mark_completed"_s, direct, scene.fixture.appState(), scene.settings);
    command = pendingCommand(*direct);
    QVERIFY(command && command->nativeAction());
    QCOMPARE(direct->status(), JobTaskStatus::Ready);
    QVERIFY(!direct->property<QString>(u"cs_input_file"_s));
    QTRY_VERIFY(logHolds(u"[INFO] Enqueuing native action: mark_completed for task: Direct"_s));
}

void TestTaskEnqueueing::aTaskAlreadyQueuedOrRunningIsPreparedAgain_data()
{
    QTest::addColumn<bool>("isRunning");
    QTest::newRow("queued") << false;
    QTest::newRow("running") << true;
}

// Starting it again still resets it and stores its paths anew; the queue then ignores the second command.
void TestTaskEnqueueing::aTaskAlreadyQueuedOrRunningIsPreparedAgain()
{
    QFETCH(bool, isRunning);

    Scene scene;
    scene.job->setTasks({scene.trim});
    scene.job->setProperty(u"/media/first.mp4"_s, u"cs_input_file"_s);
    scene.trim->setCommandTemplate(u"sleep 30"_s);
    scene.run(scene.trim);
    const std::optional<QueuedCommand> first = pendingCommand(*scene.trim);
    QVERIFY(first);
    if (isRunning) {
        queue().setPaused(false);
        QTRY_COMPARE(scene.trim->status(), JobTaskStatus::Processing);
    }

    scene.trim->setStatus(JobTaskStatus::Error);
    scene.trim->setProperty(u"stale"_s, u"error"_s);
    scene.trim->removeProperty(u"cs_input_file"_s);
    scene.job->setProperty(u"/media/second.mp4"_s, u"cs_input_file"_s);
    scene.run(scene.trim);

    QCOMPARE(scene.trim->status(), JobTaskStatus::Ready);
    QVERIFY(!scene.trim->property<QString>(u"error"_s));
    QCOMPARE(scene.trim->property<QString>(u"cs_input_file"_s), std::optional<QString>(u"/media/second.mp4"_s));
    if (isRunning) {
        QVERIFY(queue().pendingCommands().isEmpty());
        QCOMPARE(queue().currentCommand()->id(), first->id());
    } else {
        QCOMPARE(queue().pendingCommands().size(), 1);
        QCOMPARE(queue().pendingCommands().constFirst().id(), first->id());
    }
}

void TestTaskEnqueueing::resolverStoresANewOutputFile_data()
{
    QTest::addColumn<TaskRole>("role");
    QTest::addColumn<QString>("ownOutput"); // the task's cs_shadow_file before the resolver runs
    QTest::addColumn<QString>("output");    // after it; "<new>" for a newly computed name

    QTest::newRow("new name stored and saved") << TaskRole::Task << QString() << u"<new>"_s;
    QTest::newRow("own name kept, nothing saved") << TaskRole::Task << u"/shadow/mine.mp4"_s << u"/shadow/mine.mp4"_s;
    // A sink's output is its inherited input: there is a name after inheritance, so nothing new is stored.
    QTest::newRow("inherited name kept, nothing saved") << TaskRole::Sink << QString() << u"/media/interview.mp4"_s;
}

// The resolver hands the task its predecessor's output as input, expands the template, and keeps a newly
// computed output file name only when the task has none.
void TestTaskEnqueueing::resolverStoresANewOutputFile()
{
    QFETCH(TaskRole, role);
    QFETCH(QString, ownOutput);
    QFETCH(QString, output);

    Scene scene;
    scene.trim->setRole(role);
    scene.trim->setCommandTemplate(u"ffmpeg -i \"{{cs_input_file}}\" \"{{cs_shadow_file}}\""_s);
    if (!ownOutput.isEmpty())
        scene.trim->setProperty(ownOutput, u"cs_shadow_file"_s);

    const QString command = TaskRunner::prepareCommand(*scene.trim, scene.fixture.appState(), scene.settings);

    QCOMPARE(scene.trim->property<QString>(u"cs_input_file"_s), std::optional<QString>(u"/media/interview.mp4"_s));
    const QString stored = scene.trim->property<QString>(u"cs_shadow_file"_s).value_or(QString());
    const bool isNew = output == u"<new>";
    if (isNew)
        QVERIFY2(stored.startsWith(scene.shadow + u"/shadow_"_s), qPrintable(stored));
    else
        QCOMPARE(stored, output);
    QCOMPARE(command, u"ffmpeg -i \"/media/interview.mp4\" \""_s + stored + u'"');
    QCOMPARE(scene.storedItems(), isNew ? 4 : 0);
}

// The whole road of a shell task: it is queued, its line is made when it starts, it runs in the shadow
// folder with the unmasked secret while the log shows it masked, and its printed result is taken in.
void TestTaskEnqueueing::runsThroughTheQueueWithSecretsMasked()
{
    Scene scene;
    QVERIFY(QDir().mkpath(scene.shadow));
    scene.settings.values.insert(u"grokAPIKey"_s, u"xai-s3cret"_s);
    scene.trim->setCommandTemplate(u"printf %s {{grokAPIKey}} > key.txt && echo '{\"cs_checked\": \"yes\"}'"_s);

    scene.run(scene.trim);
    queue().setPaused(false);
    QTRY_COMPARE(scene.trim->status(), JobTaskStatus::Completed);
    QTRY_VERIFY(!queue().currentCommand());

    QFile written(scene.shadow + u"/key.txt"_s);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("xai-s3cret"));
    QCOMPARE(scene.trim->property<QString>(u"cs_checked"_s), std::optional<QString>(u"yes"_s));
    const QString masked = u"printf %s •••••• > key.txt && echo '{\"cs_checked\": \"yes\"}'"_s;
    QTRY_VERIFY2(logHolds(u"[INFO] ⚡ FINAL COMMAND: "_s + masked), qPrintable(ConsoleLogger::shared().logMessages()));
    QTRY_VERIFY(logHolds(u"[INFO] Starting queued execution: "_s + masked));
    QVERIFY(!ConsoleLogger::shared().logMessages().contains(u"s3cret"_s));
    // The completion saved the project with the result.
    QCOMPARE(scene.storedItems(), 4);
}

// Once a task of a job has failed, its later tasks are passed over with one line each and nothing else: none
// takes over its predecessor's values or has its line made, so captions whose subtitles were never made do not
// fail in turn, and nothing is stored for them after the failure.
void TestTaskEnqueueing::tasksAfterAFailureAreOnlySkipped()
{
    Scene scene;
    scene.trim->setCommandTemplate(u"exit 3"_s);
    const std::shared_ptr<JobTask> captions = TaskTemplate::named(u"Burn-in Captions"_s)->makeTask();
    const std::shared_ptr<JobTask> publish = ProjectTrees::task(u"Publish"_s);
    publish->setCommandTemplate(u"touch published"_s);
    for (const auto &task : {captions, publish}) {
        scene.job->appendTask(task);
        task->setParentJob(scene.job);
    }

    scene.fixture.appState().runJob(*scene.job, scene.settings);
    queue().setPaused(false);
    QTRY_COMPARE(scene.trim->status(), JobTaskStatus::Error);
    QTRY_VERIFY(!queue().currentCommand() && queue().pendingCommands().isEmpty());

    QCOMPARE(ProjectTrees::statuses(*scene.job), (QStringList{u"Completed"_s, u"Error"_s, u"Ready"_s, u"Ready"_s}));
    QCOMPARE(scene.job->statusValue(), u"Error"_s);
    QVERIFY(!captions->property<QString>(u"error"_s));
    QVERIFY(!QFileInfo::exists(scene.shadow + u"/published"_s));
    for (const auto &task : {captions, publish}) {
        QTRY_VERIFY(logHolds(u"[INFO] Skipping task '%1' because the parent job 'Interview' is in an error state."_s
                                 .arg(task->name())));
    }
    const QString log = ConsoleLogger::shared().logMessages();
    QVERIFY2(!log.contains(u"Command resolution failed"_s), qPrintable(log));
    QCOMPARE(log.count(u"⚡ FINAL COMMAND: "_s), 1);

    // The failure's save is the last: what the store holds is what the skipped tasks were left with.
    const auto stored = std::dynamic_pointer_cast<Project>(scene.fixture.persistence().loadAll().constFirst());
    QVERIFY(stored);
    const std::shared_ptr<Job> storedJob = stored->jobs().constFirst();
    QCOMPARE(ProjectTrees::statuses(*storedJob), ProjectTrees::statuses(*scene.job));
    for (qsizetype i = 0; i < storedJob->tasks().size(); ++i)
        QCOMPARE(storedJob->tasks()[i]->propertiesJSON(), scene.job->tasks()[i]->propertiesJSON());
}

QTEST_GUILESS_MAIN(TestTaskEnqueueing)
#include "tst_taskenqueueing.moc"
