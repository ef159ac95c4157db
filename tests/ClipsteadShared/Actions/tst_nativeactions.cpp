#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/AI/GeminiError.h"
#include "ClipsteadCore/AI/GrokError.h"
#include "ClipsteadCore/AI/QwenError.h"
#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/FileReadError.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"
#include "support/MediaFixtures.h"
#include "support/ProcessGroups.h"
#include "support/ProjectTrees.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString sessionExpiredLine =
    QStringLiteral("[ERROR] 🔐 Session expired or invalid. Clearing session and prompting login.");

const QString channelID = QStringLiteral("UCchannel42");

QByteArray geminiAnswer(const QString &text)
{
    const QJsonObject part{{QStringLiteral("text"), text}};
    const QJsonObject content{{QStringLiteral("parts"), QJsonArray{part}}};
    const QJsonObject candidate{{QStringLiteral("content"), content}};
    return QJsonDocument(QJsonObject{{QStringLiteral("candidates"), QJsonArray{candidate}}}).toJson();
}

QByteArray grokAnswer(const QString &text)
{
    const QJsonObject message{{QStringLiteral("content"), text}};
    const QJsonObject choice{{QStringLiteral("message"), message}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson();
}

// The one text part the AI proxy was sent.
QString sentText(const FakeHttpPeer::Request &request)
{
    return request.json()[QStringLiteral("contents")][0][QStringLiteral("parts")][0][QStringLiteral("text")].toString();
}

// The object a result text holds; a text that is none (an error's description) stands as the value of
// "(not a result)", so a comparison shows it.
QJsonObject parsedObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject{{QStringLiteral("(not a result)"), text}};
    return document.object();
}

// The error's type as the tables name it, and its description.
QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const GeminiError &error) {
        return QStringLiteral("GeminiError: ") + error.description();
    } catch (const GrokError &error) {
        return QStringLiteral("GrokError: ") + error.description();
    } catch (const QwenError &error) {
        return QStringLiteral("QwenError: ") + error.description();
    } catch (const FileReadError &error) {
        return QStringLiteral("FileReadError: ") + error.description();
    } catch (const DomainError &error) {
        return QStringLiteral("DomainError %1 %2: %3").arg(error.domain()).arg(error.code()).arg(error.description());
    } catch (const ClipsteadError &error) {
        return QStringLiteral("other: ") + error.description();
    } catch (...) {
        return QStringLiteral("not a ClipsteadError");
    }
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One project whose only job runs a finished transcription and then the task under test, as the
// pipeline does: the action's inputs come from the step before it.
class ActionRun
{
public:
    ActionRun()
        : previous(ProjectTrees::task(QStringLiteral("Transcribe"), JobTaskStatus::Completed))
        , task(ProjectTrees::task(QStringLiteral("Action step")))
        , job(ProjectTrees::job(QStringLiteral("Launch Day"), {previous, task}))
    {
        fixture.appState().setRootItems(
            {AnyHierarchyItem(ProjectTrees::project(QStringLiteral("Show"), {job}))});
    }

    QString path(const QString &name) const { return fixture.folder() + u'/' + name; }

    // The result text, or the error described as `describe` does.
    QString outcome(const QString &action)
    {
        try {
            return Coroutines::wait(
                TaskRunner::executeNativeAction(action, task, fixture.appState(), settings, cancellation));
        } catch (...) {
            return describe(std::current_exception());
        }
    }

    int sessionEndings() const { return int(fixture.logged().count(sessionExpiredLine)); }

    // The action as the queue runs it; its completion only notes that it was called.
    QueuedCommand queued(const QString &action)
    {
        return QueuedCommand::native(
            task, fixture.logger(),
            [this, action](const CancellationToken &stop) {
                return TaskRunner::executeNativeAction(action, task, fixture.appState(), settings, stop);
            },
            [this](CommandResult) -> QCoro::Task<> {
                ++completions;
                co_return;
            });
    }

    AppStateFixture fixture;
    std::shared_ptr<JobTask> previous;
    std::shared_ptr<JobTask> task;
    std::shared_ptr<Job> job;
    TaskPaths settings;
    CancellationToken cancellation;
    int completions = 0;
};

}

class NativeActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void dispatchesByExactName_data();
    void dispatchesByExactName();
    void readsTranscripts_data();
    void readsTranscripts();
    void requireNonEmpty_data();
    void requireNonEmpty();
    void summarizes_data();
    void summarizes();
    void summarizesWithGrok();
    void makesChapters();
    void findsClips_data();
    void findsClips();
    void validatesTrimPoints_data();
    void validatesTrimPoints();
    void publishes_data();
    void publishes();
    void endsSessionOnlyForTheProxy_data();
    void endsSessionOnlyForTheProxy();
    void stopReachesTheWaitingRequest_data();
    void stopReachesTheWaitingRequest();
    void stopEndsTheActionsChildBeforeTheNextCommand_data();
    void stopEndsTheActionsChildBeforeTheNextCommand();
    void keyEchoedByAPeerIsMaskedInTheLog();

