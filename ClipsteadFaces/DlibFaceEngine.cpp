#include "ClipsteadCore/Faces/FaceModule.h"
#include "ClipsteadCore/Foundation/FileReadError.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// A copy for detection keeps at least this many pixels on its shorter side. The detector finds faces from
// about 80 pixels up, so a 1280×720 frame searched at half size still finds a speaker's face of 160 pixels
// or more. A frame where the copy shows none is searched again at full size, but only at the scales the
// copy could not reach, so no face the full size finds is lost and a frame without one costs no more than
// a plain full-size search.
constexpr int detectionShortSide = 360;
// Each level of the detector's image pyramid is this much smaller than the one before.
constexpr double pyramidStep = 5.0 / 6.0;

// Points of the 68-point model: the subject's right eye (image left), left eye, nose tip.
constexpr int rightEyeFirst = 36;
constexpr int leftEyeFirst = 42;
constexpr int eyePointCount = 6;
constexpr int noseTip = 30;
constexpr int rightEyeOuterCorner = 36;
constexpr int leftEyeOuterCorner = 45;

// The frame's luma, or an empty matrix when it cannot be read. Qt's decoders read the file, so the process
// does not load OpenCV's image codecs and the many libraries behind them (a startup cost of its own); the
// weights are the BT.601 luma weights that OpenCV's reader uses.
// Frames carry no orientation of their own, and the rules expect the pixels as stored.
cv::Mat grayscalePixels(const QString &imagePath)
{
    QImageReader reader(imagePath);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.format() == QImage::Format_Grayscale8)
        return cv::Mat(image.height(), image.width(), CV_8UC1, image.bits(), size_t(image.bytesPerLine())).clone();
    // The JPEG reader gives 32-bit pixels, read here as they lie, without a copy in another layout first.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "a 32-bit pixel 0xffRRGGBB lies in memory as B, G, R, 0xff");
    if (image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_RGB32);
    const cv::Mat bgrx(image.height(), image.width(), CV_8UC4, image.bits(), size_t(image.bytesPerLine()));
    cv::Mat gray;
    cv::cvtColor(bgrx, gray, cv::COLOR_BGRA2GRAY);
    return gray;
}

// The face is measured at this size, smaller than any face the detector finds, so every face is reduced to it
// and a blur of a given share of the face's width looks the same whatever the face's size in pixels.
constexpr int qualitySide = 48;
// The band that holds the contrast of the face's features (eyes, brows, nostrils, lips): the face blurred by
// the first sigma less the face blurred by the second, in pixels of the reduced face (4% and 8% of its
// width). A blur of a few percent of the face's width hardly changes it, and it leaves out the shading across
// the face and the edges of hair and background.
constexpr double featureSigma = 2.0;
constexpr double featureSurroundSigma = 4.0;
// The face's finest detail, less its grain, over its features' contrast at which sharpness is one half, and
// the power the ratio is raised to, set on photographs of different faces, both clean and dim with grain
// through H.264: sharp ones give ratios of 5 and over and score above 0.8, copies blurred by 3% of the face's
// width give under 2 and score about 0.01 or less.
constexpr double sharpnessHalfPoint = 4.1;
constexpr int sharpnessPower = 6;
// The Laplacian's kernel (0 1 0 / 1 -4 1 / 0 1 0) turns white noise of variance v into noise of variance 20 v.
// Grain on the reduced face is close to white, as each of its pixels averages a block of the frame's wider
// than the blotches of grain an encoder leaves.
constexpr double laplacianNoiseGain = 20.0;
constexpr double exposureMargin = 64.0;
constexpr float lowestQuality = 0.0001f;

// Of the detector's weakest finds many are patterns (a badge, a print) rather than faces, so only those
// held at least half as surely as the surest count.
constexpr double leastRelativeConfidence = 0.5;

// A detector that searches only the `levels` finest levels of its pyramid (all of them for 0). Making one
// prepares its filters, which takes far longer than copying a prepared one, so each is made once and
// every thread copies it: a detector keeps scratch state while it scans, so no two threads share one.
dlib::frontal_face_detector &detector(unsigned long levels)
{
    thread_local std::map<unsigned long, dlib::frontal_face_detector> copies;
    if (const auto copy = copies.find(levels); copy != copies.end())
        return copy->second;

    static std::mutex preparing;
    static std::map<unsigned long, dlib::frontal_face_detector> prepared;
    const std::lock_guard lock(preparing);
    auto original = prepared.find(levels);
    if (original == prepared.end()) {
        dlib::frontal_face_detector whole = dlib::get_frontal_face_detector();
        if (levels > 0) {
            dlib::frontal_face_detector::image_scanner_type scanner;
            scanner.copy_configuration(whole.get_scanner());
            scanner.set_max_pyramid_levels(levels);
            std::vector<dlib::frontal_face_detector::feature_vector_type> weights;
            for (unsigned long index = 0; index < whole.num_detectors(); ++index)
                weights.push_back(whole.get_w(index));
            whole = dlib::frontal_face_detector(scanner, whole.get_overlap_tester(), weights);
        }
        original = prepared.emplace(levels, std::move(whole)).first;
    }
    return copies.emplace(levels, original->second).first->second;
}

