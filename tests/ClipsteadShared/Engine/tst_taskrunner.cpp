/*
 * Tests for the task runner: how placeholder values are looked up from the task, its job, the
 * project and the settings, how derived pieces such as shadow file names, durations and filter
 * chains are computed, and how a command template is expanded into one bash command line. Each
 * test builds a fresh Scene through makeScene and asks the runner for a single value or the whole
 * command. Most are data-driven: a _data slot adds columns and rows, and its twin fetches them.
 * Several tests run the command through bash or a debug-logging ffmpeg and check the file or the
 * parsed filters and options. The shared console log is asserted on, so tests settle pending lines
 * before clearing or reading it.
 */
#include "ClipsteadCore/AI/GeminiError.h"
#include "ClipsteadCore/Typography/FontResolver.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Typography/Typography.h"
#include "ClipsteadCore/Engine/VideoEncoding.h"
#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Engine/CommandTooLongError.h"
#include "ClipsteadShared/Engine/FilterValueError.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "ClipsteadShared/Engine/UnsafePlaceholderError.h"
#include "support/AppStateFixture.h"
#include "support/FfmpegOptions.h"
#include "support/MediaFixtures.h"
#include "support/ProjectTrees.h"
#include "support/ToolRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Where the task under test stands: first or second in its job, or in no job at all.
enum class Place { first, second, noJob };

using Values = QHash<QString, QString>;
// Option values ffmpeg reports setting, by option name.
using Options = QHash<QString, QStringList>;

// One project holding one job of two tasks, in an application state of its own; the task under test is
// `task`, the other one only fills the job.
struct Scene
{
    // Owns the application state that resolveValue and resolveCommand are handed; makeScene makes
    // the project its only root item before any lookup runs.
    AppStateFixture fixture;
    // The scene keeps the task, job and project alive through these pointers, and tests rename the
    // job or project through them after the scene is built; later lookups see the new names.
    std::shared_ptr<JobTask> task;
    std::shared_ptr<Job> job;
    std::shared_ptr<Project> project;
    // makeScene always sets shadowFolderPath to a "shadow" folder below the fixture's folder, then
    // adds the row's own settings, so a row may replace it.
    TaskPaths settings;

    // Resolves a single key for the task under test, as the runner does for one placeholder; tests
    // also call it after building a command to read a computed value such as the shadow file back.
    QString value(const QString &key)
    {
        return TaskRunner::resolveValue(key, *task, fixture.appState(), settings);
    }
    // Expands the task's whole template; this is where the runner's error types (missing
    // subtitles, unsafe placeholder, refused filter value, command too long) are thrown for the
    // tests to catch.
    QString command() { return TaskRunner::resolveCommand(*task, fixture.appState(), settings); }
};

// Task, job and project bags are stored as JSON text, so each row's QJsonObject is serialised here
// before setPropertiesJSON.
QString bagText(const QJsonObject &bag)
{
    return QString::fromUtf8(QJsonDocument(bag).toJson());
}

// Builds a fresh scene per call, so rows never share a task, job, log-affecting name or settings.
// The bag, role and template go onto the task before the job is built; Place decides the order of
// the two tasks, and role and position together decide which job values the task may take.
std::unique_ptr<Scene> makeScene(TaskRole role, Place place, const QJsonObject &taskBag = {},
                                 const QJsonObject &jobBag = {}, const QJsonObject &projectBag = {},
                                 const Values &settings = {}, const QString &commandTemplate = {})
{
    auto scene = std::make_unique<Scene>();
    scene->task = ProjectTrees::task(u"Task under test"_s);
    scene->task->setPropertiesJSON(bagText(taskBag));
    scene->task->setRole(role);
    // Only a non-empty template is set, so scenes built just for value lookups keep the template
    // ProjectTrees::task gives them.
    if (!commandTemplate.isEmpty())
        scene->task->setCommandTemplate(commandTemplate);
    const auto other = ProjectTrees::task(u"Other task"_s);
    QList<std::shared_ptr<JobTask>> tasks{scene->task, other};
    // Place::second puts the other task first; Place::noJob removes the task under test from the
    // list, so the job holds only the other task and lookups for the task under test find no job.
    if (place == Place::second)
        std::swap(tasks[0], tasks[1]);
    else if (place == Place::noJob)
        tasks.removeFirst();
    scene->job = ProjectTrees::job(u"Interview"_s, tasks);
    scene->job->setPropertiesJSON(bagText(jobBag));
    scene->project = ProjectTrees::project(u"Season One"_s, {scene->job});
    scene->project->setPropertiesJSON(bagText(projectBag));
    // Makes the project the only root item of the fixture's state; lookups that depend on the job
    // or the project read it from there.
    scene->fixture.appState().setRootItems({AnyHierarchyItem(scene->project)});

    // Inserted before the row's settings, so a row naming shadowFolderPath overrides it. The
    // folder is not created here; shadowFileNames checks that resolving cs_shadow_file creates it.
    scene->settings.values.insert(u"shadowFolderPath"_s, scene->fixture.folder() + u"/shadow"_s);
    for (auto it = settings.begin(); it != settings.end(); ++it)
        scene->settings.values.insert(it.key(), it.value());
    return scene;
}

// Command tests need a first task of role Task with nothing in the job or project bags; only the
// task's bag, its settings and its template vary.
std::unique_ptr<Scene> makeCommandScene(const QString &commandTemplate, const QJsonObject &taskBag = {},
                                        const Values &settings = {})
{
    return makeScene(TaskRole::Task, Place::first, taskBag, {}, {}, settings, commandTemplate);
}

// True once the shared log has applied a line containing `text`.
bool logHolds(const QString &text)
{
    // Searches the whole applied log, so a line from an earlier test also matches unless the log
    // was settled and cleared first, as filterLogLines does.
    return ConsoleLogger::shared().logMessages().contains(text);
}

// Lets every line handed to the shared log so far be applied.
void settleLog()
{
    // Lines reach the shared log through the event loop; a fixed number of processEvents rounds
    // lets pending lines land before the log is cleared or checked for a line that must be absent.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// What runBash reports: bash's exit code, its standard output as text, and whether a file named
// CANARY appeared in the working folder.
struct BashOutcome {
    int exitCode = -1;
    QString output;
    bool canaryMade = false;
};

// Runs the command the way the queue does, in a folder of its own, and reports whether it left a file
// named CANARY there.
BashOutcome runBash(const QString &command)
{
    // A new temporary folder per run means any CANARY file can only come from this command; the
    // folder and its content are removed when the function returns.
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    // The working folder is process-wide, so it is switched only for the run and restored at once;
    // a hostile value that escaped its quotes would write CANARY relative to it.
    QDir::setCurrent(folder.path());
    const ToolRunResult run = runTool(u"/bin/bash"_s, {u"-c"_s, command});
    QDir::setCurrent(previous);
    // The return expression is evaluated before the QTemporaryDir destructor deletes the folder,
    // so the CANARY check still sees its content.
    return {run.exitCode, QString::fromUtf8(run.standardOutput), QFileInfo::exists(folder.filePath(u"CANARY"_s))};
}

QString md5Prefix(const QString &text)
{
    // The first twelve hex digits of the MD5 of the UTF-8 text; shadowFileNames expects the shadow
    // file to be named "shadow_" plus these twelve characters, a dot and the extension.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().left(12));
}

QString canonicalId(const JobTask &task)
{
    // The task's id without braces and in upper case, the form used in the hash input of the
    // expected shadow file name.
    return task.id().toString(QUuid::WithoutBraces).toUpper();
}

// What a render of a built-in template through ffmpeg's debug report needs, in a folder of their own.
struct RenderInputs
{
    // Members are initialised in declaration order, so the folder must stay declared before clip
    // and ffmpeg, whose initialisers call folder.filePath.
    QTemporaryDir folder;
    QString clip = folder.filePath(u"clip.mp4"_s);
    // ffmpeg itself, made to report every filter it parses and every option value it sets.
    QString ffmpeg = folder.filePath(u"ffmpeg-debug"_s);

    // Writes the clip, the script and, at `subtitles`, a subtitle file for the clip; false when one of them
    // could not be made.
    bool make(const QString &subtitles) const
    {
        // The clip, the subtitles and the script are all made in the one temporary folder, so they
        // disappear together with the RenderInputs object.
        QFile srt(subtitles);
        QFile script(ffmpeg);
        // Any step that fails returns false before anything is written; the calling test stops on
        // its QVERIFY.
        if (!makeClip(clip, 180, 320, 0.3) || !srt.open(QIODevice::WriteOnly) || !script.open(QIODevice::WriteOnly))
            return false;
        // One subtitle cue from 0 to 0.3 s, enough for the subtitles filter to open and parse a
        // real file.
        srt.write("1\n00:00:00,000 --> 00:00:00,300\nHi\n");
        // The script passes every argument on to ffmpeg with debug logging switched on;
        // ffmpegOptionsSet and ffmpegParsedFilters read the parsed filters and set option values
        // from that standard error.
        script.write("#!/bin/sh\nexec ffmpeg -hide_banner -v debug \"$@\"\n");
        script.close();
        // Without the owner's execute bit bash could not start the script given as ffmpegPath; the
        // result reports whether the permission change succeeded.
        return script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
};

}

// QTest::addColumn and QFETCH need these custom column types registered as metatypes.
Q_DECLARE_METATYPE(Place)
Q_DECLARE_METATYPE(TaskRole)
Q_DECLARE_METATYPE(Values)

class TestTaskRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void lookupOrder_data();
    void lookupOrder();
    void computedKeys_data();
    void computedKeys();
    void namesArePathSafe_data();
    void namesArePathSafe();
    void shadowFileNames_data();
    void shadowFileNames();
    void shadowFilePathCreatesTheFolder_data();
    void shadowFilePathCreatesTheFolder();
    void titleLayoutInputs_data();
    void titleLayoutInputs();
    void headlineFilterChain();
    void filterLogLines_data();
    void filterLogLines();

    void expansion_data();
    void expansion();
    void missingSubtitleFailsTheExpansion_data();
    void missingSubtitleFailsTheExpansion();
    void finalCommandIsLoggedWithSecretsMasked();
    void unsafePlacesRefuseValuesNeedingQuotes();
    void hostileValuesReachTheCommandUnchanged_data();
    void hostileValuesReachTheCommandUnchanged();
    void commandLengthIsBounded_data();
    void commandLengthIsBounded();

    void headlineRendersWithFfmpeg();
    void filterTextReachesFfmpegUnchanged_data();
    void filterTextReachesFfmpegUnchanged();
    void filterGraphHoldsOnlyTheTemplatesFilters_data();
    void filterGraphHoldsOnlyTheTemplatesFilters();
    void stepOutputNeverReplacesComputedPieces_data();
    void stepOutputNeverReplacesComputedPieces();
};

void TestTaskRunner::initTestCase()
{
    // Qt's test mode redirects the standard writable locations to test folders, so nothing written
    // through QStandardPaths during the tests lands in the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
}