private:
    // Requests the three peers received in all, and since this test began.
    qsizetype requestsSoFar() const;
    qsizetype requestsSinceInit() const { return requestsSoFar() - m_requestsAtInit; }

    FakeHttpPeer m_proxy;
    FakeHttpPeer m_xai;
    FakeHttpPeer m_youtube;
    qsizetype m_requestsAtInit = 0;
    std::unique_ptr<ScopedEnvironment> m_xaiAddress;
    std::unique_ptr<ScopedEnvironment> m_youtubeAddress;
};

void NativeActionsTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Read when the shared clients are first made, so set before any action runs.
    m_xaiAddress = std::make_unique<ScopedEnvironment>("CLIPSTEAD_XAI_BASE_URL", m_xai.baseUrl().toEncoded());
    m_youtubeAddress =
        std::make_unique<ScopedEnvironment>("CLIPSTEAD_YOUTUBE_BASE_URL", m_youtube.baseUrl().toEncoded());
    QCOMPARE(KeychainManager::shared().save(QStringLiteral("yt_access_") + channelID, "yt-access-token"),
             KeychainManager::success);
}

void NativeActionsTest::init()
{
    // A session ending clears the shared proxy configuration, so every test signs in afresh.
    GeminiAPI::shared().setProxyConfig(
        GeminiAPI::ProxyConfiguration{m_proxy.url(QStringLiteral("/api/gemini/proxy")), QStringLiteral("proxy-token")});
    m_requestsAtInit = requestsSoFar();
}

qsizetype NativeActionsTest::requestsSoFar() const
{
    return m_proxy.requests().size() + m_xai.requests().size() + m_youtube.requests().size();
}

void NativeActionsTest::cleanupTestCase()
{
    KeychainManager::shared().remove(QStringLiteral("yt_access_") + channelID);
}

void NativeActionsTest::dispatchesByExactName_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("outcome"); // the result, or the error's type and description

    // With inputs that are all missing, each action shows by its first failure that it was the one reached.
    QTest::newRow("summary") << "gemini_summarize"
                             << "GeminiError: Gemini API Error: Transcript file not found at: /gone/t.txt";
    QTest::newRow("grok summary") << "grok_summarize"
                                  << "GrokError: Grok API Error: Transcript file not found at: /gone/t.txt";
    QTest::newRow("chapters") << "gemini_chapters"
                              << "GeminiError: Gemini API Error: SRT transcript file not found at: /gone/t.srt";
    QTest::newRow("clips") << "gemini_find_clips"
                           << "GeminiError: Gemini API Error: SRT transcript file not found at: /gone/t.srt";
    QTest::newRow("trim points") << "validate_trim_points"
                                 << "GeminiError: Gemini API Error: Human interaction required: Please open the "
                                    "trimmer and set your start/end points.";
    QTest::newRow("publish") << "publish_to_youtube"
                             << "DomainError TaskRunner 404: Video file not found for upload: /shadow/transcribed.mp4";
    QTest::newRow("mark completed") << "mark_completed" << "{}";
    QTest::newRow("thumbnail search") << "gemini_find_thumbnail"
                                      << "GeminiError: Gemini API Error: Video file not found at: /shadow/transcribed.mp4";
    QTest::newRow("autocrop") << "calculate_autocrop"
                              << "GeminiError: Gemini API Error: Video file not found at: /shadow/transcribed.mp4";
    QTest::newRow("local voice") << "qwen_tts"
                                 << "QwenError: Qwen API Error: Transcript file not found at: /gone/t.txt. Please run "
                                    "the Transcribe task first.";
    QTest::newRow("trailing blank") << "gemini_summarize "
                                    << "GeminiError: Gemini API Error: Unknown native action: gemini_summarize ";
    QTest::newRow("capital") << "Gemini_summarize"
                             << "GeminiError: Gemini API Error: Unknown native action: Gemini_summarize";
    QTest::newRow("empty") << "" << "GeminiError: Gemini API Error: Unknown native action: ";
}

void NativeActionsTest::dispatchesByExactName()
{
    QFETCH(QString, action);
    QFETCH(QString, outcome);

    ActionRun run;
    run.previous->setProperty("/shadow/transcribed.mp4", QStringLiteral("cs_shadow_file"));
    run.previous->setProperty("https://example.test/v", QStringLiteral("cs_uri"));
    run.previous->setProperty("/gone/t.txt", QStringLiteral("cs_transcript_txt"));
    run.previous->setProperty("/gone/t.srt", QStringLiteral("cs_transcript_srt"));
    run.task->setProperty("/shadow/own.mp4", QStringLiteral("cs_shadow_file"));

    QCOMPARE(run.outcome(action), outcome);

    // Inheritance comes first, whatever the name, and is all an action writes on the task itself.
    const QJsonObject expected{
        {QStringLiteral("cs_input_file"), QStringLiteral("/shadow/transcribed.mp4")},
        {QStringLiteral("cs_shadow_file"), QStringLiteral("/shadow/own.mp4")},
        {QStringLiteral("cs_uri"), QStringLiteral("https://example.test/v")},
        {QStringLiteral("cs_transcript_txt"), QStringLiteral("/gone/t.txt")},
        {QStringLiteral("cs_transcript_srt"), QStringLiteral("/gone/t.srt")},
    };
    QCOMPARE(QJsonDocument::fromJson(run.task->propertiesJSON().toUtf8()).object(), expected);
    QCOMPARE(requestsSinceInit(), 0);
}

