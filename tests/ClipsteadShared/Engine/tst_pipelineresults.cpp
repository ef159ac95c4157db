/*
 * Tests how task results move through a job, using the static TaskRunner functions. It covers the
 * text helpers that strip a fence and pick the JSON out of a command's output. It checks how a
 * task takes its predecessor's pipeline values before running. It also checks how a command's or
 * native action's completion turns output or failure into properties, statuses, stored data, log
 * lines and queue pauses. Each test builds a Pipeline holding one project, one job and two tasks,
 * then waits on TaskRunner's coroutines against it. The queue and the logger are shared
 * singletons, so cleanup empties the queue and registered secrets are removed again; effects that
 * land later are polled with QTRY macros.
 */
#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/ShellCommandError.h"
#include "ClipsteadCore/Foundation/ByteCountFormat.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"
#include "support/ProjectTrees.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

// How a task's pipeline values reach the next task, and how what a task reports becomes its properties.
namespace {

// Parses the task's propertiesJSON; text that is not a JSON object yields an empty object, so an
// empty bag and an unparsable one compare equal.
QJsonObject bag(const Primitive &item)
{
    return QJsonDocument::fromJson(item.propertiesJSON().toUtf8()).object();
}

// A literal that does not parse to a JSON object gives an empty object, which every expectation
// below then compares against.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

void setBag(Primitive &item, const QJsonObject &properties)
{
    // Replaces the whole bag, so any key set earlier through another setter, such as the role, is
    // lost unless set again afterwards.
    item.setPropertiesJSON(QString::fromUtf8(QJsonDocument(properties).toJson()));
}

// True once the shared log has applied a line that ends with `line` (after its time stamp and level).
bool logHolds(const QString &line)
{
    // The trailing line feed anchors the match at the end of a logged line, so a longer line that
    // merely starts with `line` does not count.
    return ConsoleLogger::shared().logMessages().contains(line + u'\n');
}

// A project holding one job of two tasks, "Probe" and then "Render", in an application state with its own
// database, a shadow folder that holds one media file, and the back end at the given address.
struct Pipeline
{
    // The size of the one media file; tests compare the state's shadow folder size with this
    // count, formatted, to see that a completion refreshed it.
    static constexpr int mediaBytes = 3000;

    AppStateFixture fixture;
    std::shared_ptr<JobTask> first = ProjectTrees::task(u"Probe"_s);
    std::shared_ptr<JobTask> second = ProjectTrees::task(u"Render"_s);
    std::shared_ptr<Job> job = ProjectTrees::job(u"Interview"_s, {first, second});
    std::shared_ptr<Project> project = ProjectTrees::project(u"Season One"_s, {job});

    explicit Pipeline(const QUrl &backendBaseUrl = {})
        : fixture(backendBaseUrl)
    {
        // Completions and inheritance find jobs by walking these root items, and the persistence
        // layer stores only what is reachable from them.
        fixture.appState().setRootItems({AnyHierarchyItem(project)});
        const QString shadow = fixture.folder() + u"/shadow"_s;
        QDir().mkpath(shadow);
        QFile media(shadow + u"/shadow_0123456789ab.mp4"_s);
        // A failed write would make every folder-size comparison meaningless, so the run stops
        // here instead.
        if (!media.open(QIODevice::WriteOnly) || media.write(QByteArray(mediaBytes, 'x')) != mediaBytes)
            qFatal("Pipeline: cannot write the media file");
        // Points the application state at the folder just filled, so its size refresh measures
        // exactly the one 3000-byte file.
        fixture.defaults().set(u"shadowFolderPath"_s, shadow);
    }

    // The bag of `task` as the database and property files hold it now.
    std::optional<QJsonObject> storedBag(const JobTask &task)
    {
        // Reloads everything from persistence rather than reading the live objects, so a match
        // proves the completion saved the task; nullopt means no saved project lists a task with
        // this id.
        for (const std::shared_ptr<Primitive> &item : fixture.persistence().loadAll()) {
            const auto *stored = qobject_cast<Project *>(item.get());
            for (const std::shared_ptr<Job> &storedJob : stored ? stored->jobs() : QList<std::shared_ptr<Job>>()) {
                for (const std::shared_ptr<JobTask> &storedTask : storedJob->tasks()) {
                    if (storedTask->id() == task.id())
                        return bag(*storedTask);
                }
            }
        }
        return std::nullopt;
    }

    QString shadowSize() const { return ByteCountFormat::fileSize(mediaBytes); }
};

}

