#include "ClipsteadCore/Faces/VisionFrameFilter.h"

#include "ClipsteadCore/Faces/FaceAnalyzer.h"
#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"

#include <QCoro/QCoroFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr double smallestAperture = 0.01;
constexpr double smallestQuality = 0.05;
// Below this height-to-width ratio an eye is closed, whatever its outline spans.
constexpr double smallestEyeOpenness = 0.2;

// Where an eye is taken to be, in face-box units, when its outline is missing.
const QPointF defaultLeftEye(0.4, 0.7);
const QPointF defaultRightEye(0.6, 0.7);
constexpr double cropAspect = 9.0 * 0.0625;
constexpr double headroomShare = 0.2;

// The threads that analyse frames, all cores but two: the next frames are decoded meanwhile, and scoring
// that crowded the decoding out would slow the scan it waits for.
QThreadPool &analysisPool()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 2));
        return threads;
    }();
    return *pool;
}

// The analysis threads take the files whose scores are wanted first, then those that may never be scored.
constexpr int wantedPriority = 1;
constexpr int speculativePriority = 0;

QString threeDecimals(double value)
{
    return QString::asprintf("%.3f", value);
}

// The middle of an eye's outline; the model's first point is a corner, not the eye.
QPointF eyeCentre(const QList<QPointF> &outline, QPointF fallback)
{
    if (outline.isEmpty())
        return fallback;
    QPointF sum;
    for (const QPointF &point : outline)
        sum += point;
    return sum / double(outline.size());
}

qint64 even(qint64 value)
{
    return value & ~qint64(1);
}

// The whole part of `target`, kept within 0 and `upper`, made even; absent when it has no whole part.
std::optional<qint64> placement(double target, qint64 upper)
{
    const std::optional<qint64> whole = Numbers::truncatedWholeNumber(target);
    if (!whole)
        return std::nullopt;
    return even(std::max<qint64>(std::min(*whole, upper), 0));
}

}

const QString VisionFrameFilter::fallbackCropFilter = QStringLiteral("crop=ih*9/16:ih:(iw-ih*9/16)/2:0");

struct VisionFrameFilter::Measured
{
    std::optional<FrameScore> score;
    // What the log is told about the frame at debug level; empty for nothing.
    QString debugLine;
};

VisionFrameFilter::Lookahead::Lookahead(const VisionFrameFilter &filter, bool speculative)
    : m_filter(filter)
    , m_speculative(speculative)
{
}

VisionFrameFilter::Lookahead::~Lookahead()
{
    // What has not begun is dropped; scoring has taken all it wanted by now.
    for (QFuture<Analysis> &started : m_started)
        started.cancel();
    for (QFuture<Analysis> &started : m_started)
        started.waitForFinished();
}

void VisionFrameFilter::Lookahead::analyze(const QString &path)
{
    if (!m_started.contains(path))
        m_started.insert(path, m_filter.startAnalysis(path, m_speculative));
}

VisionFrameFilter::VisionFrameFilter(const FaceAnalyzer &analyzer, ConsoleLogger &logger)
    : m_analyzer(analyzer)
    , m_logger(logger)
{
}