void NativeActionsTest::readsTranscripts_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("file"); // "" for no path, a name not created for a missing file
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("description"); // "%1" stands for the path

    const QString txtMissing = QStringLiteral("Transcript file not found at: %1");
    const QString srtMissing = QStringLiteral("Gemini API Error: SRT transcript file not found at: %1");
    QTest::newRow("summary, no path") << "gemini_summarize" << "" << QByteArray() << "GeminiError"
                                      << QStringLiteral("Gemini API Error: ") + txtMissing;
    QTest::newRow("summary, no file") << "gemini_summarize" << "gone.txt" << QByteArray() << "GeminiError"
                                      << QStringLiteral("Gemini API Error: ") + txtMissing;
    QTest::newRow("grok, no file") << "grok_summarize" << "gone.txt" << QByteArray() << "GrokError"
                                   << QStringLiteral("Grok API Error: ") + txtMissing;
    QTest::newRow("chapters, no path") << "gemini_chapters" << "" << QByteArray() << "GeminiError" << srtMissing;
    QTest::newRow("clips, no file") << "gemini_find_clips" << "gone.srt" << QByteArray() << "GeminiError"
                                    << srtMissing;

    QTest::newRow("summary, line breaks only") << "gemini_summarize" << "t.txt" << QByteArray("\n\r\n\n")
                                               << "GeminiError" << "Gemini API Error: Transcript file is empty.";
    // The blank file is the summary's own check, so Grok reports it as Gemini does.
    QTest::newRow("grok, line breaks only") << "grok_summarize" << "t.txt" << QByteArray("\n\n")
                                            << "GeminiError" << "Gemini API Error: Transcript file is empty.";
    QTest::newRow("chapters, blanks") << "gemini_chapters" << "t.srt" << QByteArray(" \t\xc2\xa0\n")
                                      << "GeminiError" << "Gemini API Error: SRT transcript file is empty.";
    QTest::newRow("clips, empty") << "gemini_find_clips" << "t.srt" << QByteArray("") << "GeminiError"
                                  << "Gemini API Error: SRT transcript file is empty.";

    QTest::newRow("not UTF-8") << "gemini_summarize" << "t.txt" << QByteArray("caf\xe9 au lait") << "FileReadError"
                               << "The file “%1” could not be read: The file is not UTF-8 text.";
    QTest::newRow("cut inside a character") << "gemini_chapters" << "t.srt" << QByteArray("caf\xc3") << "FileReadError"
                                            << "The file “%1” could not be read: The file is not UTF-8 text.";
    QTest::newRow("grok, not UTF-8") << "grok_summarize" << "t.txt" << QByteArray("\xff\xfe") << "FileReadError"
                                     << "The file “%1” could not be read: The file is not UTF-8 text.";
    QTest::newRow("a folder") << "gemini_chapters" << "transcripts/" << QByteArray() << "FileReadError"
                              << "The file “%1” could not be read: file to open is a directory";
}

void NativeActionsTest::readsTranscripts()
{
    QFETCH(QString, action);
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QString, type);
    QFETCH(QString, description);

    ActionRun run;
    run.settings.values.insert(QStringLiteral("grokAPIKey"), QStringLiteral("xai-key"));
    const QString path = file.isEmpty() ? QString() : run.path(file);
    if (file.endsWith(u'/'))
        QVERIFY(QDir().mkpath(path));
    else if (!contents.isNull())
        QVERIFY(writeFile(path, contents));
    // The transcription step before the action hands the paths on.
    const QString key =
        action.endsWith(u"summarize") ? QStringLiteral("cs_transcript_txt") : QStringLiteral("cs_transcript_srt");
    if (!path.isEmpty())
        run.previous->setProperty(path, key);

    const QString expected = type + QStringLiteral(": ") + description;
    QCOMPARE(run.outcome(action), QString(expected).replace(QStringLiteral("%1"), path));
    // The AI is never asked about a transcript it cannot have.
    QCOMPARE(requestsSinceInit(), 0);
}

void NativeActionsTest::requireNonEmpty_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks and line breaks") << " \n\t\r\n\u2028\u00a0" << false;
    QTest::newRow("one letter") << "\n a \n" << true;
    QTest::newRow("a number") << "0" << true;
}

