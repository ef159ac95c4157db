// The native-action dispatcher of TaskRunner and the small actions it runs itself.

#include "ClipsteadShared/Engine/TaskRunner.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/AI/GeminiError.h"
#include "ClipsteadCore/AI/GrokAPI.h"
#include "ClipsteadCore/AI/GrokError.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Foundation/TextFile.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Services/YouTubeAuthManager.h"
#include "ClipsteadShared/Actions/AutocropAction.h"
#include "ClipsteadShared/Actions/ThumbnailSearchAction.h"
#include "ClipsteadShared/Actions/VoiceSynthesisAction.h"
#include "ClipsteadShared/App/AppState.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace {

const QString errorDomain = QStringLiteral("TaskRunner");

// Where a published video can be watched; the video's id goes into the query.
const QString watchPageUrl = QStringLiteral("https://www.youtube.com/watch");

const QString chapterPrompt = QStringLiteral(
    "Create YouTube chapters from this SRT file with clear, engaging titles. Output ONLY the chapters in the "
    "format 'MM:SS Title' or 'HH:MM:SS Title'.");

// The start the trimmer writes when the user has not moved it.
const QString untouchedStart = QStringLiteral("00:00:00.000");

// A transcript an action works on: the property holding its path, and the texts of its two failures.
struct TranscriptSource
{
    QString pathKey;
    QString notFoundText;
    QString label;
};

const TranscriptSource plainTranscript{QStringLiteral("cs_transcript_txt"),
                                       QStringLiteral("Transcript file not found at: "), QStringLiteral("Transcript")};
const TranscriptSource srtTranscript{QStringLiteral("cs_transcript_srt"),
                                     QStringLiteral("SRT transcript file not found at: "),
                                     QStringLiteral("SRT transcript")};

// What every action is handed. Lives in the dispatcher's frame, which waits for the action to end.
struct ActionCall
{
    std::shared_ptr<JobTask> task;
    AppState &appState;
    TaskPaths settings;
    const CancellationToken &cancellation;

    QString resolve(const QString &key) const
    {
        return TaskRunner::resolveValue(key, *task, appState, settings);
    }
};

using Action = QCoro::Task<QString> (*)(const ActionCall &call);

// The result of an action that produces nothing.
const QString emptyResult = QStringLiteral("{}");

// The transcript's text. A missing file fails with the client's own error type, as the action that called
// for it would; a blank one always fails as a Gemini error.
template<typename NotFoundError>
QString readTranscript(const ActionCall &call, const TranscriptSource &source)
{
    const QString path = call.resolve(source.pathKey);
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw NotFoundError::apiError(source.notFoundText + path);
    QString text = TextFile::readUtf8(path);
    TaskRunner::requireNonEmpty(text, source.label);
    return text;
}

std::optional<QString> presentText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QCoro::Task<QString> geminiSummarize(const ActionCall &call)
{
    const QString transcript = readTranscript<GeminiError>(call, plainTranscript);
    std::optional<QString> features;
    if (call.resolve(QStringLiteral("cs_use_context")) == u"true")
        features = call.resolve(QStringLiteral("cs_summary_context"));
    const QString apiKey = call.settings.geminiAPIKey();
    const QString model = call.settings.geminiModel();
    const QString summary =
        co_await GeminiAPI::shared().summarize(transcript, features, apiKey, model, &call.cancellation);
    co_return TaskRunner::jsonString(QJsonObject{{QStringLiteral("cs_summary"), summary}});
}

QCoro::Task<QString> grokSummarize(const ActionCall &call)
{
    const QString transcript = readTranscript<GrokError>(call, plainTranscript);
    const QString apiKey = call.settings.grokAPIKey();
    const QString model = call.settings.grokModel();
    GrokAPI grok;
    const QString summary = co_await grok.summarize(transcript, apiKey, model, &call.cancellation);
    co_return TaskRunner::jsonString(QJsonObject{{QStringLiteral("cs_summary"), summary}});
}

QCoro::Task<QString> geminiChapters(const ActionCall &call)
{
    const QString srt = readTranscript<GeminiError>(call, srtTranscript);
    const QString apiKey = call.settings.geminiAPIKey();
    const QString model = call.settings.geminiModel();
    const QString answer = co_await GeminiAPI::shared().generate(chapterPrompt, srt, apiKey, model, &call.cancellation);
    const QString chapters = TaskRunner::cleanAIResponse(answer);
    co_return TaskRunner::jsonString(QJsonObject{{QStringLiteral("cs_chapters"), chapters}});
}

QCoro::Task<QString> geminiFindClips(const ActionCall &call)
{
    const QString srt = readTranscript<GeminiError>(call, srtTranscript);
    const std::optional<QString> summary = presentText(call.resolve(QStringLiteral("cs_summary")));
    const std::optional<QString> chapters = presentText(call.resolve(QStringLiteral("cs_chapters")));
    const QString apiKey = call.settings.geminiAPIKey();
    const QString model = call.settings.geminiModel();
    const QString answer =
        co_await GeminiAPI::shared().findClips(srt, summary, chapters, apiKey, model, &call.cancellation);
    // Stored as the AI gave it: the views read what they can of it.
    const QString clips = TaskRunner::extractJSON(TaskRunner::cleanAIResponse(answer));
    co_return TaskRunner::jsonString(QJsonObject{{QStringLiteral("cs_clips"), clips}});
}

