#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/MediaFixtures.h"
#include "support/ProcessGroups.h"
#include "support/ProjectTrees.h"
#include "support/StandInWhisper.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Runs the built-in shell templates for real, the way a job runs them: the task runner queues the task with
// the application's environment, the task takes over its predecessor's output when the shared queue starts
// it, its template is expanded by the placeholder resolver, bash runs the line in the shadow folder, and the
// completion folds what the command printed into the task. Speech-to-text and upscaling go through their
// Linux adapters. ffmpeg, ffprobe and a stand-in `whisper` are kept in one folder of the user's own, found
// by the adapters only because the tools' folders come first on the children's search path.
namespace {

const QString adapterFolder = QStringLiteral(CLIPSTEAD_BINARY_DIR "/ClipsteadBasic");
const QString projectName = QStringLiteral("Season One");
// An apostrophe and a colon travel into paths, JSON results and drawn titles.
const QString jobName = QStringLiteral("Director's Cut: Take 2");

enum class Source { landscape, portrait, stereo, audio };

// What a finished output must be; empty codecs mean no stream of that kind.
struct Media
{
    QString videoCodec;
    QSize size;
    QString audioCodec;
    int audioChannels = 0;
    double seconds = 0;
    QJsonObject tags;
};

struct Run
{
    QString templateName{};
    Source source = Source::landscape;
    // Set on the task over the template's defaults; "<srt>" stands for the subtitle fixture.
    QJsonObject properties{};
    // The property that names the output file; empty for a task that makes none.
    QString outputKey = QStringLiteral("cs_shadow_file");
    Media media{};
    // The output is this text instead of media.
    QByteArray text{};
    // The output is a byte-for-byte copy of the input.
    bool copiesInput = false;
    // Properties the task must hold after the run; "<source>" stands for the input file, "<input>" for its
    // name without extension, "<shadow>" and "<publish>" for the run's folders.
    QJsonObject results{};
};

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

struct Probe
{
    Media media;
    bool readable = false;
};

Probe probe(const QString &path)
{
    const ToolRunResult run = runTool(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_streams"_s, u"-show_format"_s,
                                                     u"-of"_s, u"json"_s, u"file:"_s + path});
    const QJsonObject facts = QJsonDocument::fromJson(run.standardOutput).object();
    Probe found;
    found.readable = run.exitCode == 0;
    for (const QJsonValue &value : facts.value(u"streams"_s).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(u"codec_type"_s).toString();
        if (type == u"video" && found.media.videoCodec.isEmpty()) {
            found.media.videoCodec = stream.value(u"codec_name"_s).toString();
            found.media.size = QSize(stream.value(u"width"_s).toInt(), stream.value(u"height"_s).toInt());
        } else if (type == u"audio" && found.media.audioCodec.isEmpty()) {
            found.media.audioCodec = stream.value(u"codec_name"_s).toString();
            found.media.audioChannels = stream.value(u"channels"_s).toInt();
        }
    }
    const QJsonObject format = facts.value(u"format"_s).toObject();
    found.media.seconds = format.value(u"duration"_s).toString().toDouble();
    found.media.tags = format.value(u"tags"_s).toObject();
    return found;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One project with one job whose first task has produced `input`, in an application state of its own, with
// the settings of a run; tasks made from templates are appended to the job.
struct Scene
{
    AppStateFixture fixture;
    // Blanks in both folders, as in a user's home.
    QString shadow = fixture.folder() + u"/shadow files"_s;
    QString publish = fixture.folder() + u"/publish here"_s;
    TaskPaths settings;
    std::shared_ptr<Job> job;