void NativeActionsTest::requireNonEmpty()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    try {
        TaskRunner::requireNonEmpty(text, QStringLiteral("Notes"));
        QVERIFY(accepted);
    } catch (const GeminiError &error) {
        QVERIFY(!accepted);
        QCOMPARE(error.kind(), GeminiError::Kind::apiError);
        QCOMPARE(error.message(), QStringLiteral("Notes file is empty."));
    }
}

void NativeActionsTest::summarizes_data()
{
    QTest::addColumn<QString>("useContext");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("missionLine");

    const QString plain =
        QStringLiteral("MISSION: Create a high-quality, narrative summary of the provided video transcript.");
    QTest::newRow("context on") << "true" << "a pottery workshop"
                                << plain + " This video features: a pottery workshop.";
    QTest::newRow("context on but empty") << "true" << "" << plain;
    QTest::newRow("capitals") << "TRUE" << "a pottery workshop" << plain;
    QTest::newRow("digit") << "1" << "a pottery workshop" << plain;
    QTest::newRow("blank around") << " true" << "a pottery workshop" << plain;
    QTest::newRow("not set") << "" << "a pottery workshop" << plain;
}

void NativeActionsTest::summarizes()
{
    QFETCH(QString, useContext);
    QFETCH(QString, context);
    QFETCH(QString, missionLine);

    ActionRun run;
    const QString transcript = QStringLiteral("We shape the clay.\nThen we fire it.\n");
    QVERIFY(writeFile(run.path(QStringLiteral("t.txt")), transcript.toUtf8()));
    run.previous->setProperty(run.path(QStringLiteral("t.txt")), QStringLiteral("cs_transcript_txt"));
    if (!useContext.isEmpty())
        run.task->setProperty(useContext, QStringLiteral("cs_use_context"));
    run.task->setProperty(context, QStringLiteral("cs_summary_context"));
    const QString answer = QStringLiteral("  **Overview**: clay.\n");
    m_proxy.enqueue(FakeHttpPeer::Response::json(200, geminiAnswer(answer)));

    const QString result = run.outcome(QStringLiteral("gemini_summarize"));

    QCOMPARE(parsedObject(result), QJsonObject({{QStringLiteral("cs_summary"), answer}}));
    QCOMPARE(requestsSinceInit(), 1);
    const FakeHttpPeer::Request &request = m_proxy.requests().constLast();
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer proxy-token"));
    const QString text = sentText(request);
    QCOMPARE(text.split(u'\n').value(2), missionLine);
    QVERIFY(text.endsWith(QStringLiteral("\n\n") + transcript));
}