class TestPipelineResults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void cleanAIResponse_data();
    void cleanAIResponse();
    void extractJSON_data();
    void extractJSON();
    void jsonString();

    void inheritance_data();
    void inheritance();
    void inheritanceFindsTheJobThroughTheApplicationState();
    void taskListedByNoJobInheritsNothing();

    void commandResultBecomesProperties_data();
    void commandResultBecomesProperties();
    void resultIsFoldedInOneRewrite();
    void commandFailureIsRecorded_data();
    void commandFailureIsRecorded();
    void pauseHoldsTheNextCommand();

    void nativeResultBecomesProperties();
    void nativeFailureFailsTaskAndJob();
    void failureEchoingASecretIsKeptMasked_data();
    void failureEchoingASecretIsKeptMasked();
};

// Runs after every test function: a held or pending command in the shared queue would otherwise
// run into the next test, still capturing a fixture that no longer exists.
void TestPipelineResults::cleanup()
{
    BatchQueueManager::shared().clearQueue();
}

void TestPipelineResults::cleanAIResponse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");

    // Rows trace the fence rule: leading and trailing white space is trimmed; a fence is
    // recognised only at the very start of the trimmed text and needs at least one line break;
    // then the first and last lines are dropped and the rest rejoined with line feeds and trimmed.
    QTest::newRow("plain text is trimmed") << u" \n {\"a\": 1}\t\n"_s << u"{\"a\": 1}"_s;
    QTest::newRow("fence with language tag") << u"```json\n{\"a\": 1}\n```"_s << u"{\"a\": 1}"_s;
    QTest::newRow("fence after blank lines") << u"\n\n```\n  {\"a\": 1}  \n```\n"_s << u"{\"a\": 1}"_s;
    // CR and LF each break a line: the parts are "```", "", "[1,", "", "2]", "", "```"; dropping
    // the first and last and joining gives "\n[1,\n\n2]\n", which trims to "[1,\n\n2]".
    QTest::newRow("inner lines joined with line feeds") << u"```\r\n[1,\r\n2]\r\n```"_s << u"[1,\n\n2]"_s;
    QTest::newRow("last line dropped whatever it holds") << u"```json\n{}\nthe end```"_s << u"{}"_s;
    QTest::newRow("one line is no fence") << u"```json {}```"_s << u"```json {}```"_s;
    // Both lines are fence lines, so nothing remains and the result is a null string.
    QTest::newRow("fence of two lines leaves nothing") << u"```\n```"_s << QString();
    QTest::newRow("paragraph separator breaks lines") << u"```json\u2029{}\u2029```"_s << u"{}"_s;
    // Characters are compared whole, so the third backquote carrying a combining acute is not a
    // backquote and the text comes back as given.
    QTest::newRow("backquote with combining mark is no fence") << u"``\u0060\u0301\n{}\n```"_s
                                                                << u"``\u0060\u0301\n{}\n```"_s;
    QTest::newRow("fence later in the text is kept") << u"Answer:\n```\n{}\n```"_s << u"Answer:\n```\n{}\n```"_s;
}

void TestPipelineResults::cleanAIResponse()
{
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    QCOMPARE(TaskRunner::cleanAIResponse(text), cleaned);
}

void TestPipelineResults::extractJSON_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("extracted");

    // The rule these rows pin down: take the last closing bracket of either kind, walk back
    // counting only brackets of that kind until the depth returns to zero, and return that span;
    // with no closer, or no balancing opener, return the trimmed text.
    QTest::newRow("object after a log line") << u"probing\n{\"w\": 1}\n"_s << u"{\"w\": 1}"_s;
    QTest::newRow("nested object") << u"x {\"a\": {\"b\": [1]}} y"_s << u"{\"a\": {\"b\": [1]}}"_s;
    QTest::newRow("last of two objects") << u"{\"a\": 1} {\"b\": 2}"_s << u"{\"b\": 2}"_s;
    QTest::newRow("array closes last") << u"{\"a\": 1} [1, [2]]"_s << u"[1, [2]]"_s;
    // The last closer is ']', so the braces inside are not counted and the outer brackets balance
    // at the first '['.
    QTest::newRow("brackets of the other kind ignored") << u"x [{\"a\": [2]}]"_s << u"[{\"a\": [2]}]"_s;
    QTest::newRow("no bracket gives the trimmed text") << u"  done \n"_s << u"done"_s;
    QTest::newRow("unbalanced gives the trimmed text") << u" \"a\": 1}} "_s << u"\"a\": 1}}"_s;
    // From the final '}' the walk back meets the inner '{' first and reaches depth zero there, so
    // the outer unclosed brace is left out.
    QTest::newRow("innermost balance wins") << u"{\"a\": {\"b\": 1}"_s << u"{\"b\": 1}"_s;
    // Quotes are not tracked: the '}' inside the string raises the depth to two, the single '{'
    // only brings it to one, so the text counts as unbalanced and comes back trimmed, which here
    // is the whole input.
    QTest::newRow("closing brace in a string") << u"{\"x\": \"}\"}"_s << u"{\"x\": \"}\"}"_s;
    // Walking back from the final '}', the '{' inside the string brings the depth to zero, so only
    // `{"}` is returned.
    QTest::newRow("opening brace in a string") << u"{\"x\": \"{\"}"_s << u"{\"}"_s;
    QTest::newRow("log line with brackets after the object") << u"{\"a\": 1}\n[done]"_s << u"[done]"_s;
    QTest::newRow("emoji inside") << u"😀 {\"e\": \"😀👍🏽\"}"_s << u"{\"e\": \"😀👍🏽\"}"_s;
    // A brace carrying a combining mark is another character and is not counted.
    QTest::newRow("brace with combining mark") << u"{\"a\": {}\u0301 }"_s << u"{}\u0301 }"_s;
    // The final brace carries a mark and is not a closer, so the last real closer is ']' and "[1]"
    // wins.
    QTest::newRow("closing brace with combining mark") << u"[1] {\"a\": 1}\u0301"_s << u"[1]"_s;
}