    Scene(const QString &input, const QString &toolFolder)
    {
        const std::shared_ptr<JobTask> source =
            ProjectTrees::task(u"Import from Local File"_s, JobTaskStatus::Completed);
        source->setRole(TaskRole::Source);
        source->setProperty(input, u"cs_shadow_file"_s);
        source->setProperty(QUrl::fromLocalFile(input).toString(), u"cs_uri"_s);
        job = ProjectTrees::job(jobName, {source});
        fixture.appState().setRootItems({AnyHierarchyItem(ProjectTrees::project(projectName, {job}))});
        settings.values = {
            {u"ffmpegPath"_s, toolFolder + u"/ffmpeg"_s},
            {u"ffprobePath"_s, toolFolder + u"/ffprobe"_s},
            {u"whisperPath"_s, adapterFolder + u"/clipstead-mlx-whisper"_s},
            {u"fxUpscalePath"_s, adapterFolder + u"/clipstead-fx-upscale"_s},
            {u"shadowFolderPath"_s, shadow},
            {u"publishFolderPath"_s, publish},
        };
        QDir().mkpath(shadow);
    }

    // A task made from the template, with `properties` over its defaults, appended to the job; null for a
    // name the catalogue lacks.
    std::shared_ptr<JobTask> add(const QString &templateName, const QJsonObject &properties = {})
    {
        const std::optional<TaskTemplate> entry = TaskTemplate::named(templateName);
        if (!entry)
            return nullptr;
        const std::shared_ptr<JobTask> task = entry->makeTask();
        task->mergeProperties(properties, true);
        job->appendTask(task);
        task->setParentJob(job);
        return task;
    }
};

}

Q_DECLARE_METATYPE(Run)

class TestTemplateRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void templateRuns_data();
    void templateRuns();
    void outputExtensionStaysWithItsTask();
    void browserOutlivesTheListeningTask();

private:
    QString sourceFile(Source source) const;
    QString toolFolder() const { return m_scratch.filePath(u"tools"_s); }
    // Runs the task as a job run does and waits until the queue is done with it; fails unless it completed.
    void execute(Scene &scene, const std::shared_ptr<JobTask> &task);

    QTemporaryDir m_scratch;
    QString m_subtitles;
};

void TestTemplateRuns::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QVERIFY2(QFileInfo(adapterFolder + u"/clipstead-mlx-whisper"_s).isExecutable(),
             "the adapters are copied beside the executable");
    QVERIFY(QDir(m_scratch.path()).mkpath(u"tools"_s));
    for (const QString &tool : {u"ffmpeg"_s, u"ffprobe"_s})
        QVERIFY(QFile::link(QStandardPaths::findExecutable(tool), toolFolder() + u'/' + tool));
    QVERIFY(writeStandInWhisper(toolFolder()));
    // The children get the application's environment, so the stand-in's record file is named in it.
    qputenv("STAND_IN_ARGUMENTS", m_scratch.filePath(u"whisper-arguments.json"_s).toUtf8());

    QVERIFY(makeClip(sourceFile(Source::landscape), 320, 240, 2));
    QVERIFY(makeClip(sourceFile(Source::portrait), 270, 480, 2));
    const QStringList quiet{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s};
    const ToolRunResult stereo = runTool(u"ffmpeg"_s, QStringList(quiet) << u"-i"_s << sourceFile(Source::landscape)
                                                          << u"-c:v"_s << u"copy"_s << u"-ac"_s << u"2"_s
                                                          << u"file:"_s + sourceFile(Source::stereo));
    QCOMPARE(stereo.exitCode, 0);
    QCOMPARE(probe(sourceFile(Source::stereo)).media.audioChannels, 2);
    const ToolRunResult audio = runTool(u"ffmpeg"_s, QStringList(quiet) << u"-f"_s << u"lavfi"_s << u"-i"_s
                                                         << u"sine=duration=2"_s << u"-c:a"_s << u"libmp3lame"_s
                                                         << u"file:"_s + sourceFile(Source::audio));
    QCOMPARE(audio.exitCode, 0);

    m_subtitles = m_scratch.filePath(u"captions.srt"_s);
    QFile subtitles(m_subtitles);
    QVERIFY(subtitles.open(QIODevice::WriteOnly));
    subtitles.write("1\n00:00:00,000 --> 00:00:01,500\nHello from the pipeline\n\n"
                    "2\n00:00:01,500 --> 00:00:02,000\nBye\n");
}

QString TestTemplateRuns::sourceFile(Source source) const
{
    switch (source) {
    case Source::landscape:
        return m_scratch.filePath(u"landscape clip.mp4"_s);
    case Source::portrait:
        return m_scratch.filePath(u"portrait clip.mp4"_s);
    case Source::stereo:
        return m_scratch.filePath(u"stereo clip.mp4"_s);
    case Source::audio:
        return m_scratch.filePath(u"tone.mp3"_s);
    }
    return {};
}