void NativeActionsTest::summarizesWithGrok()
{
    ActionRun run;
    const QString transcript = QStringLiteral("Welcome to the workshop.");
    QVERIFY(writeFile(run.path(QStringLiteral("t.txt")), transcript.toUtf8()));
    run.previous->setProperty(run.path(QStringLiteral("t.txt")), QStringLiteral("cs_transcript_txt"));
    run.settings.values.insert(QStringLiteral("grokAPIKey"), QStringLiteral(" xai-key\n"));
    run.settings.values.insert(QStringLiteral("grokModel"), QStringLiteral("grok-test"));
    m_xai.enqueue(FakeHttpPeer::Response::json(200, grokAnswer(QStringLiteral("A warm welcome."))));

    const QString result = run.outcome(QStringLiteral("grok_summarize"));

    QCOMPARE(parsedObject(result), QJsonObject({{QStringLiteral("cs_summary"), QStringLiteral("A warm welcome.")}}));
    const FakeHttpPeer::Request &request = m_xai.requests().constLast();
    QCOMPARE(request.path(), QStringLiteral("/v1/chat/completions"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer xai-key"));
    QCOMPARE(request.json()[QStringLiteral("model")].toString(), QStringLiteral("grok-test"));
    QVERIFY(request.json()[QStringLiteral("messages")][1][QStringLiteral("content")].toString().endsWith(
        QStringLiteral("\n\n") + transcript));
    QCOMPARE(requestsSinceInit(), 1);
}

void NativeActionsTest::makesChapters()
{
    ActionRun run;
    const QString srt = QStringLiteral("1\n00:00:00,000 --> 00:00:02,000\nHello\n");
    QVERIFY(writeFile(run.path(QStringLiteral("t.srt")), srt.toUtf8()));
    run.previous->setProperty(run.path(QStringLiteral("t.srt")), QStringLiteral("cs_transcript_srt"));
    m_proxy.enqueue(FakeHttpPeer::Response::json(
        200, geminiAnswer(QStringLiteral("```text\n00:00 Hello\n05:10 Goodbye\n```\n"))));

    const QString result = run.outcome(QStringLiteral("gemini_chapters"));

    QCOMPARE(parsedObject(result),
             QJsonObject({{QStringLiteral("cs_chapters"), QStringLiteral("00:00 Hello\n05:10 Goodbye")}}));
    QCOMPARE(sentText(m_proxy.requests().constLast()),
             QStringLiteral("Create YouTube chapters from this SRT file with clear, engaging titles. Output ONLY the "
                            "chapters in the format 'MM:SS Title' or 'HH:MM:SS Title'.\n\n")
                 + srt);
}

void NativeActionsTest::findsClips_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("chapters");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("clips");

    const QString array = QStringLiteral(
        R"([{"title":"Clay 101","description":"Hook","startTime":"00:01:00.000","endTime":"00:02:30.500",)"
        R"("duration":"90.5","type":"Shorts"}])");
    QTest::newRow("bare array") << "" << "" << array << array;
    QTest::newRow("fence with a sentence before")
        << "The summary." << "" << QStringLiteral("Here are your clips:\n```json\n") + array + QStringLiteral("\n```")
        << array;
    QTest::newRow("fence only") << "" << "00:00 Intro" << QStringLiteral("```json\n") + array + QStringLiteral("\n```")
                                << array;
    // Whatever shape the answer has, it is kept for the views to judge.
    QTest::newRow("object") << "S" << "C" << R"({"clips": []})" << R"({"clips": []})";
    QTest::newRow("prose") << "" << "" << "  No clips stand out.  " << "No clips stand out.";
}

void NativeActionsTest::findsClips()
{
    QFETCH(QString, summary);
    QFETCH(QString, chapters);
    QFETCH(QString, answer);
    QFETCH(QString, clips);

    ActionRun run;
    QVERIFY(writeFile(run.path(QStringLiteral("t.srt")), "1\n00:00:00,000 --> 00:00:02,000\nHello\n"));
    run.previous->setProperty(run.path(QStringLiteral("t.srt")), QStringLiteral("cs_transcript_srt"));
    run.previous->setProperty(summary, QStringLiteral("cs_summary"));
    run.previous->setProperty(chapters, QStringLiteral("cs_chapters"));
    m_proxy.enqueue(FakeHttpPeer::Response::json(200, geminiAnswer(answer)));

    const QString result = run.outcome(QStringLiteral("gemini_find_clips"));

    QCOMPARE(parsedObject(result), QJsonObject({{QStringLiteral("cs_clips"), clips}}));
    const QString sent = sentText(m_proxy.requests().constLast());
    QCOMPARE(sent.contains(QStringLiteral("\nOVERALL SUMMARY:\n") + summary + u'\n'), !summary.isEmpty());
    QCOMPARE(sent.contains(QStringLiteral("\nYOUTUBE CHAPTERS:\n") + chapters + u'\n'), !chapters.isEmpty());
    QVERIFY(sent.contains(QStringLiteral("SRT TRANSCRIPT:\n1\n00:00:00,000 --> 00:00:02,000\nHello\n")));
}

void NativeActionsTest::validatesTrimPoints_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("passes");

    QTest::newRow("nothing set") << "" << "" << false;
    QTest::newRow("untouched start only") << "00:00:00.000" << "" << false;
    QTest::newRow("start set") << "00:01:05.250" << "" << true;
    QTest::newRow("zero with fewer decimals") << "00:00:00.00" << "" << true;
    QTest::newRow("zero after a blank") << " 00:00:00.000" << "" << true;
    QTest::newRow("end only") << "" << "00:00:00.000" << true;
    QTest::newRow("untouched start with end") << "00:00:00.000" << "00:02:00.000" << true;
}

void NativeActionsTest::validatesTrimPoints()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, passes);

    ActionRun run;
    // The trimmer writes both on the task; the job's value shows that the task's own comes first.
    run.job->setProperty("00:00:09.000", QStringLiteral("cs_start"));
    run.task->setProperty(start, QStringLiteral("cs_start"));
    run.task->setProperty(end, QStringLiteral("cs_end"));

    QCOMPARE(run.outcome(QStringLiteral("validate_trim_points")),
             passes ? QStringLiteral("{}")
                    : QStringLiteral("GeminiError: Gemini API Error: Human interaction required: Please open the "
                                     "trimmer and set your start/end points."));
}

void NativeActionsTest::publishes_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("privacy");
    QTest::addColumn<int>("uploadStatus"); // the platform's answer; 0 when nothing may be uploaded
    QTest::addColumn<QString>("sentPrivacy");
    QTest::addColumn<QString>("error"); // type and description; empty for success

    QTest::newRow("no file, no channel") << false << "" << "" << 0 << ""
                                         << "DomainError TaskRunner 404: Video file not found for upload: %1";
    QTest::newRow("no channel") << true << "" << "public" << 0 << ""
                                << "DomainError TaskRunner 401: No default YouTube channel selected in settings.";
    QTest::newRow("privacy not set") << true << channelID << "" << 200 << "unlisted" << "";
    QTest::newRow("privacy given") << true << channelID << "private" << 200 << "private" << "";
    QTest::newRow("privacy passed on unchecked") << true << channelID << "friends" << 200 << "friends" << "";
    QTest::newRow("platform refuses") << true << channelID << "" << 403 << "unlisted"
                                      << "DomainError YouTubeAuthManager 403: quota exceeded";
}

