#include "ClipsteadCore/AI/QwenError.h"
#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/ShellCommandError.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Foundation/FileReadError.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/Coroutines.h"
#include "support/ProjectTrees.h"
#include "support/ScopedEnvironment.h"
#include "support/StandInVoiceEngine.h"
#include "support/ToolRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

// The local voice action "qwen_tts": what it hands the voice script, how it judges the script's work, and the
// real default script run through the dispatcher and the queue with a stand-in voice model.
namespace {

const QString voiceScript = QStringLiteral(CLIPSTEAD_BINARY_DIR "/ClipsteadBasic/Scripts/run_qwen_tts.py");

// Stands in for python3 running the voice script: records its arguments (the script's path first) as a JSON
// array in the file named by STAND_IN_ARGUMENTS, then acts as STAND_IN_BEHAVIOUR says: "write" (the default)
// writes a small file at the --output path, "silent" only prints, "empty" writes an empty file, "fail" prints
// and exits with status 3, "linger" waits half a minute and then writes the file.
const char recordingPython[] = R"~~(#!/usr/bin/python3
import json, os, sys, time
arguments = sys.argv[1:]
with open(os.environ["STAND_IN_ARGUMENTS"], "w") as record:
    json.dump(arguments, record)
behaviour = os.environ.get("STAND_IN_BEHAVIOUR", "write")
output = arguments[arguments.index("--output") + 1]
print("hello from the script")
if behaviour == "write":
    with open(output, "wb") as out:
        out.write(b"RIFF voice")
elif behaviour == "empty":
    open(output, "wb").close()
elif behaviour == "fail":
    sys.exit(3)
elif behaviour == "linger":
    sys.stdout.flush()
    time.sleep(30)
    with open(output, "wb") as out:
        out.write(b"RIFF late")
)~~";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The error's type as the tables name it, and its description.
QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QwenError &error) {
        return u"QwenError: "_s + error.description();
    } catch (const FileReadError &) {
        return u"FileReadError"_s;
    } catch (const ShellCommandError &error) {
        return error.kind() == ShellCommandError::Kind::commandNotFound ? u"ShellCommandError: not started"_s
                                                                        : u"ShellCommandError: failed"_s;
    } catch (const ClipsteadError &error) {
        return u"other: "_s + error.description();
    }
}

// One job whose transcription has run, followed by the voice task under test, with a transcript and a
// planned output from the step before it.
struct VoiceRun
{
    AppStateFixture fixture;
    std::shared_ptr<JobTask> previous = ProjectTrees::task(u"Transcribe"_s, JobTaskStatus::Completed);
    std::shared_ptr<JobTask> task;
    std::shared_ptr<Job> job;
    TaskPaths settings;
    CancellationToken cancellation;

    explicit VoiceRun(const QString &templateName = u"Transcript to Voice"_s)
        : task(TaskTemplate::named(templateName)->makeTask())
        , job(ProjectTrees::job(u"Launch Day"_s, {previous, task}))
    {
        fixture.appState().setRootItems({AnyHierarchyItem(ProjectTrees::project(u"Show"_s, {job}))});
        previous->setProperty(path(u"talk.mp4"_s), u"cs_shadow_file"_s);
        previous->setProperty(path(u"talk.txt"_s), u"cs_transcript_txt"_s);
        settings.values.insert(u"shadowFolderPath"_s, path(u"shadow"_s));
    }

    QString path(const QString &name) const { return fixture.folder() + u'/' + name; }

    // The result text, or the error described as `describe` does.
    QString outcome()
    {
        try {
            return Coroutines::wait(TaskRunner::executeNativeAction(u"qwen_tts"_s, task, fixture.appState(), settings,
                                                                    cancellation));
        } catch (...) {
            return describe(std::current_exception());
        }
    }
};

QString result(const QString &wav)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{u"cs_shadow_file"_s, wav}}).toJson(QJsonDocument::Compact));
}

}

class VoiceSynthesisActionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void handsTheScriptItsArguments_data();
    void handsTheScriptItsArguments();
    void reportsWhatWentWrong_data();
    void reportsWhatWentWrong();
    void aStopEndsTheScript();
    void speaksThroughTheQueue_data();
    void speaksThroughTheQueue();
    void theScriptNamesTheMissingPackage();

private:
    QStringList recordedArguments() const;

    QTemporaryDir m_scratch;
    QString m_python;
    QString m_engine;
    std::unique_ptr<ScopedEnvironment> m_argumentsFile;
};

void VoiceSynthesisActionTest::initTestCase()
{
    QVERIFY2(QFileInfo(voiceScript).isFile(), "the voice script is copied beside the executable");
    m_python = m_scratch.filePath(u"python3"_s);
    QVERIFY(writeFile(m_python, recordingPython));
    QVERIFY(QFile::setPermissions(m_python, QFile::permissions(m_python) | QFileDevice::ExeOwner));
    m_engine = m_scratch.filePath(u"engine"_s);
    QVERIFY(writeStandInVoiceEngine(m_engine));
    m_argumentsFile = std::make_unique<ScopedEnvironment>(
        "STAND_IN_ARGUMENTS", QFile::encodeName(m_scratch.filePath(u"arguments.json"_s)));
}

void VoiceSynthesisActionTest::init()
{
    QFile::remove(m_scratch.filePath(u"arguments.json"_s));
}

QStringList VoiceSynthesisActionTest::recordedArguments() const
{
    QStringList arguments;
    const QJsonArray recorded = QJsonDocument::fromJson(contents(m_scratch.filePath(u"arguments.json"_s))).array();
    for (const QJsonValue &argument : recorded)
        arguments.append(argument.toString());
    return arguments;
}

void VoiceSynthesisActionTest::handsTheScriptItsArguments_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("sentText");    // empty when the whole transcript goes
    QTest::addColumn<QString>("script");      // the setting; empty for the default
    QTest::addColumn<QString>("plannedOutput"); // the step before's output; "<none>" for none at all
    QTest::addColumn<QString>("referenceAudio");
    QTest::addColumn<QString>("referenceText");
    // The script, the text and the output file are filled in by the test.
    QTest::addColumn<QStringList>("arguments");

    const QStringList plain{u"(script)"_s, u"--text"_s, u"(text)"_s, u"--output"_s, u"(wav)"_s};
    QTest::newRow("defaults") << "Hello there." << "" << "" << "talk.mp4" << "" << "" << plain;
    QTest::newRow("own script, even when missing") << "Hello there." << "" << "/nowhere/speak.py" << "talk.mp4"
                                                   << "" << "" << plain;
    QTest::newRow("reference audio only") << "Hi" << "" << "" << "talk.mp4" << "/me/sample.wav" << ""
                                          << (plain + QStringList{u"--ref-audio"_s, u"/me/sample.wav"_s});
    QTest::newRow("reference text only")
        << "Hi" << "" << "" << "talk.mp4" << "" << "It's me, \"quoted\"\nand more."
        << (plain + QStringList{u"--ref-text"_s, u"It's me, \"quoted\"\nand more."_s});
    QTest::newRow("both references")
        << "Hi" << "" << "" << "talk.mp4" << "/me/sample.wav" << "It's me."
        << (plain + QStringList{u"--ref-audio"_s, u"/me/sample.wav"_s, u"--ref-text"_s, u"It's me."_s});
    QTest::newRow("an output without extension") << "Hi" << "" << "" << "talk" << "" << "" << plain;
    QTest::newRow("no output planned") << "Hi" << "" << "" << "<none>" << "" << "" << plain;
    QTest::newRow("300 characters go whole") << QString(300, u'a') << "" << "" << "talk.mp4" << "" << "" << plain;
    QTest::newRow("301 characters are cut") << QString(301, u'a') << QString(300, u'a') << "" << "talk.mp4" << ""
                                            << "" << plain;
    QTest::newRow("an emoji counts once") << u"👩‍👩‍👧"_s + QString(300, u'b') << u"👩‍👩‍👧"_s + QString(299, u'b')
                                         << "" << "talk.mp4" << "" << "" << plain;
    QTest::newRow("blanks at the edges stay") << u"\n  -- Hello \"you\" $(ls)  \n"_s << "" << "" << "talk.mp4" << ""
                                              << "" << plain;
}