void TestTemplateRuns::templateRuns_data()
{
    QTest::addColumn<Run>("run");

    const Media landscapeVideo{u"h264"_s, QSize(320, 240), u"aac"_s, 1, 2.0, {}};
    const auto add = [](const char *tag, const Run &run) { QTest::newRow(tag) << run; };

    add("Get Metadata",
        {.templateName = u"Get Metadata"_s,
         .outputKey = QString(),
         .results = object(R"({"cs_width": 320, "cs_height": 240, "cs_shadow_file": "<source>"})")});
    add("Normalize Audio",
        {.templateName = u"Normalize Audio"_s, .media = landscapeVideo});
    add("Remove Audio",
        {.templateName = u"Remove Audio"_s, .media = {u"h264"_s, QSize(320, 240), {}, 0, 2.0, {}}});
    add("Convert to Mono",
        {.templateName = u"Convert to Mono"_s, .source = Source::stereo, .media = landscapeVideo});
    add("Convert to H.264",
        {.templateName = u"Convert to H.264"_s, .media = landscapeVideo});
    add("Resize to 720p",
        {.templateName = u"Resize to 720p"_s,
         .source = Source::portrait,
         // 270 x 480 scaled to 720 high is 405 wide, which the encoder refuses: the width is made even.
         .media = {u"h264"_s, QSize(406, 720), u"aac"_s, 1, 2.0, {}}});
    add("Convert to GIF",
        {.templateName = u"Convert to GIF"_s, .media = {u"gif"_s, QSize(480, 360), {}, 0, 2.0, {}}});
    add("Reverse Video",
        {.templateName = u"Reverse Video"_s, .media = landscapeVideo});
    add("Extract Thumbnail",
        {.templateName = u"Extract Thumbnail"_s,
         .outputKey = u"cs_thumb_path"_s,
         .media = {u"mjpeg"_s, QSize(320, 240), {}, 0, 0, {}},
         .results = object(R"({"cs_thumb_path": "<shadow>/<input>_thumb.jpg", "cs_shadow_file": "<source>"})")});
    add("Top and Tail, exact",
        {.templateName = u"Top and Tail"_s,
         .properties = object(R"({"cs_start": "00:00:00.500", "cs_end": "00:00:01.500"})"),
         .media = {u"h264"_s, QSize(320, 240), u"aac"_s, 1, 1.0, {}}});
    add("Top and Tail, copied from the start",
        {.templateName = u"Top and Tail"_s,
         .properties = object(R"({"cs_start": "", "cs_end": "00:00:01.000", "exact_trim": "false"})"),
         .media = {u"h264"_s, QSize(320, 240), u"aac"_s, 1, 1.0, {}}});
    // The end flag and the end point are both empty: they leave no word behind, not even an empty one.
    add("Top and Tail, to the end",
        {.templateName = u"Top and Tail"_s,
         .properties = object(R"({"cs_start": "00:00:01.000", "cs_end": ""})"),
         .media = {u"h264"_s, QSize(320, 240), u"aac"_s, 1, 1.0, {}}});
    add("Set MP3 Metadata",
        {.templateName = u"Set MP3 Metadata"_s,
         .source = Source::audio,
         .properties = object(R"({"cs_artist": "AC/DC \"Live\" $HOME", "cs_album": "Back in `Black`", "cs_track": "It's 5:30"})"),
         .media = {{}, QSize(), u"mp3"_s, 1, 2.0,
                   object(R"({"artist": "AC/DC \"Live\" $HOME", "album": "Back in `Black`", "title": "It's 5:30"})")}});
    add("Burn-in Captions",
        {.templateName = u"Burn-in Captions"_s,
         .properties = object(R"({"cs_transcript_srt": "<srt>", "is_clip_top": "true", "cs_height": "240"})"),
         .media = landscapeVideo});
    add("Generate Short Form Output",
        {.templateName = u"Generate Short Form Output"_s,
         .properties = object(R"({"cs_transcript_srt": "<srt>", "cs_autocrop_filter": "crop=134:240:93:0",
                                  "cs_width": "320", "cs_height": "240", "cs_duration_sec": "2"})"),
         .media = {u"h264"_s, QSize(134, 240), u"aac"_s, 1, 2.0, {}}});
    add("Publish to Folder",
        {.templateName = u"Publish to Folder"_s,
         .outputKey = u"cs_final_path"_s,
         .copiesInput = true,
         .results = object(R"({"cs_final_path": "<publish>/Season One/Director's Cut: Take 2_final.mp4",
                                "cs_shadow_file": "<source>"})")});
    add("Publish as MP3",
        {.templateName = u"Publish as MP3"_s,
         .outputKey = u"cs_final_audio_path"_s,
         .media = {{}, QSize(), u"mp3"_s, 1, 2.0, {}},
         .results = object(R"({"cs_final_audio_path": "<publish>/Season One/Director's Cut: Take 2_audio.mp3"})")});
    add("Transcribe",
        {.templateName = u"Transcribe"_s,
         .outputKey = u"cs_transcript_srt"_s,
         .text = "stand-in srt",
         .results = object(R"({"cs_transcript_srt": "<shadow>/<input>.srt", "cs_transcript_txt": "<shadow>/<input>.txt"})")});
    add("Upscale Video",
        {.templateName = u"Upscale Video"_s,
         .properties = object(R"({"width": "640", "height": "480"})"),
         .media = {u"h264"_s, QSize(640, 480), u"aac"_s, 1, 2.0, {}}});
}

void TestTemplateRuns::templateRuns()
{
    QFETCH(Run, run);

    const QString input = sourceFile(run.source);
    Scene scene(input, toolFolder());
    QJsonObject properties = run.properties;
    if (properties.contains(u"cs_transcript_srt"_s))
        properties.insert(u"cs_transcript_srt"_s, m_subtitles);
    const std::shared_ptr<JobTask> task = scene.add(run.templateName, properties);
    QVERIFY(task);

    execute(scene, task);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(task->property<QString>(u"cs_input_file"_s), input);

    const QJsonObject stored = QJsonDocument::fromJson(task->propertiesJSON().toUtf8()).object();
    for (auto result = run.results.begin(); result != run.results.end(); ++result) {
        QJsonValue expected = result.value();
        if (expected.isString()) {
            expected = expected.toString()
                           .replace(u"<source>"_s, input)
                           .replace(u"<input>"_s, QFileInfo(input).completeBaseName())
                           .replace(u"<shadow>"_s, scene.shadow)
                           .replace(u"<publish>"_s, scene.publish);
        }
        QCOMPARE(stored.value(result.key()), expected);
    }
    if (run.outputKey.isEmpty())
        return;

    const QString output = task->property<QString>(run.outputKey).value_or(QString());
    QVERIFY2(QFileInfo(output).isFile(), qPrintable(run.outputKey + u" names no file: "_s + output));
    if (run.copiesInput) {
        QCOMPARE(contents(output), contents(input));
        return;
    }
    QVERIFY(output != input);
    if (!run.text.isEmpty()) {
        QCOMPARE(contents(output), run.text);
        return;
    }
    const Probe found = probe(output);
    QVERIFY2(found.readable, qPrintable(output));
    QCOMPARE(found.media.videoCodec, run.media.videoCodec);
    if (run.media.size.isValid())
        QCOMPARE(found.media.size, run.media.size);
    QCOMPARE(found.media.audioCodec, run.media.audioCodec);
    if (run.media.audioChannels != 0)
        QCOMPARE(found.media.audioChannels, run.media.audioChannels);
    if (run.media.seconds != 0)
        QVERIFY2(std::abs(found.media.seconds - run.media.seconds) < 0.3, qPrintable(QString::number(found.media.seconds)));
    for (auto tag = run.media.tags.begin(); tag != run.media.tags.end(); ++tag)
        QCOMPARE(found.media.tags.value(tag.key()), tag.value());
}

void TestTemplateRuns::execute(Scene &scene, const std::shared_ptr<JobTask> &task)
{
    ConsoleLogger::shared().clear();
    TaskRunner::run(task, scene.fixture.appState(), scene.settings);
    // The completion ends before the queue lets the command go; only then may the scene go too.
    QTRY_VERIFY_WITH_TIMEOUT(task->status() == JobTaskStatus::Completed || task->status() == JobTaskStatus::Error,
                             120000);
    QTRY_VERIFY(!BatchQueueManager::shared().currentCommand());
    QVERIFY2(task->status() == JobTaskStatus::Completed,
             qPrintable(task->property<QString>(u"error"_s).value_or(QString()) + u'\n'
                        + ConsoleLogger::shared().logMessages().right(3000)));
    QCOMPARE(task->property<QString>(u"error"_s), std::nullopt);
}

// A thumbnail's "jpg" output extension must not become the next task's: its video would go into a ".jpg"
// file, which ffmpeg refuses to write as video.
void TestTemplateRuns::outputExtensionStaysWithItsTask()
{
    Scene scene(sourceFile(Source::landscape), toolFolder());
    const std::shared_ptr<JobTask> thumbnail = scene.add(u"Extract Thumbnail"_s);
    const std::shared_ptr<JobTask> transcode = scene.add(u"Convert to H.264"_s);
    QVERIFY(thumbnail && transcode);

    execute(scene, thumbnail);
    execute(scene, transcode);
    if (QTest::currentTestFailed())
        return;

    const QString output = transcode->property<QString>(u"cs_shadow_file"_s).value_or(QString());
    QVERIFY2(output.endsWith(u".mp4"_s), qPrintable(output));
    QCOMPARE(probe(output).media.videoCodec, u"h264"_s);
    QCOMPARE(transcode->property<QString>(u"cs_input_file"_s), sourceFile(Source::landscape));
}

// A task's process group ends with the task, but the browser that "Listen to YouTube Music" opens belongs to
// the user: a stand-in xdg-open starts a "browser" that notes a request to terminate, and exits.
void TestTemplateRuns::browserOutlivesTheListeningTask()
{
    const QString opened = m_scratch.filePath(u"opened.txt"_s);
    const QString browserPid = m_scratch.filePath(u"browser.pid"_s);
    const QString terminated = m_scratch.filePath(u"browser-terminated"_s);
    QFile xdgOpen(toolFolder() + u"/xdg-open"_s);
    QVERIFY(xdgOpen.open(QIODevice::WriteOnly));
    xdgOpen.write(u"#!/bin/bash\n"
                  "printf '%s' \"$1\" >'%1'\n"
                  "(trap 'touch \"%3\"; exit' TERM; sleep 60 & wait) >/dev/null 2>&1 &\n"
                  "echo $! >'%2'\n"_s.arg(opened, browserPid, terminated)
                      .toUtf8());
    xdgOpen.close();
    QVERIFY(xdgOpen.setPermissions(xdgOpen.permissions() | QFileDevice::ExeOwner));
    const auto removeStandIn = qScopeGuard([&xdgOpen] { xdgOpen.remove(); });

    Scene scene(sourceFile(Source::landscape), toolFolder());
    const std::shared_ptr<JobTask> listen = scene.add(u"Listen to YouTube Music"_s);
    QVERIFY(listen);
    execute(scene, listen);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(!ProcessGroupReaper::shared().isEnding());

    // The address comes from the task before it, as a download's would.
    QCOMPARE(contents(opened), QUrl::fromLocalFile(sourceFile(Source::landscape)).toString().toUtf8());
    const pid_t browser = contents(browserPid).trimmed().toInt();
    QVERIFY(browser > 0);
    const pid_t browserGroup = ::getpgid(browser);
    QVERIFY2(browserGroup > 0, "the browser ended with the task");
    const auto endBrowser = qScopeGuard([browserGroup] { ::kill(-browserGroup, SIGKILL); });
    QVERIFY2(!QFileInfo::exists(terminated), "the browser was asked to terminate with the task");
    QVERIFY(!ProcessGroups::members(browserGroup).isEmpty());
}

QTEST_MAIN(TestTemplateRuns)
#include "tst_templateruns.moc"