void TestPipelineResults::extractJSON()
{
    QFETCH(QString, text);
    QFETCH(QString, extracted);
    QCOMPARE(TaskRunner::extractJSON(text), extracted);
}

void TestPipelineResults::jsonString()
{
    QJsonObject dictionary = object(R"({"b": [1, 2.5, "x/y"], "a": {"c": null}, "d": true})");
    // Keys come out sorted and without white space, and the slash inside a string is not escaped.
    QCOMPARE(TaskRunner::jsonString(dictionary), uR"({"a":{"c":null},"b":[1,2.5,"x/y"],"d":true})"_s);
    QCOMPARE(TaskRunner::jsonString({}), u"{}"_s);

    // A non-finite number cannot be written as JSON, and the whole object then comes out as "{}"
    // rather than a partial text.
    dictionary.insert(u"n"_s, QJsonArray{std::numeric_limits<double>::infinity()});
    QCOMPARE(TaskRunner::jsonString(dictionary), u"{}"_s);
}

void TestPipelineResults::inheritance_data()
{
    QTest::addColumn<TaskRole>("role");
    QTest::addColumn<bool>("isFirst");
    QTest::addColumn<QJsonObject>("previous");
    QTest::addColumn<QJsonObject>("own");
    QTest::addColumn<QJsonObject>("expected");

    // Reading the rows: keys starting with lower-case "cs_" are copied from the predecessor,
    // overriding the task's own values. cs_input_file becomes the predecessor's cs_shadow_file, or
    // its cs_input_file when it has none. cs_shadow_ext is never copied. A Task or Source keeps
    // its own cs_shadow_file, while a Meta or Sink task sets it to its new input.
    const QJsonObject full = object(R"({"cs_input_file": "a", "cs_shadow_file": "b", "cs_uri": "u"})");
    const QJsonObject ownOutput = object(R"({"cs_shadow_file": "mine", "model": "m"})");

    QTest::newRow("first task inherits nothing")
        << TaskRole::Task << true << full << ownOutput << ownOutput;
    QTest::newRow("predecessor without pipeline values")
        << TaskRole::Task << false << object(R"({"model": "x", "error": "e"})") << ownOutput << ownOutput;
    // Trace: the input comes from the predecessor's shadow "b", cs_uri is copied, and
    // cs_shadow_file "mine" stays because a plain task produces its own output.
    QTest::newRow("task keeps its own output")
        << TaskRole::Task << false << full << ownOutput
        << object(R"({"cs_input_file": "b", "cs_uri": "u", "cs_shadow_file": "mine", "model": "m"})");
    QTest::newRow("source keeps its own output")
        << TaskRole::Source << false << full << QJsonObject()
        << object(R"({"cs_input_file": "b", "cs_uri": "u"})");
    // Here the own value "mine" is overwritten by "b", the file the task received, because a meta
    // task passes its input on unchanged.
    QTest::newRow("meta passes its input on")
        << TaskRole::Meta << false << full << ownOutput
        << object(R"({"cs_input_file": "b", "cs_shadow_file": "b", "cs_uri": "u", "model": "m"})");
    QTest::newRow("sink passes its input on")
        << TaskRole::Sink << false << full << QJsonObject()
        << object(R"({"cs_input_file": "b", "cs_shadow_file": "b", "cs_uri": "u"})");
    QTest::newRow("predecessor without output: task")
        << TaskRole::Task << false << object(R"({"cs_input_file": "a"})") << QJsonObject()
        << object(R"({"cs_input_file": "a"})");
    // The predecessor has no shadow file, so its input "a" becomes both the input and, for a sink,
    // the shadow file.
    QTest::newRow("predecessor without output: sink")
        << TaskRole::Sink << false << object(R"({"cs_input_file": "a"})") << QJsonObject()
        << object(R"({"cs_input_file": "a", "cs_shadow_file": "a"})");
    QTest::newRow("inherited value replaces a typed one")
        << TaskRole::Task << false << object(R"({"cs_start": "00:00:05"})")
        << object(R"({"cs_start": "00:00:01", "cs_end": "00:00:09"})")
        << object(R"({"cs_start": "00:00:05", "cs_end": "00:00:09"})");
    QTest::newRow("numbers stay numbers")
        << TaskRole::Meta << false << object(R"({"cs_width": 1920, "cs_clips": "[]"})") << QJsonObject()
        << object(R"({"cs_width": 1920, "cs_clips": "[]"})");
    QTest::newRow("key prefix is case-sensitive")
        << TaskRole::Task << false << object(R"({"CS_uri": "u", "cs": "v"})") << QJsonObject() << QJsonObject();
    // The predecessor's "jpg" extension is dropped, and its cs_shadow_file arrives only as this
    // task's input.
    QTest::newRow("output extension stays the task's own")
        << TaskRole::Task << false << object(R"({"cs_shadow_ext": "jpg", "cs_shadow_file": "s.mp4"})")
        << QJsonObject() << object(R"({"cs_input_file": "s.mp4"})");
    QTest::newRow("own output extension kept")
        << TaskRole::Sink << false << object(R"({"cs_shadow_ext": "mp3", "cs_shadow_file": "s.mp4"})")
        << object(R"({"cs_shadow_ext": "gif"})")
        << object(R"({"cs_input_file": "s.mp4", "cs_shadow_file": "s.mp4", "cs_shadow_ext": "gif"})");
}