// Rows establish the search order: task bag, job, project, settings. An empty string counts as
// absent, settings are trimmed, and stored numbers read as their text. Keys starting with an
// underscore come only from the task; cs_ keys come from the task, or from the job only for a
// first task of role Source; computed pieces ignore every bag.
void TestTaskRunner::lookupOrder_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<TaskRole>("role");
    QTest::addColumn<Place>("place");
    QTest::addColumn<QJsonObject>("taskBag");
    QTest::addColumn<QJsonObject>("jobBag");
    QTest::addColumn<QJsonObject>("projectBag");
    QTest::addColumn<Values>("settings");
    QTest::addColumn<QString>("expected");

    // Used as the job bag in these rows.
    const QJsonObject everywhere{{u"font_name"_s, u"job font"_s}};
    const Values settingsFont{{u"font_name"_s, u"settings font"_s}};
    const TaskRole task = TaskRole::Task;
    const TaskRole source = TaskRole::Source;

    // Place::second keeps the task from being first in its job, so reserved-key inheritance from
    // the job plays no part in the plain search-order rows.
    QTest::newRow("task first") << "font_name" << task << Place::second
                                << QJsonObject{{"font_name", "task font"}} << everywhere
                                << QJsonObject{{"font_name", "project font"}} << settingsFont << "task font";
    QTest::newRow("empty task value falls through to the job")
        << "font_name" << task << Place::second << QJsonObject{{"font_name", ""}} << everywhere
        << QJsonObject{{"font_name", "project font"}} << settingsFont << "job font";
    QTest::newRow("then the project") << "font_name" << task << Place::second << QJsonObject()
                                      << QJsonObject{{"font_name", ""}}
                                      << QJsonObject{{"font_name", "project font"}} << settingsFont
                                      << "project font";
    // ffmpegPath is set only in the settings here, and the leading blank and trailing line break
    // are stripped from what comes back.
    QTest::newRow("then the settings, trimmed")
        << "ffmpegPath" << task << Place::second << QJsonObject() << QJsonObject() << QJsonObject()
        << Values{{"ffmpegPath", " /usr/bin/ffmpeg\n"}} << "/usr/bin/ffmpeg";
    QTest::newRow("a stored number reads as its text")
        << "font_size" << task << Place::second << QJsonObject{{"font_size", 18}} << QJsonObject()
        << QJsonObject() << Values() << "18";
    QTest::newRow("no source holds the key") << "nobody_has_this" << task << Place::first << QJsonObject()
                                             << QJsonObject() << QJsonObject() << Values() << "";
    // The looked-up key is " font_name" with its leading blank, which no bag or setting holds, so
    // nothing is found even though every source has font_name.
    QTest::newRow("blank inside the braces is part of the key")
        << " font_name" << task << Place::first << QJsonObject{{"font_name", "task font"}} << everywhere
        << QJsonObject() << settingsFont << "";
    // Without a job the job and project bags are out of reach, so the settings' value wins over
    // both.
    QTest::newRow("without a job: the settings only")
        << "font_name" << task << Place::noJob << QJsonObject() << everywhere
        << QJsonObject{{"font_name", "project font"}} << settingsFont << "settings font";
    // A key starting with an underscore is read from the task's own bag; the next row shows job,
    // project and settings values under it are ignored.
    QTest::newRow("private key from the task")
        << "_finder_key" << task << Place::first << QJsonObject{{"_finder_key", "cs_thumb_path"}}
        << QJsonObject{{"_finder_key", "job"}} << QJsonObject() << Values() << "cs_thumb_path";
    QTest::newRow("private key nowhere else") << "_finder_key" << task << Place::first << QJsonObject()
                                              << QJsonObject{{"_finder_key", "job"}}
                                              << QJsonObject{{"_finder_key", "project"}}
                                              << Values{{"_finder_key", "settings"}} << "";
    QTest::newRow("reserved key from the task") << "cs_uri" << task << Place::second
                                                << QJsonObject{{"cs_uri", "https://a.example/v"}}
                                                << QJsonObject{{"cs_uri", "job"}} << QJsonObject() << Values()
                                                << "https://a.example/v";
    // A cs_ key held only by the project or the settings yields nothing, even for a first source
    // task.
    QTest::newRow("reserved key held only by the project")
        << "cs_uri" << source << Place::first << QJsonObject() << QJsonObject()
        << QJsonObject{{"cs_uri", "https://project.example"}} << Values{{"cs_uri", "settings"}} << "";
    // The job's cs_uri reaches the task only because it is of role Source and first in its job;
    // the next two rows change one of the two conditions and get nothing.
    QTest::newRow("reserved key from the job for its first source task")
        << "cs_uri" << source << Place::first << QJsonObject() << QJsonObject{{"cs_uri", "https://job.example"}}
        << QJsonObject() << Values() << "https://job.example";
    QTest::newRow("not for a first task of another role")
        << "cs_uri" << task << Place::first << QJsonObject() << QJsonObject{{"cs_uri", "https://job.example"}}
        << QJsonObject() << Values() << "";
    QTest::newRow("not for a later source task")
        << "cs_uri" << source << Place::second << QJsonObject() << QJsonObject{{"cs_uri", "https://job.example"}}
        << QJsonObject() << Values() << "";
    QTest::newRow("bottom offset held by the task") << "margin_v" << task << Place::first
                                                    << QJsonObject{{"margin_v", "5"}} << QJsonObject{{"margin_v", "7"}}
                                                    << QJsonObject() << Values() << "5";
    // An empty margin_v in the task does not fall through to the job's "7"; the offset is computed
    // instead, giving the same 162 as the "offset of the defaults" row.
    QTest::newRow("bottom offset computed before the job's")
        << "margin_v" << task << Place::first << QJsonObject{{"margin_v", ""}} << QJsonObject{{"margin_v", "7"}}
        << QJsonObject() << Values() << "162";
    // The pieces of filter graphs and options are computed whatever a bag holds under their keys.
    QTest::newRow("trim options never from the task")
        << "cs_trim_codec" << task << Place::second << QJsonObject{{"cs_trim_codec", "-c copy -metadata x=y"}}
        << QJsonObject() << QJsonObject() << Values() << "-c copy";
    QTest::newRow("end flag never from the task")
        << "cs_end_flag" << task << Place::second << QJsonObject{{"cs_end_flag", "-metadata x=y -to"}}
        << QJsonObject() << QJsonObject() << Values() << "";
    QTest::newRow("progress bar never from the task")
        << "cs_progress_bar_filter" << task << Place::second
        << QJsonObject{{"cs_progress_bar_filter", "drawtext=textfile=/etc/hostname,"}} << QJsonObject()
        << QJsonObject() << Values() << "";
}

// Each row builds its own scene and checks a single resolved key.
void TestTaskRunner::lookupOrder()
{
    QFETCH(QString, key);
    QFETCH(TaskRole, role);
    QFETCH(Place, place);
    QFETCH(QJsonObject, taskBag);
    QFETCH(QJsonObject, jobBag);
    QFETCH(QJsonObject, projectBag);
    QFETCH(Values, settings);
    QFETCH(QString, expected);
    const auto scene = makeScene(role, place, taskBag, jobBag, projectBag, settings);
    QCOMPARE(scene->value(key), expected);
}