// A zero start is where the trimmer stands before the user moves it, so alone it shows no choice; any end
// does.
QCoro::Task<QString> validateTrimPoints(const ActionCall &call)
{
    const QString start = call.resolve(QStringLiteral("cs_start"));
    const QString end = call.resolve(QStringLiteral("cs_end"));
    if ((start.isEmpty() || start == untouchedStart) && end.isEmpty())
        throw GeminiError::apiError(
            QStringLiteral("Human interaction required: Please open the trimmer and set your start/end points."));
    co_return emptyResult;
}

QCoro::Task<QString> publishToYouTube(const ActionCall &call)
{
    const QString inputPath = call.resolve(QStringLiteral("cs_input_file"));
    if (inputPath.isEmpty() || !QFileInfo::exists(inputPath))
        throw DomainError(errorDomain, 404, QStringLiteral("Video file not found for upload: ") + inputPath);
    const QString title = call.resolve(QStringLiteral("cs_job_name"));
    const QString description = call.resolve(QStringLiteral("cs_summary"));
    QString privacy = call.resolve(QStringLiteral("privacy"));
    if (privacy.isEmpty())
        privacy = QStringLiteral("unlisted");

    const QString channelID = call.settings.defaultYouTubeChannelID();
    if (channelID.isEmpty())
        throw DomainError(errorDomain, 401, QStringLiteral("No default YouTube channel selected in settings."));

    ConsoleLogger::shared().info(QStringLiteral("Uploading '") + title + QStringLiteral("' to YouTube channel ")
                                 + channelID + QStringLiteral("..."));
    // Only named values in the co_await: GCC 12 destroyed a temporary made in that expression twice.
    const QUrl fileURL = QUrl::fromLocalFile(inputPath);
    const QString videoID = co_await YouTubeAuthManager::shared().uploadVideo(fileURL, title, description, privacy,
                                                                              channelID, &call.cancellation);
    ConsoleLogger::shared().info(QStringLiteral("✅ Successfully published to YouTube! Video ID: ") + videoID);

    QUrl watchPage(watchPageUrl);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), videoID);
    watchPage.setQuery(query);
    co_return TaskRunner::jsonString(QJsonObject{{QStringLiteral("cs_youtube_id"), videoID},
                                     {QStringLiteral("cs_youtube_url"), watchPage.toString(QUrl::FullyEncoded)}});
}

QCoro::Task<QString> findThumbnail(const ActionCall &call)
{
    return ThumbnailSearchAction::run(call.task, call.appState, call.settings, call.cancellation);
}

QCoro::Task<QString> calculateAutocrop(const ActionCall &call)
{
    return AutocropAction::run(call.task, call.appState, call.settings, call.cancellation);
}

QCoro::Task<QString> synthesizeVoice(const ActionCall &call)
{
    return VoiceSynthesisAction::run(call.task, call.appState, call.settings, call.cancellation);
}

QCoro::Task<QString> markCompleted(const ActionCall &)
{
    co_return emptyResult;
}

struct NamedAction
{
    QLatin1StringView name;
    Action run;
};

// Compared in this order, exactly as written: letter case and blanks count.
constexpr NamedAction actions[] = {
    {QLatin1StringView("gemini_summarize"), geminiSummarize},
    {QLatin1StringView("grok_summarize"), grokSummarize},
    {QLatin1StringView("gemini_find_thumbnail"), findThumbnail},
    {QLatin1StringView("gemini_chapters"), geminiChapters},
    {QLatin1StringView("gemini_find_clips"), geminiFindClips},
    {QLatin1StringView("validate_trim_points"), validateTrimPoints},
    {QLatin1StringView("publish_to_youtube"), publishToYouTube},
    {QLatin1StringView("calculate_autocrop"), calculateAutocrop},
    {QLatin1StringView("qwen_tts"), synthesizeVoice},
    {QLatin1StringView("mark_completed"), markCompleted},
};

Action actionNamed(const QString &name)
{
    for (const NamedAction &action : actions) {
        if (name == action.name)
            return action.run;
    }
    return nullptr;
}

}

QCoro::Task<QString> TaskRunner::executeNativeAction(QString action, std::shared_ptr<JobTask> task,
                                                     AppState &appState, TaskPaths settings,
                                                     const CancellationToken &cancellation)
{
    inheritPipelineProperties(*task, appState);
    requireClipVideo(*task, appState);
    const Action run = actionNamed(action);
    if (!run)
        throw GeminiError::apiError(QStringLiteral("Unknown native action: ") + action);

    const ActionCall call{std::move(task), appState, std::move(settings), cancellation};
    try {
        co_return co_await run(call);
    } catch (const GeminiError &error) {
        // Only the AI proxy speaks for the user's session; other services' refusals end nothing.
        if (error.kind() == GeminiError::Kind::unauthorized)
            appState.handleSessionExpired();
        throw;
    }
}

void TaskRunner::requireNonEmpty(const QString &text, const QString &label)
{
    if (Text::trimmed(text).isEmpty())
        throw GeminiError::apiError(label + QStringLiteral(" file is empty."));
}