void NativeActionsTest::publishes()
{
    QFETCH(bool, fileExists);
    QFETCH(QString, channel);
    QFETCH(QString, privacy);
    QFETCH(int, uploadStatus);
    QFETCH(QString, sentPrivacy);
    QFETCH(QString, error);

    ActionRun run;
    const QString video = run.path(QStringLiteral("final.mp4"));
    if (fileExists)
        QVERIFY(writeFile(video, "not really a video"));
    run.previous->setProperty(video, QStringLiteral("cs_shadow_file"));
    run.previous->setProperty("Shaping clay, step by step.", QStringLiteral("cs_summary"));
    if (!privacy.isEmpty())
        run.task->setProperty(privacy, QStringLiteral("privacy"));
    run.settings.values.insert(QStringLiteral("defaultYouTubeChannelID"), channel);
    if (uploadStatus == 200)
        m_youtube.enqueue(FakeHttpPeer::Response::json(200, R"({"id": "vid_42&x"})"));
    else if (uploadStatus)
        m_youtube.enqueue(FakeHttpPeer::Response::json(uploadStatus, R"({"error": {"message": "quota exceeded"}})"));
    // Applied in order with the lines, so only this upload's lines are left to find.
    ConsoleLogger::shared().clear();

    const QString outcome = run.outcome(QStringLiteral("publish_to_youtube"));

    QCOMPARE(requestsSinceInit(), uploadStatus ? 1 : 0);
    if (uploadStatus) {
        const FakeHttpPeer::Request &upload = m_youtube.requests().constLast();
        QCOMPARE(upload.path(), QStringLiteral("/upload/youtube/v3/videos"));
        QCOMPARE(upload.header("Authorization"), QByteArray("Bearer yt-access-token"));
        // After the boundary, the metadata part's header and a blank line.
        const QList<QByteArray> lines = upload.body.split('\n');
        QVERIFY2(lines.size() > 4, upload.body.constData());
        const QJsonObject metadata = QJsonDocument::fromJson(lines.at(3)).object();
        QCOMPARE(metadata[QStringLiteral("snippet")][QStringLiteral("title")].toString(), QStringLiteral("Launch Day"));
        QCOMPARE(metadata[QStringLiteral("snippet")][QStringLiteral("description")].toString(),
                 QStringLiteral("Shaping clay, step by step."));
        QCOMPARE(metadata[QStringLiteral("status")][QStringLiteral("privacyStatus")].toString(), sentPrivacy);
        QVERIFY(upload.body.contains("\r\n\r\nnot really a video\r\n"));
        QTRY_VERIFY(ConsoleLogger::shared().logMessages().contains(
            QStringLiteral("[INFO] Uploading 'Launch Day' to YouTube channel ") + channelID + QStringLiteral("...")));
    }

    if (!error.isEmpty()) {
        QCOMPARE(outcome, QString(error).replace(QStringLiteral("%1"), video));
        // Refusals of the platform, and the action's own code 401, leave the back end's session alone. Ending
        // it would have posted its line and the sign-in sheet before the action ended.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(run.sessionEndings(), 0);
        QVERIFY(!run.fixture.appState().isShowingLogin());
        return;
    }
    // The id is the peer's text, so it is encoded into the address.
    const QJsonObject published{
        {QStringLiteral("cs_youtube_id"), QStringLiteral("vid_42&x")},
        {QStringLiteral("cs_youtube_url"), QStringLiteral("https://www.youtube.com/watch?v=vid_42%26x")},
    };
    QCOMPARE(parsedObject(outcome), published);
    QTRY_VERIFY(ConsoleLogger::shared().logMessages().contains(
        QStringLiteral("[INFO] ✅ Successfully published to YouTube! Video ID: vid_42&x")));
}

void NativeActionsTest::endsSessionOnlyForTheProxy_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("proxyStatus");
    QTest::addColumn<int>("xaiStatus");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("endsSession");

    // The refusal passes through as the same case: only `unauthorized` has this description.
    const QString refused = QStringLiteral("GeminiError: Session expired. Please sign in again.");
    QTest::newRow("proxy refuses chapters") << "gemini_chapters" << 401 << 0 << refused << true;
    QTest::newRow("proxy refuses summary") << "gemini_summarize" << 401 << 0 << refused << true;
    QTest::newRow("proxy refuses clips") << "gemini_find_clips" << 401 << 0 << refused << true;
    QTest::newRow("proxy fails otherwise") << "gemini_chapters" << 500 << 0
                                           << "GeminiError: Gemini API Error: overloaded" << false;
    QTest::newRow("xAI refuses") << "grok_summarize" << 0 << 401 << "GrokError: Grok API Error: overloaded" << false;
}