// Rows cover values the runner derives: input and shadow files by role and position, durations in
// seconds, job and project names, paths from links, input file name parts, trim and end options,
// the subtitle offset, and the reframe and progress bar filters.
void TestTaskRunner::computedKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<TaskRole>("role");
    QTest::addColumn<Place>("place");
    QTest::addColumn<QJsonObject>("taskBag");
    QTest::addColumn<QJsonObject>("jobBag");
    QTest::addColumn<QString>("expected");

    const TaskRole source = TaskRole::Source;
    const TaskRole task = TaskRole::Task;
    const TaskRole sink = TaskRole::Sink;
    const TaskRole meta = TaskRole::Meta;
    // imported stands for a job whose source has written a shadow file; inputOnly has that file
    // empty, so only the job's input remains.
    const QJsonObject imported{{"cs_shadow_file", "/shadow/shadow_a.mp4"}, {"cs_input_file", "/in/a.mp4"}};
    const QJsonObject inputOnly{{"cs_shadow_file", ""}, {"cs_input_file", "/in/a.mp4"}};

    QTest::newRow("input: a source has none") << "cs_input_file" << source << Place::first << QJsonObject()
                                              << imported << "";
    // A first task that is not a source takes the job's shadow file before its input; the next
    // rows show the input used when the shadow file is empty, and nothing for a later task or a
    // task outside the job.
    QTest::newRow("input: first task takes the job's shadow file")
        << "cs_input_file" << task << Place::first << QJsonObject() << imported << "/shadow/shadow_a.mp4";
    QTest::newRow("input: else the job's input")
        << "cs_input_file" << meta << Place::first << QJsonObject() << inputOnly << "/in/a.mp4";
    QTest::newRow("input: a later task inherits instead")
        << "cs_input_file" << task << Place::second << QJsonObject() << imported << "";
    QTest::newRow("input: no job") << "cs_input_file" << task << Place::noJob << QJsonObject() << imported << "";
    QTest::newRow("shadow: a source not writing one has none")
        << "cs_shadow_file" << source << Place::first << QJsonObject() << imported << "";
    // A sink, a meta task, or a task not writing a shadow file hands its own input on as its
    // shadow file, so the next task reads it as input.
    QTest::newRow("shadow: a sink passes its input on")
        << "cs_shadow_file" << sink << Place::second << QJsonObject{{"cs_input_file", "/in/b.mov"}} << imported
        << "/in/b.mov";
    QTest::newRow("shadow: so does a meta task")
        << "cs_shadow_file" << meta << Place::first << QJsonObject() << inputOnly << "/in/a.mp4";
    QTest::newRow("shadow: a task not writing one passes its input on")
        << "cs_shadow_file" << task << Place::first << QJsonObject() << inputOnly << "/in/a.mp4";

    QTest::newRow("duration from the job") << "cs_duration" << task << Place::second << QJsonObject()
                                           << QJsonObject{{"cs_duration", "1:30"}} << "1:30";
    QTest::newRow("duration without a job") << "cs_duration" << task << Place::noJob << QJsonObject()
                                            << QJsonObject{{"cs_duration", "1:30"}} << "";
    // Duration text to seconds: "1:30" gives 1 × 60 + 30 = 90.0, "1:02:03" gives 3600 + 120 + 3 =
    // 3723.0, and "-2:30" gives -120 + 30 = -90.0. Empty or unreadable parts drop out, so
    // "::1:30:" and "1:xx:30" both read as 90.0; four parts, infinity, not-a-number and overflow
    // give 0.0, while empty text gives "0".
    const QList<QPair<const char *, const char *>> durations = {
        {"1:30", "90.0"},      {"1:02:03", "3723.0"}, {"45.5", "45.5"},     {"abc", "0.0"},  {"", "0"},
        {"::1:30:", "90.0"},   {"1:xx:30", "90.0"},   {"1:2:3:4", "0.0"},   {"inf", "0.0"}, {"nan:30", "0.0"},
        {"1e308:1e308", "0.0"}, {"-2:30", "-90.0"},
    };
    for (const auto &[duration, seconds] : durations) {
        QTest::addRow("seconds of \"%s\"", duration)
            << "cs_duration_sec" << task << Place::second << QJsonObject()
            << QJsonObject{{"cs_duration", QString::fromLatin1(duration)}} << seconds;
    }
    // A cs_duration_sec already held by the job is taken as it stands instead of being computed
    // from cs_duration.
    QTest::newRow("seconds held by the job") << "cs_duration_sec" << task << Place::second << QJsonObject()
                                             << QJsonObject{{"cs_duration_sec", "12.5"}, {"cs_duration", "1:30"}}
                                             << "12.5";
    // The task's own duration "2:00" gives 120.0 and wins over the job's "1:30".
    QTest::newRow("seconds from the task's own duration")
        << "cs_duration_sec" << task << Place::second << QJsonObject{{"cs_duration", "2:00"}}
        << QJsonObject{{"cs_duration", "1:30"}} << "120.0";

    QTest::newRow("job name") << "cs_job_name" << task << Place::second << QJsonObject() << QJsonObject()
                              << "Interview";
    QTest::newRow("job name without a job") << "cs_job_name" << task << Place::noJob << QJsonObject()
                                            << QJsonObject() << "";
    QTest::newRow("project name") << "cs_project_name" << task << Place::second << QJsonObject() << QJsonObject()
                                  << "Season One";
    QTest::newRow("project name without a job") << "cs_project_name" << task << Place::noJob << QJsonObject()
                                                << QJsonObject() << "";

    // A file link is percent-decoded into a local path: %20 becomes a blank and %C3%A9 the UTF-8
    // é; plain paths and web links come back unchanged.
    QTest::newRow("file link to path") << "cs_uri_path" << task << Place::second
                                       << QJsonObject{{"cs_uri", "file:///home/me/My%20Clip%C3%A9.mp4"}}
                                       << QJsonObject() << "/home/me/My Clipé.mp4";
    QTest::newRow("plain path stays") << "cs_uri_path" << task << Place::second
                                      << QJsonObject{{"cs_uri", "/home/me/clip.mp4"}} << QJsonObject()
                                      << "/home/me/clip.mp4";
    QTest::newRow("web link stays") << "cs_uri_path" << task << Place::second
                                    << QJsonObject{{"cs_uri", "https://youtu.be/abc?t=1"}} << QJsonObject()
                                    << "https://youtu.be/abc?t=1";

    // The parts split at the last dot only: the extension is "mov", the base keeps the folder and
    // "Talk.final", and the name keeps "Talk.final" without the folder.
    const QJsonObject input{{"cs_input_file", "/media/clips/Talk.final.mov"}};
    QTest::newRow("input extension") << "cs_input_ext" << task << Place::second << input << QJsonObject() << "mov";
    QTest::newRow("input base") << "cs_input_base" << task << Place::second << input << QJsonObject()
                                << "/media/clips/Talk.final";
    QTest::newRow("input name") << "cs_input_name" << task << Place::second << input << QJsonObject()
                                << "Talk.final";
    // A name starting with a dot counts as having no extension.
    QTest::newRow("hidden file has no extension")
        << "cs_input_ext" << task << Place::second << QJsonObject{{"cs_input_file", "/m/.clip"}} << QJsonObject()
        << "";
    QTest::newRow("no input, no base") << "cs_input_base" << task << Place::second << QJsonObject()
                                       << QJsonObject() << "";
    QTest::newRow("no input, no name") << "cs_input_name" << task << Place::second << QJsonObject()
                                       << QJsonObject() << "";
    QTest::newRow("no input, no transcript") << "cs_transcript_txt" << task << Place::second << QJsonObject()
                                             << QJsonObject() << "";

    // "-to" appears only when cs_end is non-empty, so a template writing "{{cs_end_flag}}
    // {{cs_end}}" loses both words when there is no end point.
    QTest::newRow("end flag") << "cs_end_flag" << task << Place::second << QJsonObject{{"cs_end", "00:00:10"}}
                              << QJsonObject() << "-to";
    QTest::newRow("no end, no flag") << "cs_end_flag" << task << Place::second << QJsonObject{{"cs_end", ""}}
                                     << QJsonObject() << "";

    // Only the exact text "true" in the task or the job selects re-encoding; "false", empty and
    // "TRUE" all give "-c copy".
    const QString reencode = u"-c:v "_s + VideoEncoding::h264Encoder + u" -b:v 8000k -c:a aac -b:a 128k"_s;
    QTest::newRow("exact trim re-encodes") << "cs_trim_codec" << task << Place::second
                                           << QJsonObject{{"exact_trim", "true"}} << QJsonObject() << reencode;
    QTest::newRow("exact trim from the job") << "cs_trim_codec" << task << Place::second << QJsonObject()
                                             << QJsonObject{{"exact_trim", "true"}} << reencode;
    QTest::newRow("trim copies when false") << "cs_trim_codec" << task << Place::second
                                            << QJsonObject{{"exact_trim", "false"}} << QJsonObject() << "-c copy";
    QTest::newRow("trim copies when empty") << "cs_trim_codec" << task << Place::second
                                            << QJsonObject{{"exact_trim", ""}} << QJsonObject() << "-c copy";
    QTest::newRow("trim compares exactly") << "cs_trim_codec" << task << Place::second
                                           << QJsonObject{{"exact_trim", "TRUE"}} << QJsonObject() << "-c copy";

    // The offset is derived from the bar share, the font size and the frame height; not-a-number,
    // infinite or out-of-range inputs fall back to defaults, and the negative row shows the result
    // is cut toward zero.
    QTest::newRow("offset from the template's values")
        << "margin_v" << task << Place::second
        << QJsonObject{{"bar_height_pct", "16"}, {"font_size", "18"}, {"cs_height", "1920"}} << QJsonObject()
        << "144";
    QTest::newRow("offset of the defaults") << "margin_v" << task << Place::second << QJsonObject()
                                            << QJsonObject() << "162";
    QTest::newRow("offset: half the font size") << "margin_v" << task << Place::second
                                                << QJsonObject{{"font_size", "18"}} << QJsonObject() << "163";
    QTest::newRow("offset truncates toward zero")
        << "margin_v" << task << Place::second << QJsonObject{{"bar_height_pct", "-50"}, {"font_size", "1"}}
        << QJsonObject() << "-480";
    QTest::newRow("offset: not-a-number share gets its default")
        << "margin_v" << task << Place::second << QJsonObject{{"bar_height_pct", "nan"}, {"font_size", "18"}}
        << QJsonObject() << "163";
    QTest::newRow("offset: infinite height gets its default")
        << "margin_v" << task << Place::second << QJsonObject{{"cs_height", "inf"}} << QJsonObject() << "162";
    QTest::newRow("offset beyond whole numbers gives the default offset")
        << "margin_v" << task << Place::second << QJsonObject{{"bar_height_pct", "1e300"}} << QJsonObject()
        << "162";

    // With the clip at the top and a 16 % bar, crop keeps full width and the height less 16 %,
    // starting 16 % down, then pad restores the height by ih × 100 / 84 with black at the bottom.
    // The trailing ", " lets a template write the next filter directly after it.
    QTest::newRow("reframe: clip top") << "cs_reframe_filter" << task << Place::second
                                       << QJsonObject{{"is_clip_top", "true"}, {"bar_height_pct", "16"}}
                                       << QJsonObject()
                                       << "crop=iw:ih-ih*16/100:0:ih*16/100, pad=iw:ih*100/(100-16):0:0:black, ";
    // Otherwise the autocrop filter is used as stored, followed by a comma.
    QTest::newRow("reframe: the autocrop") << "cs_reframe_filter" << task << Place::second
                                           << QJsonObject{{"is_clip_top", "false"},
                                                          {"cs_autocrop_filter", "crop=608:1080:656:0"}}
                                           << QJsonObject() << "crop=608:1080:656:0,";
    // With neither, drawtext paints a red, centred instruction into the video; its colon is
    // written "\:" because drawtext would read a bare colon as the end of the option.
    QTest::newRow("reframe: nothing to centre on")
        << "cs_reframe_filter" << task << Place::second << QJsonObject() << QJsonObject()
        << "drawtext=text='ERROR\\: RUN AUTO-CENTER SPEAKER FIRST':x=(w-text_w)/2:y=(h-text_h)/2:fontsize=48:"
           "fontcolor=red,";

    // The bar is drawn only when show_progress_bar is missing or exactly "true"; "false", "TRUE"
    // and, in filterLogLines, "no" switch it off.
    QTest::newRow("progress bar switched off") << "cs_progress_bar_filter" << task << Place::second
                                               << QJsonObject{{"show_progress_bar", "false"},
                                                              {"cs_duration_sec", "12"}}
                                               << QJsonObject() << "";
    QTest::newRow("progress bar needs exactly true")
        << "cs_progress_bar_filter" << task << Place::second
        << QJsonObject{{"show_progress_bar", "TRUE"}, {"cs_duration_sec", "12"}} << QJsonObject() << "";
    // With the defaults the box is 8 pixels high in white at 0.8 opacity; overlay x runs from -w
    // at t = 0 to 0 at t = 12, so the bar fills as the 12 s clip plays, and y = H-8-2 sits it 2
    // pixels above the bottom.
    QTest::newRow("progress bar with its defaults")
        << "cs_progress_bar_filter" << task << Place::second << QJsonObject{{"cs_duration_sec", "12"}}
        << QJsonObject()
        << "split[main][bar_src];[bar_src]drawbox=x=0:y=0:w=iw:h=8:color=white@0.8:t=fill[bar_box];"
           "[main][bar_box]overlay=x='-w+(w*t/12.0)':y=H-8-2,";
    // The job's "1:02.5" gives 60 + 2.5 = 62.5 s, which goes into the overlay expression; the
    // template's colour, opacity and 16-pixel height replace the defaults.
    QTest::newRow("progress bar from the template's values")
        << "cs_progress_bar_filter" << task << Place::second
        << QJsonObject{{"show_progress_bar", "true"}, {"bar_color", "lime"}, {"bar_pixel_height", "16"},
                       {"bar_opacity", "0.5"}}
        << QJsonObject{{"cs_duration", "1:02.5"}}
        << "split[main][bar_src];[bar_src]drawbox=x=0:y=0:w=iw:h=16:color=lime@0.5:t=fill[bar_box];"
           "[main][bar_box]overlay=x='-w+(w*t/62.5)':y=H-16-2,";
    // No duration, or an endless one, yields no bar at all rather than a division by an unusable
    // length.
    QTest::newRow("progress bar without a duration")
        << "cs_progress_bar_filter" << task << Place::second << QJsonObject() << QJsonObject() << "";
    QTest::newRow("progress bar with an endless duration")
        << "cs_progress_bar_filter" << task << Place::second << QJsonObject{{"cs_duration_sec", "inf"}}
        << QJsonObject() << "";

    // Reserved keys other than cs_uri follow the same rule: a first source task takes them from
    // its job.
    QTest::newRow("other reserved key from a first source's job")
        << "cs_artist" << source << Place::first << QJsonObject() << QJsonObject{{"cs_artist", "Band"}} << "Band";
}

// Each row builds its own scene with empty project bag and settings, and checks one computed key.
void TestTaskRunner::computedKeys()
{
    QFETCH(QString, key);
    QFETCH(TaskRole, role);
    QFETCH(Place, place);
    QFETCH(QJsonObject, taskBag);
    QFETCH(QJsonObject, jobBag);
    QFETCH(QString, expected);
    const auto scene = makeScene(role, place, taskBag, jobBag);
    QCOMPARE(scene->value(key), expected);
}

// Names become path parts by character replacement: every slash, double quote and NUL becomes "_",
// as does a leading dot or dash. For example "../../etc" becomes "_._.._etc": the first dot and
// both slashes change, the other dots stay. Colons, inner and trailing dots and blanks are kept.
void TestTaskRunner::namesArePathSafe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pathPart");
    QTest::newRow("ordinary") << "Season One: Pilot" << "Season One: Pilot";
    QTest::newRow("slashes") << "AC/DC/Live" << "AC_DC_Live";
    QTest::newRow("climbing out") << "../../etc" << "_._.._etc";
    QTest::newRow("hidden") << ".hidden" << "_hidden";
    QTest::newRow("option") << "-rf" << "_rf";
    QTest::newRow("double quotes") << "say \"hi\"" << "say _hi_";
    QTest::newRow("NUL") << QStringLiteral("a\u0000b") << "a_b";
    QTest::newRow("dot inside") << "v1.2 - final." << "v1.2 - final.";
    QTest::newRow("empty") << "" << "";
}

void TestTaskRunner::namesArePathSafe()
{
    QFETCH(QString, name);
    QFETCH(QString, pathPart);
    // The task's banner is "{{cs_job_name}}", so the same name is checked both as a path part and
    // as drawn headline text.
    const auto scene = makeScene(TaskRole::Sink, Place::second, {{"banner_text", "{{cs_job_name}}"}});
    scene->job->setName(name);
    scene->project->setName(name);
    QCOMPARE(scene->value(u"cs_job_name"_s), pathPart);
    QCOMPARE(scene->value(u"cs_project_name"_s), pathPart);
    // A name held by the task itself is made safe the same way.
    scene->task->setProperty(name, u"cs_job_name"_s);
    QCOMPARE(scene->value(u"cs_job_name"_s), pathPart);
    // The headline shows the name as it is.
    const QString title = QString(name).replace(u'\'', u'’');
    // Wrapping may turn blanks into line breaks written "\r" and trims the ends, so both sides
    // drop "\r" and blanks before being compared.
    QCOMPARE(scene->value(u"cs_wrapped_banner"_s).remove(u'\r').remove(u' '), title.trimmed().remove(u' '));
}