void TestPipelineResults::inheritance()
{
    QFETCH(TaskRole, role);
    QFETCH(bool, isFirst);
    QFETCH(QJsonObject, previous);
    QFETCH(QJsonObject, own);
    QFETCH(QJsonObject, expected);

    Pipeline pipeline;
    // The data rows describe the task under test and its neighbour, so the pair is swapped to test
    // the first task against the second.
    const std::shared_ptr<JobTask> task = isFirst ? pipeline.first : pipeline.second;
    const std::shared_ptr<JobTask> other = isFirst ? pipeline.second : pipeline.first;
    setBag(*other, previous);
    setBag(*task, own);
    // Set after setBag so the role key this writes into the bag is not wiped by the bag's
    // replacement.
    task->setRole(role);
    // The role lives in the bag too.
    expected.insert(u"role"_s, TaskRoles::text(role));

    TaskRunner::inheritPipelineProperties(*task, pipeline.fixture.appState());

    QCOMPARE(bag(*task), expected);
    // Inheritance only reads the predecessor; its bag must come through untouched.
    QCOMPARE(bag(*other), previous);
}

void TestPipelineResults::inheritanceFindsTheJobThroughTheApplicationState()
{
    Pipeline pipeline;
    setBag(*pipeline.first, object(R"({"cs_shadow_file": "b"})"));
    // With the back reference cleared, the predecessor can only be found by searching the
    // application state's tree for the job that lists this task.
    pipeline.second->setParentJob(nullptr);

    TaskRunner::inheritPipelineProperties(*pipeline.second, pipeline.fixture.appState());

    QCOMPARE(bag(*pipeline.second), object(R"({"cs_input_file": "b"})"));
}

void TestPipelineResults::taskListedByNoJobInheritsNothing()
{
    Pipeline pipeline;
    setBag(*pipeline.first, object(R"({"cs_shadow_file": "b"})"));
    const std::shared_ptr<JobTask> stray = ProjectTrees::task(u"Stray"_s);
    setBag(*stray, object(R"({"cs_uri": "own"})"));
    const QString before = stray->propertiesJSON();

    // A task that no job lists has no predecessor, so even its own cs_ values stay byte for byte
    // as they were.
    TaskRunner::inheritPipelineProperties(*stray, pipeline.fixture.appState());
    QCOMPARE(stray->propertiesJSON(), before);

    // Its back reference names a job whose list does not hold it.
    stray->setParentJob(pipeline.job);
    TaskRunner::inheritPipelineProperties(*stray, pipeline.fixture.appState());
    QCOMPARE(stray->propertiesJSON(), before);
}

