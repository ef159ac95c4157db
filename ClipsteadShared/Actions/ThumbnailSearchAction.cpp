#include "ClipsteadShared/Actions/ThumbnailSearchAction.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/AI/GeminiError.h"
#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Faces/DlibFaceAnalyzer.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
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
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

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

// One batch's ffmpeg run, with its frames analysed as soon as each is complete. A batch is started before
// the search knows whether it will reach it, so ffmpeg's output stays out of the log until the search does,
// and a stop ends ffmpeg at once either way.
class BatchExtraction
{
public:
    // Starts ffmpeg; nothing when the batch's folder cannot be made.
    static std::unique_ptr<BatchExtraction> start(const QString &folder, ShellCommand command,
                                                  const VisionFrameFilter &frameFilter,
                                                  const CancellationToken &cancellation)
    {
        if (!QDir().mkpath(folder))
            return nullptr;
        return std::unique_ptr<BatchExtraction>(
            new BatchExtraction(folder, std::move(command), frameFilter, cancellation));
    }

    const ShellCommand &command() const { return m_command; }
    bool isRunning() const { return m_stream.isRunning(); }
    VisionFrameFilter::Lookahead &lookahead() { return m_lookahead; }

    // The search has reached the batch: what ffmpeg wrote so far, and writes from now on, is logged, and its
    // frames are scored before those of a batch started ahead.
    void reach()
    {
        m_stream.releaseLog();
        m_lookahead.setWanted();
    }

    // Completes when ffmpeg has made every frame; throws what ActionProcess::output throws.
    QCoro::Task<> finish(const CancellationToken &cancellation)
    {
        co_await ActionProcess::output(m_stream, cancellation);
        m_poll.stop();
    }

    // Ends ffmpeg, if it still runs, and completes once it has exited.
    QCoro::Task<> stop()
    {
        m_poll.stop();
        co_await m_stream.stop();
    }

    // The frame files ffmpeg has written, in their order.
    QStringList frames() const { return TaskRunner::sortFrameURLs(TaskRunner::jpegFiles(framePaths(m_folder))); }

private:
    BatchExtraction(const QString &folder, ShellCommand command, const VisionFrameFilter &frameFilter,
                    const CancellationToken &cancellation)
        : m_folder(folder)
        , m_command(std::move(command))
        , m_stream(m_command.run())
        , m_lookahead(frameFilter, true)
    {
        m_stream.holdLog();
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            for (const QString &frame : frames()) {
                if (!m_lookahead.hasStarted(frame) && isCompleteJpeg(frame))
                    m_lookahead.analyze(frame);
            }
        });
        m_poll.start(framePollInterval);
        // Also while the search waits on another batch or on scoring.
        QObject::connect(&cancellation, &CancellationToken::cancelled, &m_poll, [this] { m_stream.cancel(); });
        if (cancellation.isCancelled())
            m_stream.cancel();
    }

    QString m_folder;
    ShellCommand m_command;
    ShellCommandStream m_stream;
    VisionFrameFilter::Lookahead m_lookahead;
    QTimer m_poll;
};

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

// ffmpeg's own decoding threads cost more processor time than they save once several batches run, so each
// batch decodes on one thread and the batches share the cores.
size_t ThumbnailSearchAction::batchesAtOnce()
{
    return size_t(std::max(2, QThread::idealThreadCount() - 2));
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
    const auto withinSearch = [&](double at) {
        return at < searchLimit && !(duration > 0 && start + at >= duration);
    };
    const auto batchFolder = [&](double at) { return scanFolder.path() + QStringLiteral("/batch_%1").arg(qint64(at)); };
    // Nothing when the batch's folder cannot be made.
    const auto startBatch = [&](double at) {
        // Seeking before the input, and rounding the sampling up, makes the i-th file the frame at
        // start + i × rate exactly, the time it is labelled with and later extracted at. The video is decoded
        // on one thread (see batchesAtOnce).
        const QStringList arguments = QStringList()
            << QStringLiteral("-y") << QStringLiteral("-threads") << QStringLiteral("1") << QStringLiteral("-ss")
            << seconds(start + at) << QStringLiteral("-i") << inputPath << QStringLiteral("-t")
            << QStringLiteral("30.0") << QStringLiteral("-vf")
            << QStringLiteral("fps=1/%1:round=up,scale=1280:720").arg(seconds(rate)) << QStringLiteral("-pix_fmt")
            << QStringLiteral("yuvj420p") << QStringLiteral("-strict") << QStringLiteral("-2")
            << batchFolder(at) + QStringLiteral("/f_%03d.jpg");
        return BatchExtraction::start(batchFolder(at),
                                      ShellCommand(ffmpeg, arguments, std::nullopt, std::nullopt, logger),
                                      services.frameFilter, cancellation);
    };

    double offset = 0;
    QList<FrameScore> allScores;
    qsizetype acceptableSoFar = 0;
    // The batch being read, and those started after it, in order; whenever one ends, the next starts. Twice
    // as many as run may wait unread, so a reading that falls behind neither pauses the decoding nor lets it
    // run away. A batch the search does not reach is stopped and never counted.
    std::unique_ptr<BatchExtraction> batch;
    std::deque<std::unique_ptr<BatchExtraction>> ahead;
    double nextStart = batchSeconds;
    const size_t atOnce = batchesAtOnce();
    const auto startAhead = [&] {
        const auto isRunning = [](const std::unique_ptr<BatchExtraction> &started) { return started->isRunning(); };
        auto running = size_t(std::count_if(ahead.cbegin(), ahead.cend(), isRunning)) + (batch && batch->isRunning());
        for (; running < atOnce && ahead.size() < 2 * atOnce && withinSearch(nextStart); ++running) {
            // A batch whose folder cannot be made is reported when the search reaches it.
            std::unique_ptr<BatchExtraction> started = startBatch(nextStart);
            if (!started)
                return;
            ahead.push_back(std::move(started));
            nextStart += batchSeconds;
        }
    };
    QTimer aheadPoll;
    QObject::connect(&aheadPoll, &QTimer::timeout, startAhead);
    aheadPoll.start(framePollInterval);
    std::exception_ptr failure;
    try {
        while (acceptableSoFar < framesWanted && withinSearch(offset)) {
            if (ahead.empty()) {
                batch = startBatch(offset);
                nextStart = offset + batchSeconds;
            } else {
                batch = std::move(ahead.front());
                ahead.pop_front();
            }
            if (!batch)
                throw FolderCreationError(batchFolder(offset));
            logger.info(QStringLiteral("🎬 Running batch extraction: ")
                        + commandLine(batch->command().command(), batch->command().arguments()));
            batch->reach();
            startAhead();
            co_await batch->finish(cancellation);

            const QStringList files = batch->frames();
            if (files.isEmpty())
                break;
            QList<VisionFrameFilter::Frame> frames;
            for (qsizetype i = 0; i < files.size(); ++i)
                frames.append({files[i], QString::asprintf("%.3f", (offset + start) + double(i) * rate)});
            const QList<FrameScore> scores = co_await services.frameFilter.scoreFrames(frames, &batch->lookahead());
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
    } catch (...) {
        failure = std::current_exception();
    }
    // All ended at once, and gone before their folders are removed.
    aheadPoll.stop();
    std::vector<QCoro::Task<>> stops;
    if (batch)
        stops.push_back(batch->stop());
    for (const std::unique_ptr<BatchExtraction> &started : ahead)
        stops.push_back(started->stop());
    for (QCoro::Task<> &stop : stops)
        co_await stop;
    if (failure)
        std::rethrow_exception(failure);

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