void VoiceSynthesisActionTest::handsTheScriptItsArguments()
{
    QFETCH(QString, transcript);
    QFETCH(QString, sentText);
    QFETCH(QString, script);
    QFETCH(QString, plannedOutput);
    QFETCH(QString, referenceAudio);
    QFETCH(QString, referenceText);
    QFETCH(QStringList, arguments);

    VoiceRun run;
    QVERIFY(writeFile(run.path(u"talk.txt"_s), transcript.toUtf8()));
    run.settings.values.insert(u"ttsPythonPath"_s, m_python);
    run.settings.values.insert(u"ttsScriptPath"_s, script);
    if (plannedOutput == u"<none>")
        run.previous->removeProperty(u"cs_shadow_file"_s);
    else
        run.previous->setProperty(run.path(plannedOutput), u"cs_shadow_file"_s);
    run.task->setProperty(referenceAudio, u"cs_ref_audio"_s);
    run.task->setProperty(referenceText, u"cs_ref_text"_s);

    const QString outcome = run.outcome();

    const QString wav = plannedOutput == u"<none>"
        ? run.path(u"shadow/voice_"_s + Text::md5(run.task->id().toString(QUuid::WithoutBraces)).left(12) + u".wav"_s)
        : run.path(u"talk.wav"_s);
    QCOMPARE(outcome, result(wav));
    QCOMPARE(contents(wav), "RIFF voice");
    // Set at once, not only when the completion takes the result in.
    QCOMPARE(run.task->property<QString>(u"cs_shadow_file"_s), wav);

    const QString expectedScript =
        script.isEmpty() ? QCoreApplication::applicationDirPath() + u"/Scripts/run_qwen_tts.py"_s : script;
    QStringList expected = arguments;
    expected.replace(0, expectedScript);
    expected.replace(2, sentText.isEmpty() ? transcript : sentText);
    expected.replace(4, wav);
    QCOMPARE(recordedArguments(), expected);
}

void VoiceSynthesisActionTest::reportsWhatWentWrong_data()
{
    QTest::addColumn<QString>("transcriptFile"); // a name not created for a missing file
    QTest::addColumn<QByteArray>("transcript");
    QTest::addColumn<QString>("python");        // "<recorder>" for the recording stand-in
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<bool>("staleOutput");       // a file from an earlier run stands at the output path
    QTest::addColumn<QString>("error");          // "%1" stands for the transcript's path
    QTest::addColumn<bool>("started");

    const QString notFound =
        u"QwenError: Qwen API Error: Transcript file not found at: %1. Please run the Transcribe task first."_s;
    const QString noOutput =
        u"QwenError: Qwen API Error: Local TTS failed to produce output. Output log: hello from the script\n"_s;
    QTest::newRow("no transcript file") << "gone.txt" << QByteArray() << "<recorder>" << QByteArray() << false
                                        << notFound << false;
    QTest::newRow("blank transcript") << "talk.txt" << QByteArray(" \n\t\n") << "<recorder>" << QByteArray() << false
                                      << "QwenError: Qwen API Error: Transcript is empty." << false;
    QTest::newRow("transcript not UTF-8") << "talk.txt" << QByteArray("caf\xe9") << "<recorder>" << QByteArray()
                                          << false << "FileReadError" << false;
    QTest::newRow("script writes nothing") << "talk.txt" << QByteArray("Hi") << "<recorder>" << QByteArray("silent")
                                           << false << noOutput << true;
    QTest::newRow("an earlier run's output does not count")
        << "talk.txt" << QByteArray("Hi") << "<recorder>" << QByteArray("silent") << true << noOutput << true;
    QTest::newRow("an empty output does not count") << "talk.txt" << QByteArray("Hi") << "<recorder>"
                                                    << QByteArray("empty") << true << noOutput << true;
    QTest::newRow("script fails") << "talk.txt" << QByteArray("Hi") << "<recorder>" << QByteArray("fail") << false
                                  << "ShellCommandError: failed" << true;
    QTest::newRow("no python") << "talk.txt" << QByteArray("Hi") << "/nowhere/python3" << QByteArray() << false
                               << "ShellCommandError: not started" << false;
}