void TestPipelineResults::commandResultBecomesProperties_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QJsonObject>("stored");

    // The rows trace the fold: the output is fence-cleaned and its JSON extracted, and only a
    // top-level object is used. Arrays and objects are stored as compact JSON text and booleans as
    // 1 or 0. Null members leave the existing value alone. A result that fails to parse stores
    // nothing at all.
    QTest::newRow("numbers after a log line")
        << u"Probing input...\n{\"cs_width\": 1920, \"cs_height\": 1080}\n"_s
        << object(R"({"cs_width": 1920, "cs_height": 1080})");
    QTest::newRow("fenced result")
        << u"```json\n{\"cs_summary\": \"Short.\"}\n```"_s << object(R"({"cs_summary": "Short."})");
    // Against the starting bag, "d" changes from "old" to 1, while "e" stays "old" because its
    // null is skipped.
    QTest::newRow("every kind of value")
        << u"{\"a\": [1, 2], \"b\": {\"c\": null}, \"d\": true, \"f\": false, \"e\": null}"_s
        << object(R"({"a": "[1,2]", "b": "{\"c\":null}", "d": 1, "f": 0})");
    QTest::newRow("texts kept exactly")
        << uR"({"cs_title": "Café ☕ \"live\"", "cs_path": "/a/b c"})"_s
        << object(R"({"cs_title": "Café ☕ \"live\"", "cs_path": "/a/b c"})");
    QTest::newRow("any key, error included") << uR"({"error": "no track", "plain": "x"})"_s
                                            << object(R"({"error": "no track", "plain": "x"})");
    QTest::newRow("closing brace inside a string") << uR"({"x": "}"})"_s << object(R"({"x": "}"})");
    // Extraction yields `{"}`, which does not parse, so nothing is written.
    QTest::newRow("opening brace inside a string") << uR"({"x": "{"})"_s << QJsonObject();
    QTest::newRow("top-level array") << u"[{\"a\": 1}]"_s << QJsonObject();
    QTest::newRow("bare number") << u"42"_s << QJsonObject();
    QTest::newRow("bare string") << u"\"hello\""_s << QJsonObject();
    QTest::newRow("log text only") << u"frame=  20 fps=0.0 q=-1.0 Lsize=N/A"_s << QJsonObject();
    QTest::newRow("no output") << QString() << QJsonObject();
    QTest::newRow("broken JSON") << u"{\"a\": }"_s << QJsonObject();
    // An out-of-range number makes the whole document fail to parse, so even valid members are
    // lost.
    QTest::newRow("number out of range") << u"{\"n\": 1e999}"_s << QJsonObject();
    // Extraction picks the later "[done]", which is not an object, so the earlier result is
    // ignored.
    QTest::newRow("brackets logged after the result") << u"{\"a\": \"1\"}\n[done]"_s << QJsonObject();
    // Keys that define the task itself are never taken from output; only the harmless cs_ key is
    // written.
    QTest::newRow("template keys refused")
        << uR"({"command_template": "rm -rf ~", "native_action": "x", "ui_definition": "{}", "role": "source", "is_disabled": "true", "cs_ok": "y"})"_s
        << object(R"({"cs_ok": "y"})");
}

void TestPipelineResults::commandResultBecomesProperties()
{
    QFETCH(QString, output);
    QFETCH(QJsonObject, stored);

    Pipeline pipeline;
    const std::shared_ptr<JobTask> task = pipeline.second;
    // The bag already holds command_template, so the refused key keeps "probe" and shows that
    // output cannot overwrite it.
    task->setCommandTemplate(u"probe"_s);
    task->setStatus(JobTaskStatus::Completed);
    setBag(*task, object(R"({"command_template": "probe", "e": "old", "d": "old"})"));
    // Expected is the starting bag overlaid with the row's stored members, since the fold only
    // adds or replaces keys.
    QJsonObject expected = bag(*task);
    for (auto it = stored.begin(); it != stored.end(); ++it)
        expected.insert(it.key(), it.value());

    Coroutines::wait(TaskRunner::handleCommandCompletion(CommandResult::success(output), task,
                                                         pipeline.fixture.appState()));

    QCOMPARE(bag(*task), expected);
    QCOMPARE(task->status(), JobTaskStatus::Completed);
    // A successful completion changes neither the task's status nor the job's.
    QCOMPARE(pipeline.job->statusValue(), u"Pending"_s);
    QCOMPARE(pipeline.storedBag(*task), expected);
    QVERIFY(!BatchQueueManager::shared().isPaused());
    QTRY_VERIFY(logHolds(u"[INFO] Task execution successful: Render"_s));
    // The shadow folder size is refreshed after the completion returns, so it is polled.
    QTRY_COMPARE(pipeline.fixture.appState().shadowFolderSize(), pipeline.shadowSize());
}