double VisionFrameFilter::eyeAperture(const QList<QPointF> &eyeRegion)
{
    if (eyeRegion.size() < 2)
        return 0;
    const auto [lowest, highest] = std::minmax_element(
        eyeRegion.cbegin(), eyeRegion.cend(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    return highest->y() - lowest->y();
}

bool VisionFrameFilter::isAcceptable(double eyeAperture, float captureQuality, std::optional<double> eyeOpenness)
{
    if (eyeOpenness && *eyeOpenness < smallestEyeOpenness)
        return false;
    // Compared after widening, so the single-precision value nearest 0.05 (just above it) passes.
    return eyeAperture > smallestAperture && (double(captureQuality) > smallestQuality || captureQuality == 0);
}

QFuture<VisionFrameFilter::Analysis> VisionFrameFilter::startAnalysis(const QString &path, bool speculative) const
{
    // Only the analyzer is used off this thread; it outlives the filters made over it.
    return QtConcurrent::task([&analyzer = m_analyzer, path] {
               Analysis done;
               try {
                   done.result = analyzer.analyze(path);
               } catch (...) {
                   done.failure = std::current_exception();
               }
               return done;
           })
        .onThreadPool(analysisPool())
        .withPriority(speculative ? speculativePriority : wantedPriority)
        .spawn();
}

VisionFrameFilter::Analysis VisionFrameFilter::analysisOf(const QString &path) const
{
    Analysis done;
    done.result = m_analyzer.analyze(path);
    return done;
}

VisionFrameFilter::Measured VisionFrameFilter::measure(const Analysis &analysis, const QString &path,
                                                      const QString &timestamp) const
{
    if (analysis.failure)
        std::rethrow_exception(analysis.failure);
    Measured measured;
    if (!analysis.result)
        return measured;
    if (!analysis.result->face) {
        measured.score = FrameScore{path, timestamp, 0, 0, false};
        measured.debugLine = QStringLiteral("Vision: No face detected at ") + timestamp;
        return measured;
    }

    const FaceObservation &face = *analysis.result->face;
    double aperture = 0;
    if (face.landmarks)
        aperture = std::min(eyeAperture(face.landmarks->leftEye), eyeAperture(face.landmarks->rightEye));
    const float quality = face.captureQuality.value_or(0.0f);
    const bool acceptable = isAcceptable(aperture, quality, face.eyeOpenness);
    measured.score = FrameScore{path, timestamp, aperture, double(quality), acceptable};
    if (!acceptable) {
        measured.debugLine = QStringLiteral("Vision: Reject [eye: %1, quality: %2] at %3")
                                 .arg(QString::asprintf("%.4f", aperture), QString::asprintf("%.4f", double(quality)),
                                      timestamp);
    }
    return measured;
}

void VisionFrameFilter::report(const Measured &measured) const
{
    if (!measured.debugLine.isEmpty())
        m_logger.debug(measured.debugLine);
}

std::optional<VisionFrameFilter::FrameScore> VisionFrameFilter::scoreFrame(const QString &path,
                                                                          const QString &timestamp) const
{
    const Measured measured = measure(analysisOf(path), path, timestamp);
    report(measured);
    return measured.score;
}

QCoro::Task<QList<VisionFrameFilter::FrameScore>> VisionFrameFilter::scoreFrames(QList<Frame> frames,
                                                                                Lookahead *lookahead) const
{
    QList<QFuture<Analysis>> analyses;
    for (const Frame &frame : frames) {
        if (lookahead) {
            lookahead->analyze(frame.path);
            analyses.append(lookahead->m_started.value(frame.path));
        } else {
            analyses.append(startAnalysis(frame.path));
        }
    }
    QList<FrameScore> scores;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        co_await QFuture<void>(analyses[i]);
        const Measured measured = measure(analyses[i].result(), frames[i].path, frames[i].timestamp);
        report(measured);
        if (measured.score)
            scores.append(*measured.score);
    }
    co_return scores;
}

QString VisionFrameFilter::autocropFilter(const QString &referenceFramePath, qint64 width, qint64 height,
                                          double zoom) const
{
    const std::optional<qint64> wholeCropHeight =
        std::isfinite(zoom) && zoom > 0 ? Numbers::truncatedWholeNumber(double(height) / zoom) : std::nullopt;
    if (!wholeCropHeight) {
        m_logger.info(QStringLiteral("⚠️ Eye-Lock: Zoom %1 cannot size a crop window. Using fallback.")
                          .arg(Numbers::formatWithFraction(zoom)));
        return fallbackCropFilter;
    }

    const std::optional<FaceAnalysis> analysis = m_analyzer.analyze(referenceFramePath);
    if (!analysis)
        return fallbackCropFilter;
    if (!analysis->face) {
        m_logger.info(QStringLiteral("⚠️ Vision: No face detected for autocrop. Using fallback."));
        return fallbackCropFilter;
    }

    const QRectF &box = analysis->face->boundingBox;
    QPointF eye;
    if (const std::optional<FaceLandmarks> &landmarks = analysis->face->landmarks) {
        const QPointF raw = (eyeCentre(landmarks->leftEye, defaultLeftEye)
                             + eyeCentre(landmarks->rightEye, defaultRightEye)) * 0.5;
        eye = QPointF(box.x() + box.width() * raw.x(), box.y() + box.height() * raw.y());
        m_logger.info(QStringLiteral("👁️ Vision: Detected eyes at Global X: %1, Y: %2 (Raw: %3)")
                          .arg(threeDecimals(eye.x()), threeDecimals(eye.y()), threeDecimals(raw.x())));
    } else {
        eye = box.center();
        m_logger.info(QStringLiteral("👤 Vision: No specific landmarks. Using face box center X: %1, Y: %2")
                          .arg(threeDecimals(eye.x()), threeDecimals(eye.y())));
    }

    const qint64 cropHeight = even(*wholeCropHeight);
    const qint64 cropWidth = even(qint64(cropAspect * double(cropHeight)));
    // The picture's rows count downward, the eye's y upward.
    const double eyePixelY = (1.0 - eye.y()) * double(height);
    const double headroom = headroomShare * double(cropHeight);
    const std::optional<qint64> cropX = placement(double(width) * eye.x() - 0.5 * double(cropWidth), width - cropWidth);
    const std::optional<qint64> cropY = placement(eyePixelY - headroom, height - cropHeight);
    if (!cropX || !cropY)
        return fallbackCropFilter;
    const QString filter = QStringLiteral("crop=%1:%2:%3:%4").arg(cropWidth).arg(cropHeight).arg(*cropX).arg(*cropY);

    m_logger.info(QStringLiteral("📐 PROOF - Detection: VisionX=%1, VisionY=%2")
                      .arg(threeDecimals(eye.x()), threeDecimals(eye.y())));
    m_logger.info(QStringLiteral("📐 PROOF - Source: %1x%2 | Zoom: %3")
                      .arg(width)
                      .arg(height)
                      .arg(QString::asprintf("%.2f", zoom)));
    m_logger.info(QStringLiteral("📐 PROOF - Target Dimensions: %1x%2").arg(cropWidth).arg(cropHeight));
    m_logger.info(QStringLiteral("📐 PROOF - Vertical Math: EyePixelY=%1, TargetHeadroom=%2px (20%), MaxShift=%3px")
                      .arg(qint64(eyePixelY))
                      .arg(qint64(headroom))
                      .arg(height - cropHeight));
    m_logger.info(QStringLiteral("📐 PROOF - Result: CropX=%1, CropY=%2 | Filter: %3")
                      .arg(QString::number(*cropX), QString::number(*cropY), filter));
    return filter;
}
