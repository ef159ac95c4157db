#include "ClipsteadShared/Actions/AutocropAction.h"

#include "ClipsteadCore/AI/GeminiError.h"
#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Faces/DlibFaceAnalyzer.h"
#include "ClipsteadCore/Faces/VisionFrameFilter.h"
#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/Actions/ActionProcess.h"
#include "ClipsteadShared/Engine/TaskRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUuid>

namespace {

// Assumed when the probe says nothing usable.
constexpr qint64 defaultWidth = 1920;
constexpr qint64 defaultHeight = 1080;
constexpr double defaultZoom = 1.3;
// A source longer than this is sampled here, past any opening titles; a shorter one at one second.
constexpr double laterSampleSeconds = 10.0;

QString referenceFileName(const JobTask &task)
{
    return QStringLiteral("autocrop_ref_%1.jpg").arg(task.id().toString(QUuid::WithoutBraces).toUpper().left(4));
}

}

std::optional<AutocropAction::SourceFacts> AutocropAction::parseProbe(const QString &output)
{
    const QStringList pieces = Text::trimmed(output).split(u'x', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    const std::optional<qint64> width = Numbers::parseWholeNumber(pieces[0]);
    const std::optional<qint64> height = Numbers::parseWholeNumber(pieces[1]);
    if (!width || !height)
        return std::nullopt;
    return SourceFacts{*width, *height, pieces.size() > 2 ? Numbers::parseDouble(pieces[2]) : std::nullopt};
}

QCoro::Task<QString> AutocropAction::run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                                         const CancellationToken &cancellation)
{
    const VisionFrameFilter frameFilter(DlibFaceAnalyzer::shared(), ConsoleLogger::shared());
    co_return co_await run(std::move(task), appState, std::move(settings), cancellation,
                           Services{ConsoleLogger::shared(), frameFilter});
}

QCoro::Task<QString> AutocropAction::run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                                         const CancellationToken &cancellation, Services services)
{
    ConsoleLogger &logger = services.logger;
    const auto resolve = [&](const QString &key) { return TaskRunner::resolveValue(key, *task, appState, settings); };

    const QString inputPath = resolve(QStringLiteral("cs_input_file"));
    if (inputPath.isEmpty() || !QFileInfo::exists(inputPath))
        throw GeminiError::apiError(QStringLiteral("Video file not found at: ") + inputPath);

    logger.info(QStringLiteral("📐 Eye-Lock: Probing actual video dimensions and duration..."));
    const QStringList probeArguments = QStringList()
        << QStringLiteral("-v") << QStringLiteral("error") << QStringLiteral("-select_streams") << QStringLiteral("v:0")
        << QStringLiteral("-show_entries") << QStringLiteral("stream=width,height,duration") << QStringLiteral("-of")
        << QStringLiteral("csv=p=0:s=x") << inputPath;
    const QString probeOutput = co_await ActionProcess::output(
        ShellCommand(settings.ffprobePath(), probeArguments, std::nullopt, std::nullopt, logger), cancellation);

    qint64 width = defaultWidth;
    qint64 height = defaultHeight;
    double duration = 0;
    if (const std::optional<SourceFacts> facts = parseProbe(probeOutput)) {
        width = facts->width;
        height = facts->height;
        logger.info(QStringLiteral("✅ Eye-Lock: Detected source resolution: %1x%2").arg(width).arg(height));
        task->setProperty(QString::number(width), QStringLiteral("cs_width"));
        task->setProperty(QString::number(height), QStringLiteral("cs_height"));
        if (facts->duration) {
            duration = *facts->duration;
            logger.info(
                QStringLiteral("✅ Eye-Lock: Detected duration: %1 sec").arg(Numbers::formatWithFraction(duration)));
            task->setProperty(Numbers::formatWithFraction(duration), QStringLiteral("cs_duration_sec"));
        }
    } else {
        logger.info(QStringLiteral("⚠️ Eye-Lock: Dimension probe failed. Falling back to defaults."));
    }

    const QString referencePath = TaskRunner::shadowFilePath(referenceFileName(*task), settings.shadowFolderPath());
    const QStringList frameArguments = QStringList()
        << QStringLiteral("-y") << QStringLiteral("-ss")
        << (duration > laterSampleSeconds ? QStringLiteral("10.0") : QStringLiteral("1.0")) << QStringLiteral("-i")
        << inputPath << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-update")
        << QStringLiteral("1") << QStringLiteral("-q:v") << QStringLiteral("2") << referencePath;
    co_await ActionProcess::output(
        ShellCommand(settings.ffmpegPath(), frameArguments, std::nullopt, std::nullopt, logger), cancellation);

    const double zoom = Numbers::parseDouble(resolve(QStringLiteral("zoom_factor"))).value_or(defaultZoom);
    const QString filter = services.frameFilter.autocropFilter(referencePath, width, height, zoom);
    logger.info(QStringLiteral("🎯 Autocrop Calculation Result: '%1' for %2x%3 source (Zoom: %4)")
                    .arg(filter, QString::number(width), QString::number(height), Numbers::formatWithFraction(zoom)));
    QFile::remove(referencePath);

    co_return TaskRunner::jsonString(QJsonObject{
        {QStringLiteral("cs_autocrop_filter"), filter},
        {QStringLiteral("cs_width"), QString::number(width)},
        {QStringLiteral("cs_height"), QString::number(height)},
        {QStringLiteral("cs_duration_sec"), Numbers::formatWithFraction(duration)},
    });
}