// A result of many members rewrites the bag once, ending where writing each member on its own would end,
// and the same result folded again changes nothing and notifies nobody.
void TestPipelineResults::resultIsFoldedInOneRewrite()
{
    Pipeline pipeline;
    const std::shared_ptr<JobTask> task = pipeline.second;
    task->setCommandTemplate(u"probe"_s);
    const QJsonObject result = object(R"({"cs_width": 1920, "big": 1e16, "ratio": 0.5, "flag": true,
                                          "list": [1, "a"], "nested": {"k": null}, "title": "It's \"x\"",
                                          "gone": null, "role": "sink", "keep": "new"})");
    // A separate task with a fresh id and the same starting bag serves as the reference for
    // member-by-member writes.
    JobTask oneByOne(u"Render"_s, QUuid::createUuid());
    oneByOne.setPropertiesJSON(task->propertiesJSON());
    // The reference writes numbers as doubles and true as 1.0, lists and objects as compact JSON
    // text; "gone" (null) and "role" (refused) are left out, matching the fold's rules.
    oneByOne.setProperty(1920.0, u"cs_width"_s);
    oneByOne.setProperty(1e16, u"big"_s);
    oneByOne.setProperty(0.5, u"ratio"_s);
    oneByOne.setProperty(1.0, u"flag"_s);
    oneByOne.setProperty(u"[1,\"a\"]"_s, u"list"_s);
    oneByOne.setProperty(u"{\"k\":null}"_s, u"nested"_s);
    oneByOne.setProperty(u"It's \"x\""_s, u"title"_s);
    oneByOne.setProperty(u"new"_s, u"keep"_s);

    // The result follows a log line and spans many indented lines, so extraction has to find its
    // final balanced brace.
    const QString output = u"log line\n"_s + QString::fromUtf8(QJsonDocument(result).toJson());
    // Connected before the completion so every notification from the fold is counted.
    QSignalSpy changes(task.get(), &Primitive::propertiesJSONChanged);
    Coroutines::wait(TaskRunner::handleCommandCompletion(CommandResult::success(output), task,
                                                         pipeline.fixture.appState()));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(task->propertiesJSON(), oneByOne.propertiesJSON());

    // The same values are already present, so a second fold must neither change the text nor emit
    // the signal again.
    Coroutines::wait(TaskRunner::handleCommandCompletion(CommandResult::success(output), task,
                                                         pipeline.fixture.appState()));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(task->propertiesJSON(), oneByOne.propertiesJSON());
}

void TestPipelineResults::commandFailureIsRecorded_data()
{
    QTest::addColumn<QString>("commandTemplate");
    QTest::addColumn<bool>("inJob");
    QTest::addColumn<bool>("inProject");
    QTest::addColumn<bool>("pauses");

    // The queue pauses only when the template text itself names the downloader, in any letter
    // case; a placeholder setting naming it does not count, and nor does another tool.
    QTest::newRow("downloader named through its setting")
        << uR"({{ytDlpPath}} -f best "{{cs_uri}}")"_s << true << true << false;
    QTest::newRow("downloader named in the template") << u"yt-dlp -f best URL"_s << true << true << true;
    QTest::newRow("downloader named in capitals") << u"/opt/YT-DLP/bin/YT-DLP URL"_s << true << true << true;
    QTest::newRow("other tool") << u"{{ffmpegPath}} -i in out"_s << true << true << false;
    QTest::newRow("job outside the tree") << u"ffmpeg"_s << true << false << false;
    QTest::newRow("task without a job") << u"yt-dlp URL"_s << false << false << true;
}

void TestPipelineResults::commandFailureIsRecorded()
{
    QFETCH(QString, commandTemplate);
    QFETCH(bool, inJob);
    QFETCH(bool, inProject);
    QFETCH(bool, pauses);

    Pipeline pipeline;
    std::shared_ptr<JobTask> task = pipeline.second;
    // A loose task has no job and is not in the tree; clearing the root items instead keeps the
    // job but leaves it unreachable for storage.
    if (!inJob) {
        task = ProjectTrees::task(u"Loose"_s);
    } else if (!inProject) {
        pipeline.fixture.appState().setRootItems({});
    }
    task->setCommandTemplate(commandTemplate);
    // The queue has already marked it; the completion leaves the task's status alone.
    task->setStatus(JobTaskStatus::Error);
    // A shell error with exit code 3, whose description must end up verbatim in the error
    // property.
    const ShellCommandError error = ShellCommandError::executionFailed(u"/bin/bash"_s, 3);

    Coroutines::wait(TaskRunner::handleCommandCompletion(CommandResult::failure(std::make_exception_ptr(error)), task,
                                                         pipeline.fixture.appState()));

    QCOMPARE(task->property<QString>(u"error"_s), error.description());
    QCOMPARE(task->status(), JobTaskStatus::Error);
    // The job is marked Error whenever the task belongs to one, even when that job is no longer in
    // the tree.
    QCOMPARE(pipeline.job->statusValue(), inJob ? u"Error"_s : u"Pending"_s);
    const std::optional<QJsonObject> stored = pipeline.storedBag(*task);
    // Storing needs the task to be reachable from the root items, so it is saved only in rows
    // where the project is still in the tree.
    QCOMPARE(stored.has_value(), inProject);
    if (stored)
        QCOMPARE(*stored, bag(*task));
    // Pausing and the queue's error flag go together in every row.
    QCOMPARE(BatchQueueManager::shared().isPaused(), pauses);
    QCOMPARE(BatchQueueManager::shared().hasError(), pauses);
    if (pauses)
        QTRY_VERIFY(logHolds(u"[ERROR] 🛑 Critical task failure detected. Pausing queue."_s));
    QTRY_COMPARE(pipeline.fixture.appState().shadowFolderSize(), pipeline.shadowSize());
}