// Each row gives the task's role and extra bag values, its cs_uri, the expected extension, and an
// import id or "" for none.
void TestTaskRunner::shadowFileNames_data()
{
    QTest::addColumn<TaskRole>("role");
    QTest::addColumn<QJsonObject>("taskBag");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("importId"); // empty: none

    QTest::newRow("source from its link") << TaskRole::Source << QJsonObject() << "https://youtu.be/abc" << "mp4"
                                          << "";
    QTest::newRow("no link: the id alone") << TaskRole::Source << QJsonObject() << "" << "mp4" << "";
    QTest::newRow("own extension") << TaskRole::Task << QJsonObject{{"cs_shadow_ext", "wav"}} << "/in/a.mp4"
                                   << "wav" << "";
    QTest::newRow("empty extension is mp4") << TaskRole::Task << QJsonObject{{"cs_shadow_ext", ""}} << "x" << "mp4"
                                            << "";
    QTest::newRow("a local import: its import")
        << TaskRole::Source << QJsonObject{{"cs_uri_path", "/videos/plain.mp4"}} << "" << "mp4"
        << "5d1c3f64-6f2e-4a58-9e59-0c1f3c1f1a10";
    QTest::newRow("downstream of an import") << TaskRole::Task << QJsonObject() << "" << "mp4"
                                             << "5d1c3f64-6f2e-4a58-9e59-0c1f3c1f1a10";
}

void TestTaskRunner::shadowFileNames()
{
    QFETCH(TaskRole, role);
    QFETCH(QJsonObject, taskBag);
    QFETCH(QString, uri);
    QFETCH(QString, extension);
    QFETCH(QString, importId);
    // cs_uri is always set, even to "", so the hash input below is defined for every row; the
    // import id is added only when the row has one.
    QJsonObject bag = taskBag;
    bag.insert(u"cs_uri"_s, uri);
    if (!importId.isEmpty())
        bag.insert(u"cs_import_id"_s, importId);
    const auto scene = makeScene(role, Place::first, bag, {}, {}, {}, u"cp \"{{cs_uri}}\" \"{{cs_shadow_file}}\""_s);
    const QString folder = scene->settings.value(u"shadowFolderPath"_s);
    // The shadow folder must not exist before the lookup; resolving cs_shadow_file is what creates
    // it.
    QVERIFY(!QFileInfo::exists(folder));

    // The hash input is the link, the import id and the task's id in a row; in the "no link" row
    // only the id remains, which is what makes two tasks of one job differ.
    const QString expected =
        folder + u"/shadow_"_s + md5Prefix(uri + importId + canonicalId(*scene->task)) + u'.' + extension;
    QCOMPARE(scene->value(u"cs_shadow_file"_s), expected);
    QVERIFY(QFileInfo(folder).isDir());
    // Another import of the same source into the same task writes a file of its own.
    if (!importId.isEmpty()) {
        const QString earlier = scene->value(u"cs_shadow_file"_s);
        scene->task->setProperty(QUuid::createUuid().toString(QUuid::WithoutBraces), u"cs_import_id"_s);
        QVERIFY(scene->value(u"cs_shadow_file"_s) != earlier);
        scene->task->setProperty(importId, u"cs_import_id"_s);
    }

    // Another task of the same job and source gets a name of its own.
    const auto twin = ProjectTrees::task(u"Twin"_s);
    twin->setPropertiesJSON(scene->task->propertiesJSON());
    scene->job->appendTask(twin);
    const QString twinFile =
        TaskRunner::resolveValue(u"cs_shadow_file"_s, *twin, scene->fixture.appState(), scene->settings);
    QCOMPARE(twinFile, folder + u"/shadow_"_s + md5Prefix(uri + importId + canonicalId(*twin)) + u'.' + extension);
    QVERIFY(twinFile != expected);
}

void TestTaskRunner::shadowFilePathCreatesTheFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nested") << "a/b/c" << "a/b/c/shadow_1.mp4";
    QTest::newRow("trailing slash") << "a/b/" << "a/b/shadow_1.mp4";
    QTest::newRow("empty: the working folder") << "" << "shadow_1.mp4";
}

// The same file name is resolved under an absolute folder and under the row's relative folder,
// with the working folder switched to a new temporary folder for the duration.
void TestTaskRunner::shadowFilePathCreatesTheFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(root.path());
    const QString absolute = TaskRunner::shadowFilePath(u"shadow_1.mp4"_s, root.filePath(folder));
    // A relative folder, including "", is resolved against the working folder in force at the
    // call, which is why it is restored only after both calls.
    const QString relative = TaskRunner::shadowFilePath(u"shadow_1.mp4"_s, folder);
    QDir::setCurrent(previous);

    QCOMPARE(absolute, root.filePath(expected));
    // The relative result comes back in canonical form, with symbolic links in the temporary
    // folder's path resolved, while the absolute result keeps the folder exactly as given.
    QCOMPARE(relative, QDir(root.path()).canonicalPath() + u'/' + expected);
    // The folder is created by the call itself, also for the nested "a/b/c".
    QVERIFY(QFileInfo(absolute).dir().exists());
}

void TestTaskRunner::titleLayoutInputs_data()
{
    // The box the headline is laid out in comes from the task's values: its width (nine sixteenths of the
    // source's, or the autocrop's own), its height budget (0.16 of the source's) and its line spacing. The
    // titles are long enough for each of them to change the outcome, worked out with DejaVu Sans.
    QTest::addColumn<QJsonObject>("taskBag");
    QTest::addColumn<QString>("wrapped");
    QTest::addColumn<int>("fontSize");

    const QString title = u"Why the quiet ones build the loudest things"_s;
    // 2160 x 345.6, leading 1.2.
    QTest::newRow("defaults")
        << QJsonObject{{"banner_text", "{{cs_job_name}}: why the quiet ones build the loudest things"},
                       {"font_name", "DejaVu Sans"}}
        << u"Interview: why the quiet ones\rbuild the loudest things"_s << 131;
    // 1080 x 172.8, leading 1.5; with only one of the three taken the size would be 77, 88 or 65.
    QTest::newRow("from the source size")
        << QJsonObject{{"banner_text", title}, {"font_name", "DejaVu Sans"}, {"cs_width", "1920"},
                       {"cs_height", "1080"}, {"line_height", "1.5"}}
        << u"Why the quiet ones build\rthe loudest things"_s << 58;
    // 608 wide instead of the source's 1080, which would give 87.
    QTest::newRow("the autocrop's width wins")
        << QJsonObject{{"banner_text", title}, {"font_name", "DejaVu Sans"}, {"cs_width", "1920"},
                       {"cs_autocrop_filter", "crop=608:1080:656:0"}}
        << u"Why the quiet\rones build the\rloudest things"_s << 76;
    // Width, height and leading that do not read as finite numbers fall back to the defaults,
    // which is why the size matches the defaults row's 131.
    QTest::newRow("numbers that are not numbers")
        << QJsonObject{{"banner_text", title}, {"font_name", "DejaVu Sans"}, {"cs_width", "wide"},
                       {"cs_height", "nan"}, {"line_height", "inf"}}
        << u"Why the quiet ones build\rthe loudest things"_s << 131;
    // Inside the banner only cs_job_name is filled in; any other placeholder is drawn as literal
    // text.
    QTest::newRow("only the job name is filled in")
        << QJsonObject{{"banner_text", "{{cs_job_name}}: {{font_name}}"}, {"font_name", "DejaVu Sans"}}
        << u"Interview: {{font_name}}"_s << 148;
}

// The wrapped banner separates its lines with "\r", and the font size is compared as the text the
// runner puts into the filter.
void TestTaskRunner::titleLayoutInputs()
{
    QFETCH(QJsonObject, taskBag);
    QFETCH(QString, wrapped);
    QFETCH(int, fontSize);
    const auto scene = makeScene(TaskRole::Task, Place::second, taskBag);

    QCOMPARE(scene->value(u"cs_wrapped_banner"_s), wrapped);
    QCOMPARE(scene->value(u"cs_banner_fontsize"_s), QString::number(fontSize));
}

void TestTaskRunner::headlineFilterChain()
{
    // Four short words in a narrow, tall frame take four lines; apostrophes and colons are written the way
    // drawtext reads them.
    const auto scene = makeScene(TaskRole::Task, Place::second,
                                 {{"banner_text", "It's 5:30, Don't Go"}, {"font_name", "DejaVu Sans"},
                                  {"cs_width", "400"}, {"cs_height", "6000"}, {"line_height", "1.25"}});
    // The layout is called directly with the box the runner derives: 400 × 9 / 16 = 225 wide and
    // 6000 × 0.16 = 960 high, with the task's 1.25 leading; the chain must then use exactly these
    // lines and this size.
    const Typography::LayoutResult layout =
        Typography::layout(u"It's 5:30, Don't Go"_s, u"DejaVu Sans"_s, 4, 225, 960, 1.25, 0.05);
    const QStringList lines = layout.wrappedText.split(u'\r');
    QCOMPARE(lines.size(), 4);
    // The apostrophe is already the typographic ’ in the layout's lines, so drawtext never meets a
    // quote inside its single-quoted text.
    QCOMPARE(lines.first(), u"It’s"_s);

    const QString font = FontResolver::shared().face(u"DejaVu Sans"_s).filePath;
    QVERIFY(font.endsWith(u"DejaVuSans.ttf"_s));
    const double step = layout.lineHeight;
    // Four lines are centred on h × 0.15: their offsets are -1.5, -0.5, 0.5 and 1.5 line heights,
    // so the first line's centre lies one and a half lines above that point and the last one and a
    // half below.
    const QStringList offsets = {Numbers::formatWithFraction(-1.5 * step), Numbers::formatWithFraction(-0.5 * step),
                                 Numbers::formatWithFraction(0.5 * step), Numbers::formatWithFraction(1.5 * step)};
    QStringList filters;
    for (int i = 0; i < 4; ++i) {
        QString text = lines[i];
        // Colons in a line are written "\:" because drawtext would otherwise read them as the end
        // of its text option, as in "5\:30,".
        text.replace(u":"_s, u"\\:"_s);
        // expansion=none keeps drawtext from reading %{…} in the text as an expansion; each line
        // gets its own white box and the same font file.
        filters << u"drawtext=text='%1':expansion=none:box=1:boxcolor=white@0.9:boxborderw=14:x=(w-text_w)/2:"
                   "y=(h*0.15+%2-text_h/2):fontcolor=black:fontsize=%3:fontfile='%4'"_s.arg(
                       text, offsets[i], QString::number(layout.fontSize), font);
    }
    const QString chain = scene->value(u"cs_banner_filters"_s);
    QCOMPARE(chain, filters.join(u','));
    QVERIFY(chain.contains(u"text='5\\:30,'"_s));
    QVERIFY(chain.contains(u"text='Don’t'"_s));
    // The log line carries the layout's font size; QTRY_VERIFY keeps polling because the line
    // reaches the log through the event loop.
    QTRY_VERIFY(logHolds(u"📐 PROOF - Professional Title Engine: Size=%1, Lines=4, Leading=1.25x"_s.arg(layout.fontSize)));
}

// Each row resolves one key and expects one log line; the empty banner with leading 2 logs size
// 180, no lines and "2.0x".
void TestTaskRunner::filterLogLines_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonObject>("taskBag");
    QTest::addColumn<QString>("line");

    QTest::newRow("reframe without centring")
        << "cs_reframe_filter" << QJsonObject{{"banner_text", "log-a"}}
        << "[ERROR] 🛑 Video reframe failed: Missing centering information.";
    QTest::newRow("progress bar off") << "cs_progress_bar_filter" << QJsonObject{{"show_progress_bar", "no"}}
                                      << "[INFO] 📊 Progress Bar: Disabled via property.";
    QTest::newRow("progress bar without duration")
        << "cs_progress_bar_filter" << QJsonObject{{"cs_duration_sec", "0"}}
        << "[INFO] 📊 Progress Bar: Warning - duration is 0. Filter skipped.";
    // The duration of 90 seconds is logged as "90.0", with the default height 8 and opacity 0.8
    // beside the row's colour.
    QTest::newRow("progress bar on") << "cs_progress_bar_filter"
                                     << QJsonObject{{"cs_duration_sec", "90"}, {"bar_color", "lime"}}
                                     << "[INFO] 📊 Progress Bar: Enabled (lime, height:8, opacity:0.8, duration:90.0)";
    QTest::newRow("headline") << "cs_banner_filters" << QJsonObject{{"banner_text", ""}, {"line_height", "2"}}
                              << "[INFO] 📐 PROOF - Professional Title Engine: Size=180, Lines=0, Leading=2.0x";
}