void VoiceSynthesisActionTest::reportsWhatWentWrong()
{
    QFETCH(QString, transcriptFile);
    QFETCH(QByteArray, transcript);
    QFETCH(QString, python);
    QFETCH(QByteArray, behaviour);
    QFETCH(bool, staleOutput);
    QFETCH(QString, error);
    QFETCH(bool, started);

    VoiceRun run;
    const QString transcriptPath = run.path(transcriptFile);
    if (!transcript.isNull())
        QVERIFY(writeFile(transcriptPath, transcript));
    run.previous->setProperty(transcriptPath, u"cs_transcript_txt"_s);
    run.settings.values.insert(u"ttsPythonPath"_s, python == u"<recorder>" ? m_python : python);
    const QString wav = run.path(u"talk.wav"_s);
    if (staleOutput)
        QVERIFY(writeFile(wav, "RIFF from yesterday"));
    const ScopedEnvironment behaviourVariable("STAND_IN_BEHAVIOUR", behaviour.isEmpty() ? std::nullopt
                                                                                         : std::optional(behaviour));

    QCOMPARE(run.outcome(), QString(error).replace(u"%1"_s, transcriptPath));

    QCOMPARE(QFileInfo::exists(m_scratch.filePath(u"arguments.json"_s)), started);
    if (behaviour != "empty")
        QVERIFY(!QFileInfo::exists(wav));
    QCOMPARE(run.task->property<QString>(u"cs_shadow_file"_s).value_or(QString()).endsWith(u".wav"), false);
}

void VoiceSynthesisActionTest::aStopEndsTheScript()
{
    VoiceRun run;
    QVERIFY(writeFile(run.path(u"talk.txt"_s), "Hi"));
    run.settings.values.insert(u"ttsPythonPath"_s, m_python);
    const ScopedEnvironment behaviourVariable("STAND_IN_BEHAVIOUR", QByteArray("linger"));
    // Once the script has started.
    QTimer::singleShot(500, &run.cancellation, &CancellationToken::cancel);

    // A stopped action gives nothing the queue would keep, and leaves the task as it was.
    QCOMPARE(run.outcome(), u"{}"_s);
    QVERIFY(QFileInfo::exists(m_scratch.filePath(u"arguments.json"_s)));
    QVERIFY(!run.task->property<QString>(u"cs_shadow_file"_s).value_or(QString()).endsWith(u".wav"));
    QVERIFY(!QFileInfo::exists(run.path(u"talk.wav"_s)));
}

void VoiceSynthesisActionTest::speaksThroughTheQueue_data()
{
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("referenceAudio");
    QTest::addColumn<QString>("referenceText");
    QTest::addColumn<QJsonObject>("call"); // what the voice model was asked, besides the text

    QTest::newRow("built-in voice") << "Transcript to Voice" << "" << ""
                                    << QJsonObject{{"method", "generate_custom_voice"},
                                                   {"model", "Qwen/Qwen3-TTS-12Hz-1.7B-CustomVoice"},
                                                   {"speaker", "Aiden"},
                                                   {"language", "Auto"}};
    QTest::newRow("clone from a sample") << "Clone my Voice" << "/me/sample.wav" << ""
                                         << QJsonObject{{"method", "generate_voice_clone"},
                                                        {"model", "Qwen/Qwen3-TTS-12Hz-1.7B-Base"},
                                                        {"language", "Auto"},
                                                        {"ref_audio", "/me/sample.wav"},
                                                        {"ref_text", QJsonValue::Null},
                                                        {"x_vector_only_mode", true}};
    QTest::newRow("clone from a sample and its words")
        << "Clone my Voice" << "/me/sample.wav" << "It's me."
        << QJsonObject{{"method", "generate_voice_clone"},   {"model", "Qwen/Qwen3-TTS-12Hz-1.7B-Base"},
                       {"language", "Auto"},                 {"ref_audio", "/me/sample.wav"},
                       {"ref_text", "It's me."},             {"x_vector_only_mode", false}};
}