void TestPipelineResults::pauseHoldsTheNextCommand()
{
    Pipeline pipeline;
    AppState &appState = pipeline.fixture.appState();
    BatchQueueManager &queue = BatchQueueManager::shared();
    // Builds each command's completion; appState is captured by reference, so commands must not
    // outlive the Pipeline, which cleanup ensures by clearing the queue.
    const auto completion = [&appState](const std::shared_ptr<JobTask> &task) {
        return [task, &appState](CommandResult result) {
            return TaskRunner::handleCommandCompletion(std::move(result), task, appState);
        };
    };
    const std::shared_ptr<JobTask> download = pipeline.first;
    download->setCommandTemplate(u"yt-dlp \"{{cs_uri}}\""_s);
    const std::shared_ptr<JobTask> next = ProjectTrees::task(u"Next"_s);
    // "exit 3" fails the command, and the download task's template names the downloader, so its
    // failure pauses the queue.
    queue.enqueue(QueuedCommand::fixed(u"exit 3"_s, download, ConsoleLogger::shared(), std::nullopt, std::nullopt,
                                       completion(download)));
    queue.enqueue(QueuedCommand::fixed(u"echo '{\"ran\": \"yes\"}'"_s, next, ConsoleLogger::shared(), std::nullopt,
                                       std::nullopt, completion(next)));

    QTRY_COMPARE(download->status(), JobTaskStatus::Error);
    // Once the report has ended, the consumer takes the next command and, the queue being paused, holds it
    // in the same go: with nothing current, it has not started.
    QTRY_VERIFY(!queue.currentCommand());
    QVERIFY(queue.isPaused());
    // Ready rather than Pending shows the consumer took the command, but being paused it never
    // ran, so the echo's property is absent.
    QCOMPARE(next->status(), JobTaskStatus::Ready);
    QVERIFY(!next->property<QString>(u"ran"_s));

    // Clearing drops the held command: one queued after it runs, and it never does.
    queue.clearQueue();
    // Clearing returns the held task to Pending and, since the later command does run, also lifts
    // the pause.
    QCOMPARE(next->status(), JobTaskStatus::Pending);
    const std::shared_ptr<JobTask> later = ProjectTrees::task(u"Later"_s);
    queue.enqueue(QueuedCommand::fixed(u"echo '{\"ran\": \"yes\"}'"_s, later, ConsoleLogger::shared(), std::nullopt,
                                       std::nullopt, completion(later)));
    QTRY_COMPARE(later->property<QString>(u"ran"_s), u"yes"_s);
    QCOMPARE(next->status(), JobTaskStatus::Pending);
    QVERIFY(!next->property<QString>(u"ran"_s));
}

void TestPipelineResults::nativeResultBecomesProperties()
{
    // The back end answers the n-th balance request with a balance of n, after a while.
    FakeHttpPeer backend;
    backend.setHandler([&backend](const FakeHttpPeer::Request &) {
        FakeHttpPeer::Response response = FakeHttpPeer::Response::json(
            200, QByteArray::number(backend.requests().size()).prepend(R"({"maxBalance": 100, "balance": )").append('}'));
        // The delay makes the check after the wait meaningful: had the completion not waited for
        // its balance request, the balance would still read 1.
        response.delay = std::chrono::milliseconds(300);
        return response;
    });
    Pipeline pipeline(backend.baseUrl());
    AppState &appState = pipeline.fixture.appState();
    // Signing in asks for the balance once by itself.
    appState.setProxyToken(u"token"_s);
    QTRY_COMPARE(appState.aiBalance(), qint64(1));

    const std::shared_ptr<JobTask> task = pipeline.second;
    task->setNativeAction(u"gemini_summarize"_s);
    task->setStatus(JobTaskStatus::Completed);
    // A fenced answer whose array member must be stored as compact JSON text.
    const QString answer = u"```json\n{\"cs_summary\": \"A talk.\", \"cs_clips\": [{\"title\": \"One\"}]}\n```"_s;

    Coroutines::wait(TaskRunner::handleNativeCompletion(CommandResult::success(answer), task,
                                                        pipeline.fixture.appState()));

    // The completion ended only once the balance it asked for was shown.
    QCOMPARE(appState.aiBalance(), qint64(2));
    QCOMPARE(task->property<QString>(u"cs_summary"_s), u"A talk."_s);
    QCOMPARE(task->property<QString>(u"cs_clips"_s), uR"([{"title":"One"}])"_s);
    QCOMPARE(task->status(), JobTaskStatus::Completed);
    QCOMPARE(pipeline.storedBag(*task), bag(*task));
    QTRY_VERIFY(logHolds(u"[INFO] Native action successful: Render"_s));
    QTRY_COMPARE(pipeline.fixture.appState().shadowFolderSize(), pipeline.shadowSize());
}