std::vector<dlib::rect_detection> detectFaces(const cv::Mat &gray, unsigned long levels = 0)
{
    std::vector<dlib::rect_detection> faces;
    detector(levels)(dlib::cv_image<unsigned char>(gray), faces);
    return faces;
}

// The most prominent face: the largest of those found surely, first searched for on a reduced copy where
// the image is large enough for one.
std::optional<dlib::rectangle> mostProminentFace(const cv::Mat &gray)
{
    std::vector<dlib::rect_detection> faces;
    const int factor = std::max(1, std::min(gray.cols, gray.rows) / detectionShortSide);
    if (factor > 1) {
        cv::Mat reduced;
        cv::resize(gray, reduced, cv::Size(gray.cols / factor, gray.rows / factor), 0, 0, cv::INTER_AREA);
        faces = detectFaces(reduced);
        for (dlib::rect_detection &face : faces) {
            const dlib::rectangle &box = face.rect;
            face.rect = dlib::rectangle(box.left() * factor, box.top() * factor, (box.right() + 1) * factor - 1,
                                        (box.bottom() + 1) * factor - 1);
        }
    }
    if (faces.empty()) {
        // The levels down to where the reduced copy's search began.
        const auto finerLevels = (unsigned long)(std::ceil(std::log(1.0 / factor) / std::log(pyramidStep)));
        faces = detectFaces(gray, factor > 1 ? finerLevels : 0);
    }
    if (faces.empty())
        return std::nullopt;
    const double surest = std::max_element(faces.cbegin(), faces.cend(), [](const auto &a, const auto &b) {
                              return a.detection_confidence < b.detection_confidence;
                          })->detection_confidence;
    std::optional<dlib::rectangle> largest;
    for (const dlib::rect_detection &face : faces) {
        const bool sure = face.detection_confidence >= leastRelativeConfidence * surest;
        if (sure && (!largest || face.rect.area() > largest->area()))
            largest = face.rect;
    }
    return largest;
}

QList<QPointF> eyeOutline(const dlib::full_object_detection &shape, int first)
{
    const dlib::rectangle &box = shape.get_rect();
    QList<QPointF> outline;
    for (int index = first; index < first + eyePointCount; ++index) {
        const dlib::point &point = shape.part(index);
        outline.append(QPointF(double(point.x() - box.left()) / double(box.width()),
                               1.0 - double(point.y() - box.top()) / double(box.height())));
    }
    return outline;
}

double distance(const dlib::point &a, const dlib::point &b)
{
    return std::hypot(double(a.x() - b.x()), double(a.y() - b.y()));
}

// The two lid distances over twice the corner distance: about 0.3 for an open eye, under 0.2 for a
// closed one.
double eyeAspectRatio(const dlib::full_object_detection &shape, int first)
{
    const auto point = [&shape, first](int offset) { return shape.part(first + offset); };
    const double width = distance(point(0), point(3));
    if (width <= 0)
        return 0;
    return (distance(point(1), point(5)) + distance(point(2), point(4))) / (2.0 * width);
}