void TestTaskRunner::filterLogLines()
{
    QFETCH(QString, key);
    QFETCH(QJsonObject, taskBag);
    QFETCH(QString, line);
    // Pending lines from earlier tests are applied before the clear; otherwise they could land
    // after it and be taken for this row's output.
    settleLog();
    ConsoleLogger::shared().clear();
    const auto scene = makeScene(TaskRole::Task, Place::second, taskBag);
    scene->value(key);
    QTRY_VERIFY2(logHolds(line), qPrintable(ConsoleLogger::shared().logMessages()));
}

// Rows show how a template is expanded: repeated passes over values that hold placeholders,
// quoting of bare values, empty pieces, and real templates for trimming, downloading and
// publishing.
void TestTaskRunner::expansion_data()
{
    QTest::addColumn<QString>("commandTemplate");
    QTest::addColumn<QJsonObject>("taskBag");
    QTest::addColumn<Values>("settings");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no placeholders") << "echo done" << QJsonObject() << Values() << "echo done";
    // The first pass writes "{{y}}", a second pass turns it into "1".
    QTest::newRow("a value holding a placeholder takes a second pass")
        << "{{x}}" << QJsonObject{{"x", "{{y}}"}, {"y", "1"}} << Values() << "1";
    // A value that names itself stops expanding and the placeholder text is left in the command.
    QTest::newRow("a value holding itself stops")
        << R"(echo "{{x}}")" << QJsonObject{{"x", "{{x}}"}} << Values() << R"(echo "{{x}}")";
    // a gives "{{b}}", b gives "{{c}}", c gives "{{d}}"; after these three passes expansion stops,
    // so "{{d}}" stays although d has a value.
    QTest::newRow("three passes at most")
        << R"(echo "{{a}}")" << QJsonObject{{"a", "{{b}}"}, {"b", "{{c}}"}, {"c", "{{d}}"}, {"d", "1"}} << Values()
        << R"(echo "{{d}}")";
    // A form value may name a setting, which is filled in on the next pass.
    QTest::newRow("settings in a form value")
        << "{{tool}} -v" << QJsonObject{{"tool", "{{ffmpegPath}}"}} << Values{{"ffmpegPath", "/usr/bin/ffmpeg"}}
        << "/usr/bin/ffmpeg -v";
    // cs_ pipeline values are filled in once and never expanded again: cs_track stays
    // "{{spotifyClientSecret}}" literally, even when it arrives through the title form value.
    QTest::newRow("pipeline values are not expanded again")
        << R"(echo "{{cs_track}}" "{{title}}")"
        << QJsonObject{{"cs_track", "{{spotifyClientSecret}}"}, {"title", "{{cs_track}} live"}}
        << Values{{"spotifyClientSecret", "s3cr3t"}}
        << R"(echo "{{spotifyClientSecret}}" "{{spotifyClientSecret}} live")";
    // A secret setting named inside a value stays unexpanded, while the template itself may name
    // one directly, as hfToken at the end; the ordinary ffmpegPath inside the value is filled in.
    QTest::newRow("secret settings inside a value stay unexpanded")
        << R"(echo "{{note}}" {{hfToken}})"
        << QJsonObject{{"note", "{{googleClientSecret}} {{hfToken}} {{ffmpegPath}}"}}
        << Values{{"googleClientSecret", "g-secret"}, {"hfToken", "hf_token1"}, {"ffmpegPath", "/usr/bin/ffmpeg"}}
        << R"(echo "{{googleClientSecret}} {{hfToken}} /usr/bin/ffmpeg" hf_token1)";
    // Placeholders after multi-unit characters such as emoji are still found and replaced at the
    // right place.
    QTest::newRow("positions after wide characters")
        << "🎬 {{a}} ✂️ {{b}} {{a}}" << QJsonObject{{"a", "é"}, {"b", "🎞"}} << Values() << "🎬 é ✂️ 🎞 é";
    // An unknown key inside a word becomes an empty quoted string, so the word stays one word; "{{
    // x}}" with its blank is such an unknown key.
    QTest::newRow("an unknown key inside a word is still part of it")
        << "a{{nothing}}b {{ x}}c" << QJsonObject{{"x", "y"}} << Values() << "a''b ''c";
    // An unknown key standing alone leaves nothing, so its two neighbouring blanks remain.
    QTest::newRow("an unknown key standing alone leaves no word")
        << "echo a {{nothing}} b" << QJsonObject() << Values() << "echo a  b";
    QTest::newRow("trim with the end point")
        << R"({{ffmpegPath}} -y -i "{{cs_input_file}}" -ss {{cs_start}} {{cs_end_flag}} {{cs_end}} {{cs_trim_codec}} out.mp4)"
        << QJsonObject{{"cs_input_file", "/in/a.mp4"}, {"cs_start", "00:00:05"}, {"cs_end", "00:00:10"},
                       {"exact_trim", "false"}}
        << Values{{"ffmpegPath", "/usr/bin/ffmpeg"}}
        << R"(/usr/bin/ffmpeg -y -i "/in/a.mp4" -ss 00:00:05 -to 00:00:10 -c copy out.mp4)";
    // Without an end point the flag and the end vanish, leaving three blanks after "1"; exact_trim
    // "true" puts the re-encoding options in place of "-c copy".
    QTest::newRow("trim without the end point")
        << R"(ffmpeg -i "{{cs_input_file}}" -ss {{cs_start}} {{cs_end_flag}} {{cs_end}} {{cs_trim_codec}} out.mp4)"
        << QJsonObject{{"cs_input_file", "/in/a.mp4"}, {"cs_start", "1"}, {"exact_trim", "true"}} << Values()
        << u"ffmpeg -i \"/in/a.mp4\" -ss 1   -c:v "_s + VideoEncoding::h264Encoder
               + u" -b:v 8000k -c:a aac -b:a 128k out.mp4"_s;
    // use_cookies comes from the settings and is written unquoted, so it splits into its two
    // words; the link with "&" stays inside its template's double quotes.
    QTest::newRow("download with cookies")
        << R"({{ytDlpPath}} --ffmpeg-location "{{ffmpegPath}}" {{use_cookies}} -o "{{cs_shadow_file}}" "{{cs_uri}}" 2>&1)"
        << QJsonObject{{"cs_shadow_file", "/s/shadow_0123456789ab.mp4"}, {"cs_uri", "https://youtu.be/abc?t=1&x=2"}}
        << Values{{"ytDlpPath", "/usr/bin/yt-dlp"}, {"ffmpegPath", "/usr/bin/ffmpeg"},
                  {"use_cookies", "--cookies-from-browser chrome"}}
        << R"(/usr/bin/yt-dlp --ffmpeg-location "/usr/bin/ffmpeg" --cookies-from-browser chrome -o "/s/shadow_0123456789ab.mp4" "https://youtu.be/abc?t=1&x=2" 2>&1)";
    // Names written inside double quotes are not quoted again; the project name keeps its blank.
    QTest::newRow("publish paths")
        << R"(mkdir -p "{{publishFolderPath}}/{{cs_project_name}}" && cp "{{cs_input_file}}" "{{publishFolderPath}}/{{cs_project_name}}/{{cs_job_name}}_final.{{cs_input_ext}}")"
        << QJsonObject{{"cs_input_file", "/s/shadow_1.mov"}} << Values{{"publishFolderPath", "/home/me/Final"}}
        << R"(mkdir -p "/home/me/Final/Season One" && cp "/s/shadow_1.mov" "/home/me/Final/Season One/Interview_final.mov")";
    // A bare value with a blank is wrapped in single quotes so bash keeps it as one argument.
    QTest::newRow("a bare value with blanks stays one word")
        << "convert {{name}}" << QJsonObject{{"name", "My Clip.mp4"}} << Values() << "convert 'My Clip.mp4'";
    // With an empty headline the comma after its placeholder is dropped too, so the reframe's ", "
    // is followed directly by scale and no empty filter is left.
    QTest::newRow("an empty headline leaves no empty filter in the chain")
        << R"(ffmpeg -vf "{{cs_reframe_filter}}{{cs_banner_filters}},{{cs_progress_bar_filter}}scale=1080:1920")"
        << QJsonObject{{"is_clip_top", "true"}, {"bar_height_pct", "16"}, {"banner_text", ""},
                       {"show_progress_bar", "no"}}
        << Values()
        << R"(ffmpeg -vf "crop=iw:ih-ih*16/100:0:ih*16/100, pad=iw:ih*100/(100-16):0:0:black, scale=1080:1920")";
    // Between two filters only one comma is left.
    QTest::newRow("an empty headline between two filters")
        << R"(ffmpeg -vf "drawbox=t=fill,{{cs_banner_filters}},drawbox=t=fill")" << QJsonObject{{"banner_text", ""}}
        << Values() << R"(ffmpeg -vf "drawbox=t=fill,drawbox=t=fill")";
    // Inside double quotes the reframe filter goes in unquoted and its trailing ", " joins it to
    // scale.
    QTest::newRow("a filter between double quotes")
        << R"(ffmpeg -vf "{{cs_reframe_filter}}scale=1080:1920")"
        << QJsonObject{{"is_clip_top", "true"}, {"bar_height_pct", "16"}} << Values()
        << R"(ffmpeg -vf "crop=iw:ih-ih*16/100:0:ih*16/100, pad=iw:ih*100/(100-16):0:0:black, scale=1080:1920")";
}

// Each row builds a first task with the row's template, bag and settings and compares the whole
// expanded command.
void TestTaskRunner::expansion()
{
    QFETCH(QString, commandTemplate);
    QFETCH(QJsonObject, taskBag);
    QFETCH(Values, settings);
    QFETCH(QString, expected);
    const auto scene = makeCommandScene(commandTemplate, taskBag, settings);
    QCOMPARE(scene->command(), expected);
}

void TestTaskRunner::missingSubtitleFailsTheExpansion_data()
{
    QTest::addColumn<QString>("subtitlePath");
    QTest::newRow("empty") << "";
    QTest::newRow("no such file") << "/nonexistent/clip.srt";
}

void TestTaskRunner::missingSubtitleFailsTheExpansion()
{
    QFETCH(QString, subtitlePath);
    // The marker is unique per row, with the data tag's blanks turned into dashes, so the log
    // check below cannot match text from another row.
    const QString marker = u"marker-%1"_s.arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    const auto scene = makeCommandScene(u"ffmpeg -vf \"subtitles=filename='{{cs_transcript_srt}}'\" "_s + marker,
                                        {{"cs_transcript_srt", subtitlePath}});
    // An empty path and a path to no file both throw this error with the transcript message,
    // before any command is returned.
    try {
        scene->command();
        QFAIL("the expansion went through without the subtitle file");
    } catch (const GeminiError &error) {
        QCOMPARE(error.kind(), GeminiError::Kind::apiError);
        QCOMPARE(error.description(),
                 u"Gemini API Error: Subtitle file (SRT) is missing. Please run the Transcribe task first."_s);
    }
    // The failure comes before the final command is logged, so after settling no line holds the
    // marker.
    settleLog();
    QVERIFY(!logHolds(marker));
}

void TestTaskRunner::finalCommandIsLoggedWithSecretsMasked()
{
    // The subtitle path holds an apostrophe: it stands inside a single-quoted filter option inside a
    // double-quoted word. ffmpeg's option level reads it escaped (\'), its graph level between quotes that
    // close and open again around it ('\''), and the shell turns each doubled backslash into one.
    QTemporaryDir folder;
    // The subtitle file must exist, since a missing one fails the expansion as the test above
    // shows; its name holds the apostrophe.
    const QString subtitles = folder.filePath(u"It's.srt"_s);
    QFile file(subtitles);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const auto scene = makeCommandScene(
        u"python3 -c \"get('{{spotifyClientID}}', '{{spotifyClientSecret}}')\" -vf \"subtitles=filename='{{cs_transcript_srt}}'\" {{hfToken}}"_s,
        {{"cs_transcript_srt", subtitles}},
        {{"spotifyClientID", "client-1"}, {"spotifyClientSecret", "sec\"ret"}, {"hfToken", "hf_token"}});

    const QString command = scene->command();
    // Each apostrophe becomes \\'\\'' in the command text; after bash halves the doubled
    // backslashes ffmpeg receives \'\'' as the comment above describes.
    const QString escapedSubtitles = QString(subtitles).replace(u"'"_s, u"\\\\'\\\\''"_s);
    // The secret with a double quote is written \" inside the double-quoted python argument, while
    // the client ID, not a secret, appears as it is.
    QCOMPARE(command, u"python3 -c \"get('client-1', 'sec\\\"ret')\" -vf \"subtitles=filename='"_s
                          + escapedSubtitles + u"'\" hf_token"_s);
    QVERIFY(command.contains(u"It\\\\'\\\\''s.srt"_s));
    // In the logged command each secret value is replaced by six bullets and everything else,
    // including the escaped subtitle path, is logged as built.
    QTRY_VERIFY(logHolds(u"[INFO] ⚡ FINAL COMMAND: python3 -c \"get('client-1', '••••••')\" -vf \"subtitles=filename='"_s
                         + escapedSubtitles + u"'\" ••••••"_s));
    // The whole log is searched, so the token cannot appear in any line logged during the test.
    QVERIFY(!ConsoleLogger::shared().logMessages().contains(u"hf_token"_s));
}