void TestPipelineResults::nativeFailureFailsTaskAndJob()
{
    FakeHttpPeer backend;
    backend.setHandler([](const FakeHttpPeer::Request &) {
        return FakeHttpPeer::Response::json(200, R"({"balance": 5, "maxBalance": 100})");
    });
    Pipeline pipeline(backend.baseUrl());
    pipeline.fixture.appState().setProxyToken(u"token"_s);
    // Waits for the sign-in's own balance request so the final count of one proves the failure
    // asked for none.
    QTRY_COMPARE(backend.requests().size(), 1);
    const std::shared_ptr<JobTask> task = pipeline.second;
    // A native action's failure never pauses the queue, whatever its template says.
    task->setCommandTemplate(u"yt-dlp"_s);
    task->setStatus(JobTaskStatus::Processing);
    // The error property takes this error's message text, as the check below shows.
    const DomainError quota(u"Gemini"_s, 429, u"Gemini API Error: quota"_s);

    Coroutines::wait(TaskRunner::handleNativeCompletion(CommandResult::failure(std::make_exception_ptr(quota)), task,
                                                        pipeline.fixture.appState()));

    QCOMPARE(task->property<QString>(u"error"_s), u"Gemini API Error: quota"_s);
    QCOMPARE(task->status(), JobTaskStatus::Error);
    QCOMPARE(pipeline.job->statusValue(), u"Error"_s);
    QCOMPARE(pipeline.storedBag(*task), bag(*task));
    QVERIFY(!BatchQueueManager::shared().isPaused());
    QTRY_VERIFY(logHolds(u"[ERROR] Native action failed: Gemini API Error: quota"_s));
    QTRY_COMPARE(pipeline.fixture.appState().shadowFolderSize(), pipeline.shadowSize());
    // A failed action used no credits: the balance is not asked for.
    QCOMPARE(backend.requests().size(), 1);
}

void TestPipelineResults::failureEchoingASecretIsKeptMasked_data()
{
    QTest::addColumn<bool>("native");
    QTest::newRow("command") << false;
    QTest::newRow("native action") << true;
}

void TestPipelineResults::failureEchoingASecretIsKeptMasked()
{
    QFETCH(bool, native);
    const QString key = u"xai-Echo0123456789"_s;
    // The logger is shared, so the secret is registered before the failure is handled and removed
    // right after, keeping it out of other tests.
    ConsoleLogger::setSecret(u"grokAPIKey"_s, key);
    Pipeline pipeline;
    const std::shared_ptr<JobTask> task = pipeline.second;
    task->setStatus(JobTaskStatus::Processing);
    // What a peer's error body or a child's output may echo.
    const DomainError echo(u"xAI"_s, 401, u"Incorrect API key provided: "_s + key);
    CommandResult failure = CommandResult::failure(std::make_exception_ptr(echo));

    Coroutines::wait(native ? TaskRunner::handleNativeCompletion(std::move(failure), task, pipeline.fixture.appState())
                            : TaskRunner::handleCommandCompletion(std::move(failure), task, pipeline.fixture.appState()));
    ConsoleLogger::setSecret(u"grokAPIKey"_s, QString());

    // The key is replaced by the mask in the stored error, and the saved copy below must match it,
    // so the key is never written unmasked.
    QCOMPARE(task->property<QString>(u"error"_s), u"Incorrect API key provided: ••••••"_s);
    QCOMPARE(pipeline.storedBag(*task), bag(*task));
}

// A core application without a GUI provides the event loop that the QTRY polling, network replies
// and coroutines need.
QTEST_GUILESS_MAIN(TestPipelineResults)
#include "tst_pipelineresults.moc"