void NativeActionsTest::endsSessionOnlyForTheProxy()
{
    QFETCH(QString, action);
    QFETCH(int, proxyStatus);
    QFETCH(int, xaiStatus);
    QFETCH(QString, error);
    QFETCH(bool, endsSession);

    ActionRun run;
    QVERIFY(writeFile(run.path(QStringLiteral("t.txt")), "Hello there."));
    QVERIFY(writeFile(run.path(QStringLiteral("t.srt")), "1\n00:00:00,000 --> 00:00:01,000\nHello there.\n"));
    run.previous->setProperty(run.path(QStringLiteral("t.txt")), QStringLiteral("cs_transcript_txt"));
    run.previous->setProperty(run.path(QStringLiteral("t.srt")), QStringLiteral("cs_transcript_srt"));
    run.settings.values.insert(QStringLiteral("grokAPIKey"), QStringLiteral("xai-key"));
    const QByteArray refusal = R"({"error": {"message": "overloaded"}})";
    if (proxyStatus)
        m_proxy.enqueue(FakeHttpPeer::Response::json(proxyStatus, refusal));
    if (xaiStatus)
        m_xai.enqueue(FakeHttpPeer::Response::json(xaiStatus, refusal));

    QCOMPARE(run.outcome(action), error);

    if (endsSession) {
        QTRY_VERIFY(run.fixture.appState().isShowingLogin());
        QCOMPARE(run.sessionEndings(), 1);
    } else {
        // Ending the session would have posted its line and the sign-in sheet before the action ended.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!run.fixture.appState().isShowingLogin());
        QCOMPARE(run.sessionEndings(), 0);
    }
}

void NativeActionsTest::stopReachesTheWaitingRequest_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("summary through the AI proxy") << "gemini_summarize";
    QTest::newRow("chapters through the AI proxy") << "gemini_chapters";
    QTest::newRow("summary through Grok") << "grok_summarize";
    QTest::newRow("upload to YouTube") << "publish_to_youtube";
}

void NativeActionsTest::stopReachesTheWaitingRequest()
{
    QFETCH(QString, action);
    ActionRun run;
    QVERIFY(writeFile(run.path(QStringLiteral("t.txt")), "We shape the clay."));
    run.previous->setProperty(run.path(QStringLiteral("t.txt")), QStringLiteral("cs_transcript_txt"));
    run.previous->setProperty(run.path(QStringLiteral("t.txt")), QStringLiteral("cs_transcript_srt"));
    run.settings.values.insert(QStringLiteral("grokAPIKey"), QStringLiteral("xai-key"));
    // Large enough that its body is still on its way when the stop comes.
    QFile video(run.path(QStringLiteral("final.mp4")));
    QVERIFY(video.open(QIODevice::WriteOnly) && video.resize(32 << 20));
    video.close();
    run.previous->setProperty(video.fileName(), QStringLiteral("cs_shadow_file"));
    run.settings.values.insert(QStringLiteral("defaultYouTubeChannelID"), channelID);

    FakeHttpPeer &peer = action.startsWith(u"gemini") ? m_proxy : action.startsWith(u"grok") ? m_xai : m_youtube;
    // An answer long after this test would have given up waiting: only the stop can end the request in time.
    peer.enqueue(FakeHttpPeer::Response{200, {}, "{}", std::chrono::minutes(1)});
    const qsizetype received = peer.requests().size();
    QSignalSpy closed(&peer, &FakeHttpPeer::connectionClosed);

    BatchQueueManager queue;
    connect(&peer, &FakeHttpPeer::bytesArrived, &queue, &BatchQueueManager::clearQueue, Qt::SingleShotConnection);
    queue.enqueue(run.queued(action));
    QTRY_VERIFY(!closed.isEmpty());

    // The queue is free again at once.
    const auto next = ProjectTrees::task(QStringLiteral("Next"));
    const auto nothing = [](const CancellationToken &) -> QCoro::Task<QString> { co_return QStringLiteral("{}"); };
    queue.enqueue(QueuedCommand::native(next, run.fixture.logger(), nothing, {}));
    QTRY_COMPARE(next->status(), JobTaskStatus::Completed);

    // A stop, not a failure: nothing is reported and the job goes on as it was.
    QCOMPARE(run.task->status(), JobTaskStatus::Pending);
    QCOMPARE(run.completions, 0);
    QVERIFY(run.job->statusValue() != QStringLiteral("Error"));
    QVERIFY(run.fixture.logged().contains(QStringLiteral("[INFO] Queued native action was cancelled (caught error).")));
    if (action == QLatin1String("publish_to_youtube"))
        QCOMPARE(peer.requests().size(), received);
}