void VoiceSynthesisActionTest::speaksThroughTheQueue()
{
    QFETCH(QString, templateName);
    QFETCH(QString, referenceAudio);
    QFETCH(QString, referenceText);
    QFETCH(QJsonObject, call);

    VoiceRun run(templateName);
    const QString transcript = u"-- Welcome back: today, \"clay\" & glaze.\n"_s;
    QVERIFY(writeFile(run.path(u"talk.txt"_s), transcript.toUtf8()));
    run.task->setProperty(referenceAudio, u"cs_ref_audio"_s);
    run.task->setProperty(referenceText, u"cs_ref_text"_s);
    run.settings.values.insert(u"ttsPythonPath"_s, u"/usr/bin/python3"_s);
    run.settings.values.insert(u"ttsScriptPath"_s, voiceScript);
    const QString record = m_scratch.filePath(u"voice-call.json"_s);
    const ScopedEnvironment engine("PYTHONPATH", QFile::encodeName(m_engine));
    const ScopedEnvironment recordVariable("STAND_IN_VOICE_RECORD", QFile::encodeName(record));

    TaskRunner::run(run.task, run.fixture.appState(), run.settings);
    QTRY_VERIFY_WITH_TIMEOUT(run.task->status() == JobTaskStatus::Completed
                                 || run.task->status() == JobTaskStatus::Error,
                             60000);
    QVERIFY2(run.task->status() == JobTaskStatus::Completed,
             qPrintable(run.task->property<QString>(u"error"_s).value_or(QString())));

    const QString wav = run.path(u"talk.wav"_s);
    QCOMPARE(run.task->property<QString>(u"cs_shadow_file"_s), wav);
    const ToolRunResult probe = runTool(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_streams"_s, u"-of"_s, u"json"_s,
                                                      u"file:"_s + wav});
    const QJsonObject stream = QJsonDocument::fromJson(probe.standardOutput)[u"streams"_s][0].toObject();
    QCOMPARE(stream[u"codec_name"_s].toString(), u"pcm_s16le"_s);
    QCOMPARE(stream[u"sample_rate"_s].toString(), u"24000"_s);
    QCOMPARE(stream[u"channels"_s].toInt(), 1);
    QCOMPARE(stream[u"duration"_s].toString(), u"0.250000"_s);

    QJsonObject expected = call;
    expected.insert(u"text"_s, transcript);
    QCOMPARE(QJsonDocument::fromJson(contents(record)).object(), expected);
}

void VoiceSynthesisActionTest::theScriptNamesTheMissingPackage()
{
    const QString output = m_scratch.filePath(u"never.wav"_s);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"PYTHONPATH"_s);

    const ToolRunResult missing = runTool(u"/usr/bin/python3"_s,
                                          {voiceScript, u"--text"_s, u"Hi"_s, u"--output"_s, output}, environment);
    QCOMPARE(missing.exitCode, 3);
    QVERIFY2(missing.standardError.contains("pip install qwen-tts"), missing.standardError.constData());
    QVERIFY(!QFileInfo::exists(output));

    const ToolRunResult incomplete = runTool(u"/usr/bin/python3"_s, {voiceScript, u"--text"_s, u"Hi"_s}, environment);
    QCOMPARE(incomplete.exitCode, 2);
    QVERIFY2(incomplete.standardError.contains("usage: run_qwen_tts.py --text TEXT --output FILE"),
             incomplete.standardError.constData());
}

QTEST_GUILESS_MAIN(VoiceSynthesisActionTest)
#include "tst_voicesynthesisaction.moc"