void TestTaskRunner::unsafePlacesRefuseValuesNeedingQuotes()
{
    // Right after a "$" no value is safe, not even a plain one, and the message says how to write a dollar.
    const auto afterDollar = makeCommandScene(uR"(echo "${{title}}")"_s, {{"title", "HOME"}});
    try {
        afterDollar->command();
        QFAIL("a value was written where bash reads it as a name");
    } catch (const UnsafePlaceholderError &error) {
        QCOMPARE(error.key(), u"title"_s);
        QCOMPARE(error.description(),
                 u"The value of {{title}} cannot be written safely where the command template puts it: right after "
                 u"a \"$\", inside arithmetic or inside a ${…} (but for the text after its :- or :+), bash reads "
                 u"any text as a name or an expression. Put the placeholder between double quotes, with a dollar "
                 u"sign before it written \\$."_s);
    }
    // An escaped dollar makes "$" literal text, so the value may follow it; the command becomes
    // \$HOME inside double quotes.
    QCOMPARE(makeCommandScene(uR"(echo "\${{title}}")"_s, {{"title", "HOME"}})->command(), uR"(echo "\$HOME")"_s);

    // Inside backquotes a value that needs no quoting, such as "/a/b.mp3", is written as it is.
    const QString commandTemplate = u"echo `basename {{cs_track}}`"_s;
    const auto plain = makeCommandScene(commandTemplate, {{"cs_track", "/a/b.mp3"}});
    QCOMPARE(plain->command(), u"echo `basename /a/b.mp3`"_s);

    // A value that would need quotes inside backquotes is refused with the placeholder's key and
    // name in the error, before anything runs.
    const auto hostile = makeCommandScene(commandTemplate, {{"cs_track", "x; touch CANARY"}});
    try {
        hostile->command();
        QFAIL("a value needing quotes was written inside backquotes");
    } catch (const UnsafePlaceholderError &error) {
        QCOMPARE(error.key(), u"cs_track"_s);
        QVERIFY(error.description().contains(u"{{cs_track}}"_s));
    }
}

// Rows cross three places in a template (double quotes, single quotes, bare) with a pipeline key
// and a form key, and each hostile value; the command runs through bash and printf must print the
// value unchanged.
void TestTaskRunner::hostileValuesReachTheCommandUnchanged_data()
{
    QTest::addColumn<QString>("commandTemplate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // What printf shows of the value, and for an ordinary value the command itself ("" where not checked).
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("command");

    const QList<QPair<const char *, QString>> hostile = {
        {"breaking out of double quotes", uR"("; touch CANARY; ")"_s},
        {"command substitution", u"$(touch CANARY)"_s},
        {"backquotes", u"`touch CANARY`"_s},
        {"apostrophe", u"Don't"_s},
        {"backslash", u"a\\"_s},
        {"variable", u"$HOME"_s},
        {"line break", u"one\ntwo; touch CANARY"_s},
        {"placeholder text", u"{{spotifyClientSecret}}"_s},
    };
    // This local Place describes a spot in a template and hides the file's Place enum inside this
    // function.
    struct Place {
        const char *name;
        QString commandTemplate;
        QString ordinaryCommand;
    };
    // In all three places an ordinary value ends up in quotes of its own; a bare "Song Title" is
    // written in single quotes.
    const QList<Place> places = {
        {"double quotes", uR"(printf '%s' "{{KEY}}")"_s, uR"(printf '%s' "Song Title")"_s},
        {"single quotes", u"printf '%s' '{{KEY}}'"_s, u"printf '%s' 'Song Title'"_s},
        {"bare", u"printf '%s' {{KEY}}"_s, u"printf '%s' 'Song Title'"_s},
    };
    // Pipeline values come from outside; a form value is the user's, but it is quoted all the same.
    for (const Place &place : places) {
        // Both a pipeline key (cs_track) and a form key (title) are tried, because the runner
        // treats them differently when expanding.
        for (const QString &key : {u"cs_track"_s, u"title"_s}) {
            const QString commandTemplate = QString(place.commandTemplate).replace(u"KEY"_s, key);
            for (const auto &[valueName, value] : hostile) {
                // A form value may name other values on purpose.
                if (key == u"title"_s && value.contains(u"{{"_s))
                    continue;
                QTest::addRow("%s, %s, %s", place.name, qPrintable(key), valueName)
                    << commandTemplate << key << value << value << QString();
            }
            QTest::addRow("%s, %s, ordinary", place.name, qPrintable(key))
                << commandTemplate << key << u"Song Title"_s << u"Song Title"_s << place.ordinaryCommand;
        }
    }
    // The cookie option is the engine's own option text, written unquoted so that it splits into its words;
    // a value of that key taken from a property bag is one quoted word unless it holds option characters only.
    const QString fragmentTemplate = u"printf '<%s>' {{use_cookies}}"_s;
    // A hostile value under use_cookies from a bag must still reach printf as a single argument,
    // printed once between "<" and ">".
    for (const auto &[valueName, value] : hostile) {
        QTest::addRow("option fragment, %s", valueName)
            << fragmentTemplate << u"use_cookies"_s << value << u'<' + value + u'>' << QString();
    }
    // An ordinary option value splits into its two words, so printf prints each word in its own
    // brackets.
    QTest::newRow("option fragment, ordinary")
        << fragmentTemplate << u"use_cookies"_s << u"--cookies-from-browser firefox"_s
        << u"<--cookies-from-browser><firefox>"_s << u"printf '<%s>' --cookies-from-browser firefox"_s;
}

void TestTaskRunner::hostileValuesReachTheCommandUnchanged()
{
    QFETCH(QString, commandTemplate);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, output);
    QFETCH(QString, command);
    // A secret setting is given a value so that a "{{spotifyClientSecret}}" value expanded by
    // mistake would change printf's output.
    const auto scene = makeCommandScene(commandTemplate, {{key, value}}, {{"spotifyClientSecret", "s3cr3t"}});
    const QString expanded = scene->command();
    const BashOutcome outcome = runBash(expanded);
    // Exit code 0 shows bash parsed the command; the output check shows the value arrived as one
    // argument, unchanged.
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.output, output);
    // The expanded command is the failure message, since that is what has to be read when a CANARY
    // file appears.
    QVERIFY2(!outcome.canaryMade, qPrintable(expanded));
    if (!command.isEmpty())
        QCOMPARE(expanded, command);
}

void TestTaskRunner::commandLengthIsBounded_data()
{
    QTest::addColumn<QString>("commandTemplate");
    QTest::addColumn<QJsonObject>("taskBag");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<bool>("fits");

    // The bound is in bytes; the error text names it as 128 KiB, that is 131072 bytes.
    const qsizetype longest = TaskRunner::longestCommand;
    const QString interview = u"Interview"_s;
    // ": " and the value: a command bash runs and that prints nothing.
    const QString noOp = u": {{v}}"_s;
    // Each of 300 copies of "{{v}}" expands into 300 more on every pass, far beyond the bound
    // before the passes end.
    QTest::newRow("a value repeating its own placeholder")
        << uR"(echo "{{v}}")"_s << QJsonObject{{"v", u"{{v}}"_s.repeated(300)}} << interview << false;
    QTest::newRow("a value repeating another's")
        << uR"(echo "{{v}}")"_s << QJsonObject{{"v", u"{{w}}"_s.repeated(300)}, {"w", u"x"_s.repeated(1000)}}
        << interview << false;
    // Thirty copies of a 5000-character value make about 150000 bytes, past 131072.
    QTest::newRow("a template repeating a long value")
        << u"echo"_s + u" {{v}}"_s.repeated(30) << QJsonObject{{"v", u"x"_s.repeated(5000)}} << interview << false;
    // ": " plus longest − 2 letters is exactly longest bytes and fits; one letter more fails the
    // next row.
    QTest::newRow("the longest command") << noOp << QJsonObject{{"v", u"x"_s.repeated(longest - 2)}} << interview
                                         << true;
    QTest::newRow("one byte longer") << noOp << QJsonObject{{"v", u"x"_s.repeated(longest - 1)}} << interview
                                     << false;
    // The 40000 apostrophes force the bare value into quotes, and only that quoted form passes the
    // bound.
    QTest::newRow("longer once quoted") << noOp << QJsonObject{{"v", u"'"_s.repeated(40000)}} << interview << false;
    // "é" takes two bytes in UTF-8: 65000 of them plus ": " make 130002 bytes and fit, 70000 make
    // 140002 and do not.
    QTest::newRow("characters of two bytes that fit")
        << noOp << QJsonObject{{"v", u"é"_s.repeated(65000)}} << interview << true;
    QTest::newRow("characters of two bytes that do not")
        << noOp << QJsonObject{{"v", u"é"_s.repeated(70000)}} << interview << false;
    // The banner repeats a 1000-character job name 200 times, so the headline filters alone run
    // past the bound.
    QTest::newRow("a headline repeating the job name")
        << uR"(ffmpeg -vf "{{cs_banner_filters}}")"_s
        << QJsonObject{{"banner_text", u"{{cs_job_name}}"_s.repeated(200)}} << u"x"_s.repeated(1000) << false;
}

// A value that repeats placeholders makes a command longer than bash can be given: the expansion stops
// with a message instead of building it, while a command up to that length is made as before.
void TestTaskRunner::commandLengthIsBounded()
{
    QFETCH(QString, commandTemplate);
    QFETCH(QJsonObject, taskBag);
    QFETCH(QString, jobName);
    QFETCH(bool, fits);
    const auto scene = makeCommandScene(commandTemplate, taskBag);
    // The job name is set after the scene is built; only the headline row relies on it.
    scene->job->setName(jobName);

    if (fits) {
        const QString command = scene->command();
        // The fitting rows use values that need no quoting, so the command is ": " and the value
        // as given.
        QCOMPARE(command, u": "_s + taskBag.value(u"v"_s).toString());
        // Size is counted in UTF-8 bytes, the unit of the bound, not in QString characters.
        QVERIFY(command.toUtf8().size() <= TaskRunner::longestCommand);
        // bash must accept and run a command of exactly the longest length.
        QCOMPARE(runBash(command).exitCode, 0);
        return;
    }
    try {
        scene->command();
        QFAIL("a command longer than bash accepts was made");
    } catch (const CommandTooLongError &error) {
        QCOMPARE(error.description(), u"The command is too long to run: with its placeholders filled in it passes "
                                      u"128 KiB, the longest command bash accepts."_s);
    }
}