// The span of the landmarks, brows to chin and ear to ear. It follows the face's size closely, where the
// detector's box comes in steps of a fifth.
cv::Rect landmarkSpan(const dlib::full_object_detection &shape)
{
    long left = shape.part(0).x();
    long right = left;
    long top = shape.part(0).y();
    long bottom = top;
    for (unsigned long index = 1; index < shape.num_parts(); ++index) {
        const dlib::point &point = shape.part(index);
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    return cv::Rect(int(left), int(top), int(right - left + 1), int(bottom - top + 1));
}

double variance(const cv::Mat &values)
{
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(values, mean, deviation);
    return deviation[0] * deviation[0];
}

// The variance of the noise on the reduced face, by Immerkær's fast estimate: the mask, the difference of
// two Laplacians, cancels every plane and ramp and keeps only the finest diagonal detail, where a face blurred
// by a few percent of its width has none left and grain has as much as anywhere. A sharp face's own finest
// detail counts as noise too, which costs it little of its lead.
double noiseVariance(const cv::Mat &levels)
{
    const cv::Mat mask = (cv::Mat_<double>(3, 3) << 1, -2, 1, -2, 4, -2, 1, -2, 1);
    cv::Mat response;
    cv::filter2D(levels, response, CV_64F, mask);
    // The border's responses would weigh the mirrored copy the filter reads past the edge.
    const cv::Mat inside = response(cv::Rect(1, 1, levels.cols - 2, levels.rows - 2));
    // The mask's squared weights add up to 36, and the mean size of a normal deviate is sqrt(2 / pi) of its
    // spread.
    const double meanSize = cv::norm(inside, cv::NORM_L1) / double(inside.total());
    const double deviation = std::sqrt(std::numbers::pi / 2.0) * meanSize / 6.0;
    return deviation * deviation;
}

// How sharp the reduced face is, in [0, 1): its finest detail (the Laplacian's variance) relative to the
// contrast of its own features, so that the light on the face does not count, and a textured skin far less
// than in the detail alone. Camera grain adds fine detail that does not dim with the light as the features'
// contrast does, so a blurred face in a dim, grainy frame would pass for sharp: the grain's share of the
// detail is taken out first.
double sharpness(const cv::Mat &face)
{
    cv::Mat levels;
    face.convertTo(levels, CV_64F);
    cv::Mat laplacian;
    cv::Laplacian(levels, laplacian, CV_64F);
    cv::Mat features;
    cv::Mat surround;
    cv::GaussianBlur(levels, features, cv::Size(), featureSigma);
    cv::GaussianBlur(levels, surround, cv::Size(), featureSurroundSigma);
    const double contrast = variance(features - surround);
    // A patch without features has nothing sharp about it.
    if (contrast <= 0)
        return 0;
    const double detail = std::max(0.0, variance(laplacian) - laplacianNoiseGain * noiseVariance(levels));
    const double relative = std::pow(detail / contrast / sharpnessHalfPoint, sharpnessPower);
    return relative / (relative + 1.0);
}

float captureQuality(const cv::Mat &gray, const dlib::full_object_detection &shape)
{
    const cv::Rect span = landmarkSpan(shape) & cv::Rect(0, 0, gray.cols, gray.rows);
    if (span.empty())
        return lowestQuality;
    cv::Mat face;
    cv::resize(gray(span), face, cv::Size(qualitySide, qualitySide), 0, 0, cv::INTER_AREA);

    const double brightness = cv::mean(face)[0];
    const double exposure = std::clamp(std::min(brightness, 255.0 - brightness) / exposureMargin, 0.0, 1.0);

    const double toRight = std::abs(double(shape.part(noseTip).x() - shape.part(rightEyeOuterCorner).x()));
    const double toLeft = std::abs(double(shape.part(leftEyeOuterCorner).x() - shape.part(noseTip).x()));
    const double frontalness = std::max(toRight, toLeft) > 0 ? std::min(toRight, toLeft) / std::max(toRight, toLeft)
                                                             : 0.0;

    return std::max(lowestQuality, float(sharpness(face) * exposure * frontalness));
}

// dlib's detector and landmark model behind the analyzer interface. The landmark model is read once, at the
// first analysis; a failed read is tried again by the next one.
class DlibFaceEngine : public FaceAnalyzer
{
public:
    explicit DlibFaceEngine(QString modelPath)
        : m_modelPath(std::move(modelPath))
    {
    }

    std::optional<FaceAnalysis> analyze(const QString &imagePath) const override
    {
        const dlib::shape_predictor &landmarks = model();
        const cv::Mat gray = grayscalePixels(imagePath);
        if (gray.empty())
            return std::nullopt;

        const std::optional<dlib::rectangle> box = mostProminentFace(gray);
        if (!box)
            return FaceAnalysis{};
        const dlib::full_object_detection shape = landmarks(dlib::cv_image<unsigned char>(gray), *box);

        FaceObservation face;
        const double width = gray.cols;
        const double height = gray.rows;
        face.boundingBox = QRectF(double(box->left()) / width, 1.0 - double(box->bottom() + 1) / height,
                                  double(box->width()) / width, double(box->height()) / height);
        // The subject's left eye is on the image's right.
        face.landmarks = FaceLandmarks{eyeOutline(shape, leftEyeFirst), eyeOutline(shape, rightEyeFirst)};
        face.captureQuality = captureQuality(gray, shape);
        face.eyeOpenness = std::min(eyeAspectRatio(shape, leftEyeFirst), eyeAspectRatio(shape, rightEyeFirst));
        return FaceAnalysis{face};
    }

private:
    // Read-only once loaded, so every thread can use it at once.
    const dlib::shape_predictor &model() const
    {
        // A failed load leaves the flag unset, so a later analysis tries again.
        std::call_once(m_modelLoaded, [this] {
            auto model = std::make_unique<dlib::shape_predictor>();
            try {
                dlib::deserialize(QFile::encodeName(m_modelPath).toStdString()) >> *model;
            } catch (const std::exception &error) {
                throw FileReadError(m_modelPath, QString::fromLocal8Bit(error.what()).trimmed());
            }
            m_model = std::move(model);
        });
        return *m_model;
    }

    QString m_modelPath;
    mutable std::once_flag m_modelLoaded;
    mutable std::unique_ptr<dlib::shape_predictor> m_model;
};

}

extern "C" Q_DECL_EXPORT FaceAnalyzer *clipsteadMakeFaceAnalyzer(const QString &modelPath)
{
    return new DlibFaceEngine(modelPath);
}
static_assert(std::is_same_v<decltype(&clipsteadMakeFaceAnalyzer), FaceModule::MakeAnalyzer>,
              "the application calls the entry point through FaceModule::MakeAnalyzer");
