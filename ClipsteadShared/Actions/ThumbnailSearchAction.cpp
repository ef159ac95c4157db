#include "ClipsteadShared/Actions/ThumbnailSearchAction.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/AI/GeminiError.h"
#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Faces/DlibFaceAnalyzer.h"
#include "ClipsteadCore/Foundation/FolderCreationError.h"
#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/Actions/ActionProcess.h"
#include "ClipsteadShared/Engine/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace {

using FrameScore = VisionFrameFilter::FrameScore;

constexpr qsizetype framesWanted = 24;
constexpr double batchSeconds = 30.0;
constexpr double defaultMaxSearchSeconds = 300.0;
constexpr double defaultSampleRate = 2.0;
constexpr double startBeyondEnd = 1.0;
constexpr qsizetype picksUsed = 4;
constexpr double unreadableTimestamp = -1.0;
// How often the batch folder is looked at for frames ffmpeg has finished.
constexpr std::chrono::milliseconds framePollInterval{20};
const QString noneMeetTheBar = QStringLiteral("NONE_MEET_THE_BAR");

// A scan folder in the system's temporary folder, removed with everything in it however the search ends.
class ScanFolder
{
public:
    ScanFolder()
        : m_path(QDir::tempPath() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
    {
        if (!QDir().mkpath(m_path))
            throw FolderCreationError(m_path);
    }
    ~ScanFolder() { QDir(m_path).removeRecursively(); }
    ScanFolder(const ScanFolder &) = delete;
    ScanFolder &operator=(const ScanFolder &) = delete;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

QString seconds(double value)
{
    return Numbers::formatWithFraction(value);
}

QStringList candidateLines(const QString &answer)
{
    return TaskRunner::linesContainingPipe(TaskRunner::trimmedLines(answer.split(u'\n')));
}

// The time the AI named, when it is a plain decimal number of seconds. Anything else ("nan", "inf", an
// exponent, a unit) is not a frame of the scan, and ffmpeg could not seek to it either.
std::optional<double> pickedTime(const QString &text)
{
    static const QRegularExpression plainDecimal(QStringLiteral("^([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    if (!plainDecimal.match(text).hasMatch())
        return std::nullopt;
    return Numbers::parseDouble(text);
}

QString candidateFileName(const JobTask &task, int index)
{
    return QStringLiteral("thumb_ai_%1_cand%2.jpg")
        .arg(task.id().toString(QUuid::WithoutBraces).toUpper().left(4))
        .arg(index);
}

QString commandLine(const QString &program, const QStringList &arguments)
{
    return program + u' ' + arguments.join(u' ');
}

// Whether the file holds a whole JPEG: it ends with the end-of-image marker, which appears nowhere else in
// the pictures ffmpeg writes (a 0xFF byte in their coded data is always followed by a 0).
bool isCompleteJpeg(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() >= 2 && file.seek(file.size() - 2)
           && file.read(2) == "\xFF\xD9";
}

QStringList framePaths(const QString &folder)
{
    QStringList paths;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        paths.append(folder + u'/' + name);
    return paths;
}

}

// ---- The small steps ----

double TaskRunner::parseTimestamp(const QString &text)
{
    QList<double> numbers;
    for (const QString &piece : text.split(u':', Qt::SkipEmptyParts)) {
        if (const std::optional<double> number = Numbers::parseDouble(piece))
            numbers.append(*number);
    }
    if (numbers.size() == 3)
        return numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
    if (numbers.size() == 2)
        return numbers[0] * 60 + numbers[1];
    return Numbers::parseDouble(text).value_or(0);
}

QStringList TaskRunner::trimmedLines(const QStringList &lines)
{
    QStringList trimmed;
    for (const QString &line : lines)
        trimmed.append(Text::trimmed(line));
    return trimmed;
}

QStringList TaskRunner::linesContainingPipe(const QStringList &lines)
{
    return lines.filter(QStringLiteral("|"));
}

QStringList TaskRunner::jpegFiles(const QStringList &paths)
{
    QStringList jpegs;
    for (const QString &path : paths) {
        if (QFileInfo(path).suffix() == u"jpg")
            jpegs.append(path);
    }
    return jpegs;
}

QStringList TaskRunner::sortFrameURLs(QStringList paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    return paths;
}

QList<TaskRunner::FrameScore> TaskRunner::acceptableFrames(const QList<FrameScore> &scores)
{
    QList<FrameScore> acceptable;
    std::copy_if(scores.cbegin(), scores.cend(), std::back_inserter(acceptable),
                 [](const FrameScore &score) { return score.isAcceptable; });
    return acceptable;
}

QList<TaskRunner::FrameScore> TaskRunner::rejectedFrames(const QList<FrameScore> &scores)
{
    QList<FrameScore> rejected;
    std::copy_if(scores.cbegin(), scores.cend(), std::back_inserter(rejected),
                 [](const FrameScore &score) { return !score.isAcceptable; });
    return rejected;
}

QList<TaskRunner::FrameScore> TaskRunner::sortFramesByQuality(QList<FrameScore> scores)
{
    std::stable_sort(scores.begin(), scores.end(), [](const FrameScore &a, const FrameScore &b) {
        return a.eyeAperture + a.captureQuality > b.eyeAperture + b.captureQuality;
    });
    return scores;
}

QList<FrameScore> ThumbnailSearchAction::framesForReview(const QList<FrameScore> &scores, ConsoleLogger &logger)
{
    const QList<FrameScore> acceptable = TaskRunner::acceptableFrames(scores);
    const qsizetype found = acceptable.size();
    if (found >= framesWanted) {
        logger.info(QStringLiteral("Target achieved: 24 high-quality frames found."));
        return acceptable.first(framesWanted);
    }
    if (found > 0) {
        const QList<FrameScore> bestRejected = TaskRunner::sortFramesByQuality(TaskRunner::rejectedFrames(scores));
        const qsizetype padding = std::min(framesWanted - found, bestRejected.size());
        logger.info(
            QStringLiteral("Search ended. Found %1 high-quality frames. Padded with %2 'Best Effort' candidates.")
                .arg(found)
                .arg(padding));
        return acceptable + bestRejected.first(padding);
    }
    if (scores.isEmpty())
        return {};
    const QList<FrameScore> best = TaskRunner::sortFramesByQuality(scores);
    logger.info(QStringLiteral("Vision: No frames passed. Best frame score: [eye: %1, quality: %2]")
                    .arg(QString::asprintf("%.4f", best.first().eyeAperture),
                         QString::asprintf("%.4f", best.first().captureQuality)));
    logger.info(QStringLiteral("Vision Filter found 0 perfect frames. Falling back to the 24 'Best of Batch' "
                               "candidates for Gemini's final opinion."));
    return best.first(std::min(framesWanted, best.size()));
}

QList<ThumbnailSearchAction::Pick> ThumbnailSearchAction::picks(const QString &answer)
{
    static const QRegularExpression numbering(QStringLiteral("^[0-9]+\\.\\s+"));
    const QStringList lines = candidateLines(answer);
    QList<Pick> found;
    for (int index = 0; index < std::min(picksUsed, lines.size()); ++index) {
        const QStringList fields = TaskRunner::trimmedLines(lines[index].split(u'|'));
        QString timestamp = fields[0];
        // The numbering takes the blanks after it along, and the field was trimmed at its end.
        timestamp.remove(0, numbering.match(timestamp).capturedLength());
        found.append(Pick{index, timestamp, fields[1], fields.size() > 2 ? fields[2] : QStringLiteral("Unknown")});
    }
    return found;
}

// ---- The action ----

QCoro::Task<QString> ThumbnailSearchAction::run(std::shared_ptr<JobTask> task, AppState &appState,
                                                TaskPaths settings, const CancellationToken &cancellation)
{
    const VisionFrameFilter frameFilter(DlibFaceAnalyzer::shared(), ConsoleLogger::shared());
    co_return co_await run(std::move(task), appState, std::move(settings), cancellation,
                           Services{ConsoleLogger::shared(), frameFilter, GeminiAPI::shared()});
}

QCoro::Task<QString> ThumbnailSearchAction::run(std::shared_ptr<JobTask> task, AppState &appState,
                                                TaskPaths settings, const CancellationToken &cancellation,
                                                Services services)
{
    ConsoleLogger &logger = services.logger;
    const auto resolve = [&](const QString &key) { return TaskRunner::resolveValue(key, *task, appState, settings); };

    const QString inputPath = resolve(QStringLiteral("cs_input_file"));
    const QString startText = resolve(QStringLiteral("cs_start_time"));
    if (inputPath.isEmpty() || !QFileInfo::exists(inputPath))
        throw GeminiError::apiError(QStringLiteral("Video file not found at: ") + inputPath);
    const std::optional<double> maxSearch = Numbers::parseDouble(resolve(QStringLiteral("cs_max_search_sec")));
    const std::optional<double> sampleRate = Numbers::parseDouble(resolve(QStringLiteral("cs_sample_rate")));

    const ScanFolder scanFolder;
    logger.info(QStringLiteral("Starting iterative search for 24 high-quality frames at ") + startText
                + QStringLiteral("..."));
    const double duration = Numbers::parseDouble(resolve(QStringLiteral("cs_duration_sec"))).value_or(0);
    double start = TaskRunner::parseTimestamp(startText);
    if (duration > 0 && start >= duration) {
        logger.info(QStringLiteral("⚠️ Start time %1 (%2s) is beyond video duration (%3s). Falling back to 1.0s.")
                        .arg(startText, seconds(start), seconds(duration)));
        start = startBeyondEnd;
    }
    logger.info(QStringLiteral("🕒 AI Thumbnail Search: Resolved '%1' to %2s offset (Duration: %3s).")
                    .arg(startText, seconds(start), seconds(duration)));

    const QString ffmpeg = settings.ffmpegPath();
    const double searchLimit = maxSearch.value_or(defaultMaxSearchSeconds);
    const double rate = sampleRate.value_or(defaultSampleRate);
    double offset = 0;
    QList<FrameScore> allScores;
    qsizetype acceptableSoFar = 0;
    while (acceptableSoFar < framesWanted && offset < searchLimit && !(duration > 0 && start + offset >= duration)) {
        const QString batchFolder = scanFolder.path() + QStringLiteral("/batch_%1").arg(qint64(offset));
        if (!QDir().mkpath(batchFolder))
            throw FolderCreationError(batchFolder);
        // Seeking before the input, and rounding the sampling up, makes the i-th file the frame at
        // start + i × rate exactly, the time it is labelled with and later extracted at.
        const QStringList arguments = QStringList()
            << QStringLiteral("-y") << QStringLiteral("-ss") << seconds(start + offset) << QStringLiteral("-i")
            << inputPath << QStringLiteral("-t") << QStringLiteral("30.0") << QStringLiteral("-vf")
            << QStringLiteral("fps=1/%1:round=up,scale=1280:720").arg(seconds(rate)) << QStringLiteral("-pix_fmt")
            << QStringLiteral("yuvj420p") << QStringLiteral("-strict") << QStringLiteral("-2")
            << batchFolder + QStringLiteral("/f_%03d.jpg");
        logger.info(QStringLiteral("🎬 Running batch extraction: ") + commandLine(ffmpeg, arguments));
        const auto batchFrames = [&batchFolder] {
            return TaskRunner::sortFrameURLs(TaskRunner::jpegFiles(framePaths(batchFolder)));
        };
        // Frames are analysed while ffmpeg makes the next ones, each as soon as it is complete.
        VisionFrameFilter::Lookahead lookahead(services.frameFilter);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (const QString &frame : batchFrames()) {
                if (isCompleteJpeg(frame))
                    lookahead.analyze(frame);
            }
        });
        poll.start(framePollInterval);
        co_await ActionProcess::output(ShellCommand(ffmpeg, arguments, std::nullopt, std::nullopt, logger),
                                       cancellation);
        poll.stop();

        const QStringList files = batchFrames();
        if (files.isEmpty())
            break;
        QList<VisionFrameFilter::Frame> frames;
        for (qsizetype i = 0; i < files.size(); ++i)
            frames.append({files[i], QString::asprintf("%.3f", (offset + start) + double(i) * rate)});
        const QList<FrameScore> scores = co_await services.frameFilter.scoreFrames(frames, &lookahead);
        ActionProcess::throwIfStopped(cancellation);
        allScores += scores;
        const qsizetype acceptableInBatch = TaskRunner::acceptableFrames(scores).size();
        acceptableSoFar += acceptableInBatch;
        logger.info(QStringLiteral("Batch scan at %1s: Found %2 quality frames. Total: %3/24")
                        .arg(seconds(start + offset))
                        .arg(acceptableInBatch)
                        .arg(acceptableSoFar));
        offset += batchSeconds;
    }

    QList<GeminiAPI::Frame> offered;
    for (const FrameScore &frame : framesForReview(allScores, logger)) {
        QFile file(frame.path);
        if (file.open(QIODevice::ReadOnly))
            offered.append({file.readAll(), frame.timestamp});
    }
    if (offered.isEmpty()) {
        throw GeminiError::apiError(QStringLiteral("Could not extract any frames for analysis after scanning %1s of "
                                                   "footage.")
                                        .arg(seconds(offset)));
    }

    logger.info(QStringLiteral("System Prompt:\n") + GeminiAPI::thumbnailPrompt);
    logger.info(QStringLiteral("Prompt Context: Analyzing %1 frames discovered forward from %2 (total scanned: %3s).")
                    .arg(offered.size())
                    .arg(startText, seconds(offset)));
    const QString apiKey = settings.geminiAPIKey();
    const QString model = settings.geminiModel();
    const QString answer = co_await services.gemini.findBestThumbnailFrames(offered, apiKey, model, &cancellation);
    ActionProcess::throwIfStopped(cancellation);
    logger.info(QStringLiteral("Gemini Analysis Response:\n") + answer);

    if (answer.contains(noneMeetTheBar)) {
        logger.info(QStringLiteral("Gemini determined no frames meet the quality bar."));
        co_return TaskRunner::jsonString(QJsonObject{{QStringLiteral("cs_thumb_status"), noneMeetTheBar}});
    }
    const QStringList lines = candidateLines(answer);
    logger.info(QStringLiteral("Extracted %1 candidate lines from Gemini response.").arg(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        logger.info(QStringLiteral("Line %1: %2").arg(i).arg(lines[i]));

    const double searchEnd = start + offset;
    QJsonArray candidates;
    for (const Pick &pick : picks(answer)) {
        const double time = pickedTime(pick.timestamp).value_or(unreadableTimestamp);
        if (time < start || time > searchEnd) {
            logger.info(QStringLiteral("⚠️ Gemini Hallucination: Timestamp %1 is outside search range [%2-%3]. "
                                       "Skipping candidate.")
                            .arg(pick.timestamp, seconds(start), seconds(searchEnd)));
            continue;
        }
        const QString outputPath = TaskRunner::shadowFilePath(candidateFileName(*task, pick.index),
                                                              settings.shadowFolderPath());
        // Seeking before the input lands on the same frame the scan labelled with this time.
        const QStringList arguments = QStringList()
            << QStringLiteral("-y") << QStringLiteral("-ss") << pick.timestamp << QStringLiteral("-i") << inputPath
            << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-update") << QStringLiteral("1")
            << QStringLiteral("-q:v") << QStringLiteral("2") << QStringLiteral("-pix_fmt") << QStringLiteral("yuvj420p")
            << QStringLiteral("-strict") << QStringLiteral("-2") << outputPath;
        logger.info(QStringLiteral("🎬 Running high-res extraction: ") + commandLine(ffmpeg, arguments));
        co_await ActionProcess::output(ShellCommand(ffmpeg, arguments, std::nullopt, std::nullopt, logger),
                                       cancellation);
        candidates.append(QJsonObject{{QStringLiteral("path"), outputPath},
                                      {QStringLiteral("timestamp"), pick.timestamp},
                                      {QStringLiteral("score"), pick.score},
                                      {QStringLiteral("emotion"), pick.emotion}});
    }
    co_return TaskRunner::jsonString(QJsonObject{{QStringLiteral("cs_thumbnail_candidates"), candidates},
                                                 {QStringLiteral("cs_thumb_status"), QStringLiteral("completed")}});
}