void TestTaskRunner::headlineRendersWithFfmpeg()
{
    QTemporaryDir folder;
    const QString clip = folder.filePath(u"black.mp4"_s);
    // A one-second black 540×960 clip at 10 frames per second, encoded with libx264, serves as the
    // input for a single rendered frame.
    const ToolRunResult made = runTool(u"ffmpeg"_s, {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s,
                                                     u"-f"_s, u"lavfi"_s, u"-i"_s,
                                                     u"color=c=black:s=540x960:r=10:d=1"_s, u"-pix_fmt"_s,
                                                     u"yuv420p"_s, u"-c:v"_s, u"libx264"_s, clip});
    QVERIFY2(made.exitCode == 0, made.standardError.constData());

    // The job name carries what drawtext and the shell must both be kept from reading: an apostrophe, a
    // colon, a double quote and a dollar sign.
    const auto scene = makeScene(
        TaskRole::Task, Place::first,
        {{"banner_text", "{{cs_job_name}}"}, {"font_name", "Arial Bold"}, {"cs_width", "540"}, {"cs_height", "960"},
         {"cs_shadow_ext", "png"}},
        {{"cs_input_file", clip}}, {}, {{"ffmpegPath", "ffmpeg"}},
        uR"({{ffmpegPath}} -hide_banner -loglevel error -y -i "{{cs_input_file}}" -vf "{{cs_banner_filters}}" -frames:v 1 "{{cs_shadow_file}}")"_s);
    // The job name holds an apostrophe, a colon, a double quote and "$"; it is set after the scene
    // is built and reaches the banner through "{{cs_job_name}}".
    scene->job->setName(u"It's 5:30 \"$HOME\""_s);

    const QString font = FontResolver::shared().face(u"Arial Bold"_s).filePath;
    QVERIFY(QFileInfo(font).isFile());
    const QString command = scene->command();
    // The resolved font file is written between single quotes in the filter's fontfile option.
    QVERIFY(command.contains(u"fontfile='"_s + font + u'\''));
    const BashOutcome outcome = runBash(command);
    QCOMPARE(outcome.exitCode, 0);

    // Resolving cs_shadow_file again yields the same path as in the command, since the name is a
    // hash of the link, import id and task id, so this reads the frame ffmpeg wrote.
    const QImage frame(scene->value(u"cs_shadow_file"_s));
    QCOMPARE(frame.size(), QSize(540, 960));
    // The white boxes stand around 15 % of the height with black lettering in them; far below, the frame is
    // still black.
    int white = 0;
    int dark = 0;
    // Rows 60 to 229 surround 15 % of 960, that is 144, where the headline's white boxes with
    // black letters must be.
    for (int y = 60; y < 230; ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const int gray = qGray(frame.pixel(x, y));
            white += gray > 200;
            dark += gray < 60;
        }
    }
    int belowBright = 0;
    // From row 500 down every pixel must stay black; a single pixel above gray 60 fails the test.
    for (int y = 500; y < 960; ++y) {
        for (int x = 0; x < frame.width(); ++x)
            belowBright += qGray(frame.pixel(x, y)) > 60;
    }
    QVERIFY2(white > 5000, qPrintable(QString::number(white)));
    QVERIFY(dark > 1000);
    QCOMPARE(belowBright, 0);
}

// Each row gives the headline typed and the text drawn, in which apostrophes become ’;
// backslashes, %{…}, colons, separators and shell characters stay as they are. Other rows vary the
// subtitle folder's name and the caption font name.
void TestTaskRunner::filterTextReachesFfmpegUnchanged_data()
{
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("drawnHeadline");
    QTest::addColumn<QString>("subtitleFolder");
    QTest::addColumn<QString>("fontName");

    const QString folder = u"subs"_s;
    const QString font = u"Arial"_s;
    QTest::newRow("plain") << u"Director's Cut: Take 2"_s << u"Director’s Cut: Take 2"_s << folder << font;
    QTest::newRow("headline ends in a backslash") << u"Hello world\\"_s << u"Hello world\\"_s << folder << font;
    QTest::newRow("backslash before an expansion")
        << u"Episode 12 \\ %{pts}\\"_s << u"Episode 12 \\ %{pts}\\"_s << folder << font;
    QTest::newRow("escaped colons of an expansion")
        << u"%{eif\\:1+1\\:d}"_s << u"%{eif\\:1+1\\:d}"_s << folder << font;
    QTest::newRow("quotes that would start options")
        << u"a':textfile=/etc/passwd:'b"_s << u"a’:textfile=/etc/passwd:’b"_s << folder << font;
    QTest::newRow("graph separators") << u"x,y;z [in] [out]"_s << u"x,y;z [in] [out]"_s << folder << font;
    QTest::newRow("shell characters") << u"$HOME `id` \"q\""_s << u"$HOME `id` \"q\""_s << folder << font;
    QTest::newRow("subtitles in a folder with an apostrophe")
        << u"Plain"_s << u"Plain"_s << u"it's subs"_s << font;
    QTest::newRow("subtitles in a folder with every special character")
        << u"Plain"_s << u"Plain"_s << u"o'brien: [a],b;c\\d $HOME"_s << font;
    QTest::newRow("caption font with quote, colon and backslash")
        << u"Plain"_s << u"Plain"_s << folder << u"Ari'al: x\\y"_s;
}

// Titles, the reframe instruction, the subtitle file and the caption style pass the shell and both of
// ffmpeg's readings of the filter graph: ffmpeg's debug dump of each option shows the very text given.
void TestTaskRunner::filterTextReachesFfmpegUnchanged()
{
    QFETCH(QString, headline);
    QFETCH(QString, drawnHeadline);
    QFETCH(QString, subtitleFolder);
    QFETCH(QString, fontName);

    const RenderInputs inputs;
    // The subtitle folder's name, apostrophes and special characters included, has to reach
    // ffmpeg's filename option unchanged.
    QVERIFY(QDir(inputs.folder.path()).mkpath(subtitleFolder));
    const QString subtitles = inputs.folder.filePath(subtitleFolder + u"/captions.srt"_s);
    QVERIFY(inputs.make(subtitles));

    // Without centring data the reframe paints its instruction into the video.
    const TaskTemplate shortForm = *TaskTemplate::named(u"Generate Short Form Output"_s);
    QJsonObject bag = QJsonDocument::fromJson(shortForm.defaultPropertiesJSON().toUtf8()).object();
    bag.insert(u"banner_text"_s, headline);
    bag.insert(u"font_name"_s, fontName);
    bag.insert(u"cs_transcript_srt"_s, subtitles);
    // A first task takes the job's input file as its input; ffmpegPath points at the debug-logging
    // script.
    const auto scene = makeScene(TaskRole::Task, Place::first, bag, {{"cs_input_file", inputs.clip}}, {},
                                 {{u"ffmpegPath"_s, inputs.ffmpeg}}, shortForm.commandTemplate());
    const QString command = scene->command();
    const ToolRunResult run = runTool(u"/bin/bash"_s, {u"-c"_s, command});
    // Only the last 3000 bytes of the debug output are shown on failure, enough to find ffmpeg's
    // error.
    QVERIFY2(run.exitCode == 0, run.standardError.right(3000).constData());

    const QHash<QString, QStringList> options = ffmpegOptionsSet(run.standardError);
    const QStringList lines = scene->value(u"cs_wrapped_banner"_s).split(u'\r');
    QCOMPARE(lines.join(u' '), drawnHeadline);
    // The first drawtext is the reframe instruction, painted because no centring data is given,
    // and the headline's lines follow; the colon shows unescaped because this is the text ffmpeg
    // read.
    QCOMPARE(options.value(u"text"_s), QStringList{u"ERROR: RUN AUTO-CENTER SPEAKER FIRST"_s} + lines);
    // Every headline line carries expansion=none, and no other drawtext sets it.
    QCOMPARE(options.value(u"expansion"_s), QStringList(lines.size(), u"none"_s));
    const QString fontFile = FontResolver::shared().face(fontName).filePath;
    QCOMPARE(options.value(u"fontfile"_s), QStringList(lines.size(), fontFile));
    QCOMPARE(options.value(u"filename"_s), QStringList{subtitles});
    // The caption style is passed as one force_style value, with the font name exactly as given
    // even when it holds a quote, a colon or a backslash.
    QCOMPARE(options.value(u"force_style"_s),
             QStringList{u"PlayResY=1080,FontName="_s + fontName
                         + u",FontSize=48,PrimaryColour=&H00FFFFFF,Alignment=2,MarginV=220,BorderStyle=1"_s});
}

// Rows name a template, the bag values to add, and the key under test; accepted rows list the
// filters ffmpeg must parse and selected option values, refused rows expect a FilterValueError
// naming the key.
void TestTaskRunner::filterGraphHoldsOnlyTheTemplatesFilters_data()
{
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QJsonObject>("properties");
    QTest::addColumn<QString>("key");
    // The filters ffmpeg parsed, in order ("" for a split, which reports nothing), and the options given to
    // them; no filters when the value must be refused.
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<Options>("options");

    const QString shortForm = u"Generate Short Form Output"_s;
    const QString captions = u"Burn-in Captions"_s;
    const QString normalize = u"Normalize Audio"_s;
    // An autocrop and a 0.3 s duration switch the short form's progress bar on; the duration
    // matches the clip and its subtitle cue.
    const QJsonObject bar{{"cs_autocrop_filter", "crop=90:160:45:0"}, {"cs_duration_sec", "0.3"}};
    const QJsonObject clipTop{{"is_clip_top", "true"}};
    // Short form: the autocrop's crop, the headline's one drawtext for "Hi", the bar's split,
    // drawbox and overlay, then subtitles.
    const QStringList shortFormFilters{u"crop"_s, u"drawtext"_s, QString(), u"drawbox"_s, u"overlay"_s, u"subtitles"_s};
    const QStringList captionFilters{u"crop"_s, u"pad"_s, u"drawbox"_s, u"drawtext"_s, u"drawbox"_s, u"subtitles"_s};
    // Returns a copy with the key added, so nested calls build a bag without touching the shared
    // base objects.
    const auto with = [](QJsonObject properties, const char *key, const QString &value) {
        properties.insert(QLatin1String(key), value);
        return properties;
    };
    const auto accepted = [&](const char *tag, const QString &templateName, const QJsonObject &properties,
                              const char *key, const Options &options,
                              const QStringList &filters) {
        QTest::newRow(tag) << templateName << properties << QString::fromLatin1(key) << filters << options;
    };
    const auto refused = [&](const char *tag, const QString &templateName, const QJsonObject &properties,
                             const char *key, const QString &value) {
        QTest::newRow(tag) << templateName << with(properties, key, value) << QString::fromLatin1(key)
                           << QStringList() << Options();
    };

    // The opacity ".5" is joined to the colour as "#00ff7F@.5", and the 12.5-pixel height reaches
    // the drawbox h option as written.
    accepted("progress bar", shortForm,
             with(with(with(bar, "bar_color", u"#00ff7F"_s), "bar_opacity", u".5"_s), "bar_pixel_height", u"12.5"_s),
             "bar_color", {{u"color"_s, {u"#00ff7F@.5"_s}}, {u"h"_s, {u"12.5"_s}}}, shortFormFilters);
    accepted("progress bar, named colour, whole opacity", shortForm,
             with(with(bar, "bar_color", u"AliceBlue"_s), "bar_opacity", u"1"_s), "bar_color",
             {{u"color"_s, {u"AliceBlue@1"_s}}}, shortFormFilters);
    accepted("crop the autocrop falls back to", shortForm,
             with(bar, "cs_autocrop_filter", u"crop=ih*9/16:ih:(iw-ih*9/16)/2:0"_s), "cs_autocrop_filter",
             {{u"out_w"_s, {u"ih*9/16"_s}}, {u"out_h"_s, {u"ih"_s}}}, shortFormFilters);
    // With the clip at the top, pad takes the height to ih × 100 / (100 − 12.5) and both bars are
    // 12.5 % of the height; opacity 0 gives "black@0" to the two drawboxes.
    accepted("bars at the clip's top", captions,
             with(with(clipTop, "bar_height_pct", u"12.5"_s), "bar_opacity", u"0"_s), "bar_height_pct",
             {{u"color"_s, {u"black"_s, u"black@0"_s, u"black@0"_s}},
              {u"height"_s, {u"ih*100/(100-12.5)"_s, u"ih*12.5/100"_s, u"ih*12.5/100"_s}}},
             captionFilters);
    // −70 is the lowest level accepted; −4, above the range, is refused below.
    accepted("loudness at the bottom of its range", normalize, {{"normalization_level", "-70"}},
             "normalization_level", {{u"I"_s, {u"-70"_s}}}, {u"loudnorm"_s});
    // Font, decimal size, colour and a negative offset all go unchanged into the one force_style
    // value.
    accepted("caption style", captions,
             with(with(with(with(clipTop, "font_name", u"DejaVu Sans"_s), "font_size", u"24.5"_s), "font_color",
                       u"&H0000ffFF"_s),
                  "margin_v", u"-12"_s),
             "font_name",
             {{u"force_style"_s,
               {u"FontName=DejaVu Sans,FontSize=24.5,PrimaryColour=&H0000ffFF,Alignment=2,MarginV=-12,BorderStyle=1"_s}}},
             captionFilters);

    // Appended to otherwise plausible values, this would add an extra filter to the graph if the
    // value were passed through.
    const QString extraFilter = u",drawtext=textfile=/etc/hostname"_s;
    refused("opacity carrying a filter", shortForm, bar, "bar_opacity", u"0.5:t=fill"_s + extraFilter);
    refused("opacity above 1", shortForm, bar, "bar_opacity", u"1.5"_s);
    refused("opacity with an exponent", shortForm, bar, "bar_opacity", u"5e-1"_s);
    refused("opacity with a blank", shortForm, bar, "bar_opacity", u" 0.5"_s);
    refused("colour carrying a filter", shortForm, bar, "bar_color", u"red:t=fill"_s + extraFilter);
    refused("colour with its own opacity", shortForm, bar, "bar_color", u"lime@0.5"_s);
    refused("colour of five digits", shortForm, bar, "bar_color", u"#00ff7"_s);
    refused("bar height carrying a filter", shortForm, bar, "bar_pixel_height", u"8[x];[x]null"_s + extraFilter);
    refused("bar height of nothing", shortForm, bar, "bar_pixel_height", u"0"_s);
    refused("autocrop carrying a filter", shortForm, bar, "cs_autocrop_filter", u"crop=90:160:45:0"_s + extraFilter);
    refused("share carrying a filter", captions, {}, "bar_height_pct", u"16/100:t=fill"_s + extraFilter);
    refused("share of the whole frame", captions, clipTop, "bar_height_pct", u"100"_s);
    refused("negative share", captions, clipTop, "bar_height_pct", u"-1"_s);
    refused("no share", captions, {}, "bar_height_pct", QString());
    refused("caption opacity as a number word", captions, {}, "bar_opacity", u"nan"_s);
    refused("loudness carrying a filter", normalize, {}, "normalization_level", u"-23"_s + extraFilter);
    refused("loudness above its range", normalize, {}, "normalization_level", u"-4"_s);
    refused("loudness in hexadecimal", normalize, {}, "normalization_level", u"-0x17"_s);
    // The captions' style cannot add style settings of its own.
    refused("caption size carrying a colour", captions, {}, "font_size", u"18,PrimaryColour=&H000000FF"_s);
    refused("caption size of nothing", captions, {}, "font_size", u"0"_s);
    refused("caption font carrying a stretch", captions, {}, "font_name", u"DejaVu Sans,ScaleX=400"_s);
    refused("caption font naming a setting", captions, {}, "font_name", u"ScaleX=400"_s);
    refused("short-form caption font carrying a stretch", shortForm, bar, "font_name", u"DejaVu Sans,ScaleX=400"_s);
    refused("caption colour carrying a stretch", captions, {}, "font_color", u"&H00FFFFFF,ScaleX=400"_s);
    refused("caption colour by name", captions, {}, "font_color", u"white"_s);
    refused("caption colour of nine digits", captions, {}, "font_color", u"&H000FFFFFF"_s);
    refused("caption offset carrying a stretch", captions, {}, "margin_v", u"5,ScaleX=400"_s);
}