void NativeActionsTest::stopEndsTheActionsChildBeforeTheNextCommand_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("program");  // the setting naming the program a stubborn stand-in replaces
    QTest::addColumn<QString>("stallsOn"); // the stand-in's last argument when it stalls; otherwise it runs the
                                           // real program
    QTest::addColumn<QString>("answer");   // the AI's, when the action gets that far

    QTest::newRow("voice synthesis") << "qwen_tts" << "ttsPythonPath" << "*" << "";
    QTest::newRow("autocrop's probe") << "calculate_autocrop" << "ffprobePath" << "*" << "";
    QTest::newRow("autocrop's reference frame") << "calculate_autocrop" << "ffmpegPath" << "*" << "";
    QTest::newRow("thumbnail search's batch") << "gemini_find_thumbnail" << "ffmpegPath" << "*/f_%03d.jpg" << "";
    QTest::newRow("thumbnail search's full-quality extraction")
        << "gemini_find_thumbnail" << "ffmpegPath" << "*/thumb_ai_*" << "1.000 | 9 | Joy";
}

void NativeActionsTest::stopEndsTheActionsChildBeforeTheNextCommand()
{
    QFETCH(QString, action);
    QFETCH(QString, program);
    QFETCH(QString, stallsOn);
    QFETCH(QString, answer);

    ActionRun run;
    QVERIFY(writeFile(run.path(QStringLiteral("t.txt")), "We shape the clay."));
    run.previous->setProperty(run.path(QStringLiteral("t.txt")), QStringLiteral("cs_transcript_txt"));
    const QString clip = run.path(QStringLiteral("clip.mp4"));
    QVERIFY(makeClip(clip, 320, 240, 3));
    run.previous->setProperty(clip, QStringLiteral("cs_shadow_file"));
    // One batch of the thumbnail search holds the whole clip.
    run.task->setProperty(QStringLiteral("30"), QStringLiteral("cs_max_search_sec"));
    run.settings.values.insert(QStringLiteral("ffmpegPath"), QStringLiteral("/usr/bin/ffmpeg"));
    run.settings.values.insert(QStringLiteral("ffprobePath"), QStringLiteral("/usr/bin/ffprobe"));
    run.settings.values.insert(QStringLiteral("shadowFolderPath"), run.path(QStringLiteral("shadow")));
    const QString standIn = run.path(QStringLiteral("stand-in"));
    QVERIFY(ProcessGroups::writeStubbornProgram(standIn, stallsOn, run.settings.values.value(program)));
    run.settings.values.insert(program, standIn);
    if (!answer.isEmpty())
        m_proxy.enqueue(FakeHttpPeer::Response::json(200, geminiAnswer(answer)));

    BatchQueueManager queue;
    queue.enqueue(run.queued(action));
    qint64 group = 0;
    QTRY_VERIFY_WITH_TIMEOUT(!ProcessGroups::stubbornGroups(standIn).isEmpty()
                                 && ProcessGroups::hasMemberNamed(group = ProcessGroups::stubbornGroups(standIn)[0], "sleep"),
                             60000);

    // What is left of the stand-in's group when the next command's line is made would run beside it.
    const auto next = ProjectTrees::task(QStringLiteral("Next"));
    std::optional<QList<qint64>> leftWhenNextStarted;
    queue.enqueue(QueuedCommand::resolved(
        next, run.fixture.logger(), std::nullopt, std::nullopt,
        [&] {
            leftWhenNextStarted = ProcessGroups::members(group);
            return QStringLiteral("true");
        },
        {}));
    queue.cancel(*run.task);
    QTRY_COMPARE_WITH_TIMEOUT(next->status(), JobTaskStatus::Completed, 20000);
    QVERIFY(leftWhenNextStarted);
    QCOMPARE(*leftWhenNextStarted, QList<qint64>());
    QCOMPARE(ProcessGroups::stubbornGroups(standIn), QList<qint64>{group});
    QCOMPARE(run.task->status(), JobTaskStatus::Pending);
    QCOMPARE(run.completions, 0);
}

void NativeActionsTest::keyEchoedByAPeerIsMaskedInTheLog()
{
    ActionRun run;
    QVERIFY(writeFile(run.path(QStringLiteral("t.txt")), "Welcome."));
    run.previous->setProperty(run.path(QStringLiteral("t.txt")), QStringLiteral("cs_transcript_txt"));
    const QString key = QStringLiteral("xai-Echo0123456789");
    QVERIFY(run.fixture.defaults().set(QStringLiteral("grokAPIKey"), key));
    run.settings = TaskPaths::current(run.fixture.defaults());
    m_xai.enqueue(FakeHttpPeer::Response::json(
        401, R"({"error":{"message":"Incorrect API key provided: xai-Echo0123456789. Check your key."}})"));

    BatchQueueManager queue;
    queue.enqueue(run.queued(QStringLiteral("grok_summarize")));
    QTRY_COMPARE(run.completions, 1);
    run.fixture.defaults().remove(QStringLiteral("grokAPIKey"));

    QTRY_VERIFY(run.fixture.logged().contains(QStringLiteral(
        "[ERROR] Queued native action failed: Grok API Error: Incorrect API key provided: ••••••. Check your key.")));
    QVERIFY(!run.fixture.logged().join(u'\n').contains(key));
}

QTEST_GUILESS_MAIN(NativeActionsTest)
#include "tst_nativeactions.moc"