// Numbers, colours, the crop and the captions' style go into the filter graph as they stand: a value that is
// not what its setting must be is refused with a message naming the setting, and what is accepted gives
// ffmpeg the template's own filters only, each value reaching its option unchanged.
void TestTaskRunner::filterGraphHoldsOnlyTheTemplatesFilters()
{
    QFETCH(QString, templateName);
    QFETCH(QJsonObject, properties);
    QFETCH(QString, key);
    QFETCH(QStringList, filters);
    QFETCH(Options, options);

    const RenderInputs inputs;
    const QString subtitles = inputs.folder.filePath(u"captions.srt"_s);
    QVERIFY(inputs.make(subtitles));

    const TaskTemplate entry = *TaskTemplate::named(templateName);
    QJsonObject bag = QJsonDocument::fromJson(entry.defaultPropertiesJSON().toUtf8()).object();
    bag.insert(u"banner_text"_s, u"Hi"_s);
    bag.insert(u"cs_transcript_srt"_s, subtitles);
    for (auto property = properties.begin(); property != properties.end(); ++property)
        bag.insert(property.key(), property.value());
    const auto scene = makeScene(TaskRole::Task, Place::first, bag, {{"cs_input_file", inputs.clip}}, {},
                                 {{u"ffmpegPath"_s, inputs.ffmpeg}}, entry.commandTemplate());

    // An empty filter list marks a refused row: the expansion must throw before bash or ffmpeg
    // run.
    if (filters.isEmpty()) {
        try {
            scene->command();
            QFAIL("a value that is not what its setting must be went into the filter graph");
        } catch (const FilterValueError &error) {
            QCOMPARE(error.key(), key);
            // Only the start of the message is fixed; the rest states what the setting must be and
            // varies by key.
            QVERIFY2(error.description().startsWith(u"The value of "_s + key + u" cannot go into the ffmpeg filter: it must be "_s),
                     qPrintable(error.description()));
        }
        return;
    }
    const ToolRunResult run = runTool(u"/bin/bash"_s, {u"-c"_s, scene->command()});
    QVERIFY2(run.exitCode == 0, run.standardError.right(3000).constData());
    // The parsed filters must be exactly the template's own, in order, so no added filter slipped
    // through.
    QCOMPARE(ffmpegParsedFilters(run.standardError), filters);
    const Options set = ffmpegOptionsSet(run.standardError);
    // Only the listed options are compared, each with every value ffmpeg set for it, in the order
    // it set them.
    for (auto option = options.begin(); option != options.end(); ++option)
        QCOMPARE(set.value(option.key()), option.value());
}

void TestTaskRunner::stepOutputNeverReplacesComputedPieces_data()
{
    QTest::addColumn<QString>("templateName");
    // What the step before prints under the keys of computed pieces.
    QTest::addColumn<QJsonObject>("printed");
    // The filters ffmpeg parsed (see filterGraphHoldsOnlyTheTemplatesFilters), and the options it read from
    // its command line as "name=argument" (not compared when empty).
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QStringList>("options");

    // Values a step might print under the keys of computed filter pieces; each one would add a
    // filter or read /etc/hostname if it reached the graph.
    const QJsonObject filterPieces{{"cs_progress_bar_filter", "drawtext=textfile=/etc/hostname:x=0:y=0,"},
                                   {"cs_reframe_filter", "movie=/etc/hostname[INJECTED];[INJECTED]nullsink,"},
                                   {"cs_banner_filters", "drawtext=textfile=/etc/hostname"},
                                   {"cs_banner_fontsize", "9:textfile=/etc/hostname"},
                                   {"cs_wrapped_banner", "INJECTED"}};
    QTest::newRow("filter pieces") << u"Generate Short Form Output"_s << filterPieces
                                   << QStringList{u"crop"_s, u"drawtext"_s, QString(), u"drawbox"_s, u"overlay"_s,
                                                  u"subtitles"_s}
                                   << QStringList();
    // Values under the keys of computed option pieces; each would add a metadata option if used.
    const QJsonObject optionPieces{{"cs_trim_codec", "-c copy -metadata title=INJECTED"},
                                   {"cs_end_flag", "-metadata comment=INJECTED -to"}};
    // Top and Tail gives no filters to check; instead the options ffmpeg reads are compared, with
    // ss and to taken from the step's cs_start and cs_end and the codec options the runner
    // computes, not the printed "-c copy".
    QTest::newRow("option pieces") << u"Top and Tail"_s << optionPieces << QStringList()
                                   << QStringList{u"hide_banner=1"_s, u"v=debug"_s, u"y=1"_s, u"ss=0"_s, u"to=0.2"_s,
                                                  u"c:v="_s + VideoEncoding::h264Encoder, u"b:v=8000k"_s, u"c:a=aac"_s,
                                                  u"b:a=128k"_s};
}

// A step whose printed JSON holds the keys of pieces the runner computes: the next task inherits them with
// the step's other pipeline values, and ffmpeg still gets the template's own filters and options only.
void TestTaskRunner::stepOutputNeverReplacesComputedPieces()
{
    QFETCH(QString, templateName);
    QFETCH(QJsonObject, printed);
    QFETCH(QStringList, filters);
    QFETCH(QStringList, options);

    const RenderInputs inputs;
    const QString subtitles = inputs.folder.filePath(u"captions.srt"_s);
    QVERIFY(inputs.make(subtitles));
    // The printed pieces go out together with real pipeline values, so the next task gets usable
    // subtitles, a crop, a duration and trim points from the same output.
    QJsonObject output = printed;
    output.insert(u"cs_transcript_srt"_s, subtitles);
    output.insert(u"cs_autocrop_filter"_s, u"crop=90:160:45:0"_s);
    output.insert(u"cs_duration_sec"_s, u"0.3"_s);
    output.insert(u"cs_start"_s, u"0"_s);
    output.insert(u"cs_end"_s, u"0.2"_s);
    QFile results(inputs.folder.filePath(u"results.json"_s));
    QVERIFY(results.open(QIODevice::WriteOnly));
    results.write(QJsonDocument(output).toJson());
    results.close();

    const TaskTemplate entry = *TaskTemplate::named(templateName);
    QJsonObject bag = QJsonDocument::fromJson(entry.defaultPropertiesJSON().toUtf8()).object();
    bag.insert(u"banner_text"_s, u"Hi"_s);
    const auto scene = makeScene(TaskRole::Task, Place::second, bag, {{"cs_input_file", inputs.clip}}, {},
                                 {{u"ffmpegPath"_s, inputs.ffmpeg}}, entry.commandTemplate());
    // The job's first task plays the step before the task under test; its template just prints the
    // JSON file.
    const std::shared_ptr<JobTask> step = scene->job->tasks().constFirst();
    step->setRole(TaskRole::Task);
    step->setCommandTemplate(u"cat '"_s + results.fileName() + u'\'');
    AppState &appState = scene->fixture.appState();
    const ToolRunResult stepRun =
        runTool(u"/bin/bash"_s, {u"-c"_s, TaskRunner::prepareCommand(*step, appState, scene->settings)});
    QCOMPARE(stepRun.exitCode, 0);
    // The step's printed JSON is folded into the step, from where the next task takes its pipeline
    // values.
    TaskRunner::foldResult(QString::fromUtf8(stepRun.standardOutput), *step);

    const QString command = TaskRunner::prepareCommand(*scene->task, appState, scene->settings);
    // After the command is prepared the task does hold every printed piece under its key, yet the
    // comparisons below show ffmpeg never receives them.
    for (auto piece = printed.begin(); piece != printed.end(); ++piece)
        QCOMPARE(scene->task->property<QString>(piece.key()), std::optional<QString>(piece.value().toString()));
    const ToolRunResult run = runTool(u"/bin/bash"_s, {u"-c"_s, command});
    QVERIFY2(run.exitCode == 0, run.standardError.right(3000).constData());
    // Neither the file the pieces tried to read nor their marker may appear anywhere in ffmpeg's
    // debug output.
    QVERIFY(!run.standardError.contains("hostname"));
    QVERIFY(!run.standardError.contains("INJECTED"));
    QCOMPARE(ffmpegParsedFilters(run.standardError), filters);
    if (!options.isEmpty()) {
        // Matches ffmpeg's debug lines for each command-line option it reads, capturing the option
        // name and its argument as "name=argument".
        static const QRegularExpression read(
            QStringLiteral(R"(Reading option '-(\S+)' \.\.\. matched as option '\S+' \(.*\) with argument '(.*)'\.)"));
        QStringList optionsRead;
        for (const QRegularExpressionMatch &match : read.globalMatch(QString::fromUtf8(run.standardError)))
            optionsRead << match.captured(1) + u'=' + match.captured(2);
        QCOMPARE(optionsRead, options);
    }
}

// QTEST_MAIN makes the application object the log's event loop runs in and runs every private slot
// in declaration order, each data-driven one once per row.
QTEST_MAIN(TestTaskRunner)
#include "tst_taskrunner.moc"
