#include "ClipsteadCore/Faces/FaceAnalyzer.h"
#include "ClipsteadCore/Faces/VisionFrameFilter.h"
#include "ClipsteadCore/Foundation/FileReadError.h"
#include "support/Coroutines.h"
#include "support/RecordingLogger.h"

#include <QHash>
#include <QTest>
#include <QThread>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

// The frame rules over analyses a fake hands out by file name: which frames pass, what the log is told,
// the order of a parallel pass, and where the portrait crop goes.
namespace {

using FrameScore = VisionFrameFilter::FrameScore;

// Sees what it was told for each path: a missing path is an unreadable file; a path mapped to no face is
// an image without one. Waits a little per frame, more for earlier ones, so a parallel pass finishes out of
// order.
class TableAnalyzer : public FaceAnalyzer
{
public:
    QHash<QString, std::optional<FaceObservation>> faces;
    bool throws = false;

    std::optional<FaceAnalysis> analyze(const QString &imagePath) const override
    {
        if (throws)
            throw FileReadError(u"/models/landmarks.dat"_s, u"No such file"_s);
        QThread::msleep(qHash(imagePath) % 9);
        const auto found = faces.constFind(imagePath);
        if (found == faces.cend())
            return std::nullopt;
        return FaceAnalysis{*found};
    }
};

// An eye outline whose points lie `aperture` apart in height, starting at 0 so the difference is exact.
QList<QPointF> eye(double aperture)
{
    return {QPointF(0.3, 0.0), QPointF(0.5, aperture), QPointF(0.7, aperture / 2)};
}

FaceObservation faceWith(std::optional<FaceLandmarks> landmarks, std::optional<float> quality = std::nullopt,
                         std::optional<double> openness = std::nullopt)
{
    return FaceObservation{QRectF(0, 0, 1, 1), std::move(landmarks), quality, openness};
}

// A face filling the frame whose eyes both sit at `point` (in image units, y upward).
FaceObservation faceLookingFrom(QPointF point)
{
    return faceWith(FaceLandmarks{{point}, {point}});
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

}

Q_DECLARE_METATYPE(std::optional<FaceObservation>)

class TestVisionFrameFilter : public QObject
{
    Q_OBJECT

private slots:
    void scoresOneFrame_data();
    void scoresOneFrame();
    void scoresManyFramesInOrder();
    void passesOnAnAnalyzerThatCannotWork();
    void cropsAroundTheEyes_data();
    void cropsAroundTheEyes();
    void placesTheEyes_data();
    void placesTheEyes();
};

void TestVisionFrameFilter::scoresOneFrame_data()
{
    QTest::addColumn<std::optional<FaceObservation>>("face");
    QTest::addColumn<double>("aperture");
    QTest::addColumn<double>("quality");
    QTest::addColumn<bool>("acceptable");
    QTest::addColumn<QString>("logged"); // at debug level; empty for nothing

    const auto both = [](double left, double right) { return FaceLandmarks{eye(left), eye(right)}; };
    const auto row = [](const char *tag, const FaceObservation &face, double aperture, double quality,
                        bool acceptable, const QString &logged = {}) {
        QTest::newRow(tag) << std::optional(face) << aperture << quality << acceptable << logged;
    };

    QTest::newRow("no face") << std::optional<FaceObservation>() << 0.0 << 0.0 << false
                             << u"[DEBUG] Vision: No face detected at 12.500"_s;
    row("no landmarks", faceWith(std::nullopt, 0.5f), 0, 0.5, false,
        u"[DEBUG] Vision: Reject [eye: 0.0000, quality: 0.5000] at 12.500"_s);
    row("an eye of one point", faceWith(FaceLandmarks{{QPointF(0.4, 0.7)}, eye(0.05)}), 0, 0, false,
        u"[DEBUG] Vision: Reject [eye: 0.0000, quality: 0.0000] at 12.500"_s);
    row("an eye without points", faceWith(FaceLandmarks{{}, eye(0.05)}), 0, 0, false,
        u"[DEBUG] Vision: Reject [eye: 0.0000, quality: 0.0000] at 12.500"_s);
    row("the smaller eye counts", faceWith(both(0.05, 0.008)), 0.008, 0, false,
        u"[DEBUG] Vision: Reject [eye: 0.0080, quality: 0.0000] at 12.500"_s);
    row("quality absent", faceWith(both(0.02, 0.03)), 0.02, 0, true);
    row("quality exactly 0", faceWith(both(0.02, 0.02), 0.0f), 0.02, 0, true);
    row("quality 0.03", faceWith(both(0.02, 0.02), 0.03f), 0.02, double(0.03f), false,
        u"[DEBUG] Vision: Reject [eye: 0.0200, quality: 0.0300] at 12.500"_s);
    row("quality 0.06", faceWith(both(0.02, 0.02), 0.06f), 0.02, double(0.06f), true);
    row("quality 0.049", faceWith(both(0.02, 0.02), 0.049f), 0.02, double(0.049f), false,
        u"[DEBUG] Vision: Reject [eye: 0.0200, quality: 0.0490] at 12.500"_s);
    row("quality 0.05 in single precision", faceWith(both(0.02, 0.02), 0.05f), 0.02, double(0.05f), true);
    row("aperture exactly 0.01", faceWith(both(0.01, 0.01), 0.9f), 0.01, double(0.9f), false,
        u"[DEBUG] Vision: Reject [eye: 0.0100, quality: 0.9000] at 12.500"_s);
    row("eyes measured closed", faceWith(both(0.03, 0.03), 0.9f, 0.15), 0.03, double(0.9f), false,
        u"[DEBUG] Vision: Reject [eye: 0.0300, quality: 0.9000] at 12.500"_s);
    row("eyes measured open", faceWith(both(0.03, 0.03), 0.9f, 0.3), 0.03, double(0.9f), true);
}

void TestVisionFrameFilter::scoresOneFrame()
{
    QFETCH(std::optional<FaceObservation>, face);
    QFETCH(double, aperture);
    QFETCH(double, quality);
    QFETCH(bool, acceptable);
    QFETCH(QString, logged);

    TableAnalyzer analyzer;
    analyzer.faces.insert(u"/frames/f_001.jpg"_s, face);
    RecordingLogger logger(LogLevel::Debug);
    const VisionFrameFilter filter(analyzer, logger);

    const std::optional<FrameScore> score = filter.scoreFrame(u"/frames/f_001.jpg"_s, u"12.500"_s);
    QVERIFY(score);
    QCOMPARE(score->path, u"/frames/f_001.jpg"_s);
    QCOMPARE(score->timestamp, u"12.500"_s);
    QCOMPARE(score->eyeAperture, aperture);
    QCOMPARE(score->captureQuality, quality);
    QCOMPARE(score->isAcceptable, acceptable);
    QTRY_COMPARE(logger.lines(), logged.isEmpty() ? QStringList() : QStringList{logged});

    // At the usual level the reasons stay out of the log.
    RecordingLogger quiet;
    VisionFrameFilter(analyzer, quiet).scoreFrame(u"/frames/f_001.jpg"_s, u"12.500"_s);
    quiet.info(u"end"_s);
    QTRY_COMPARE(quiet.lines(), QStringList{u"[INFO] end"_s});
}

void TestVisionFrameFilter::scoresManyFramesInOrder()
{
    TableAnalyzer analyzer;
    RecordingLogger logger(LogLevel::Debug);
    const VisionFrameFilter filter(analyzer, logger);
    QCOMPARE(Coroutines::wait(filter.scoreFrames({})).size(), 0);

    QList<VisionFrameFilter::Frame> frames;
    QStringList expectedPaths;
    QStringList expectedLines;
    for (int i = 0; i < 40; ++i) {
        const QString path = u"/frames/f_%1.jpg"_s.arg(i, 3, 10, QChar(u'0'));
        const QString timestamp = u"%1.000"_s.arg(i * 2);
        frames.append({path, timestamp});
        if (i % 7 == 3)
            continue; // unreadable: left out, nothing logged
        expectedPaths.append(path);
        if (i % 2 == 0) {
            analyzer.faces.insert(path, faceWith(FaceLandmarks{eye(0.02 + i / 1000.0), eye(0.09)}));
        } else {
            analyzer.faces.insert(path, std::nullopt);
            expectedLines.append(u"[DEBUG] Vision: No face detected at "_s + timestamp);
        }
    }

    const QList<FrameScore> scores = Coroutines::wait(filter.scoreFrames(frames));
    QStringList paths;
    for (const FrameScore &score : scores) {
        paths.append(score.path);
        const int index = score.path.mid(10, 3).toInt();
        QCOMPARE(score.timestamp, u"%1.000"_s.arg(index * 2));
        QCOMPARE(score.isAcceptable, index % 2 == 0);
        if (score.isAcceptable)
            QCOMPARE(score.eyeAperture, 0.02 + index / 1000.0);
    }
    QCOMPARE(paths, expectedPaths);
    QTRY_COMPARE(logger.lines(), expectedLines);
}

void TestVisionFrameFilter::passesOnAnAnalyzerThatCannotWork()
{
    TableAnalyzer analyzer;
    analyzer.throws = true;
    RecordingLogger logger;
    const VisionFrameFilter filter(analyzer, logger);
    QVERIFY_THROWS_EXCEPTION(FileReadError, Coroutines::wait(filter.scoreFrames({{u"/frames/a.jpg"_s, u"0.000"_s}})));
    QVERIFY_THROWS_EXCEPTION(FileReadError, filter.scoreFrame(u"/frames/a.jpg"_s, u"0.000"_s));
    QVERIFY_THROWS_EXCEPTION(FileReadError, filter.autocropFilter(u"/frames/a.jpg"_s, 1920, 1080, 1.3));
}

void TestVisionFrameFilter::cropsAroundTheEyes_data()
{
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("eyes");
    QTest::addColumn<QString>("filter");

    const QString fallback = VisionFrameFilter::fallbackCropFilter;
    QTest::newRow("full height") << qint64(1920) << qint64(1080) << 1.0 << QPointF(0.5, 0.6)
                                 << u"crop=606:1080:656:0"_s;
    QTest::newRow("zoomed, held at the bottom") << qint64(1920) << qint64(1080) << 1.3 << QPointF(0.5, 0.6)
                                                << u"crop=466:830:726:250"_s;
    QTest::newRow("top left corner") << qint64(1920) << qint64(1080) << 1.3 << QPointF(0.05, 0.95)
                                     << u"crop=466:830:0:0"_s;
    QTest::newRow("bottom right corner") << qint64(1920) << qint64(1080) << 1.3 << QPointF(0.98, 0.1)
                                         << u"crop=466:830:1454:250"_s;
    QTest::newRow("portrait source") << qint64(1080) << qint64(1920) << 1.0 << QPointF(0.5, 0.6)
                                     << u"crop=1080:1920:0:0"_s;
    QTest::newRow("source narrower than the crop") << qint64(400) << qint64(1080) << 1.0 << QPointF(0.5, 0.6)
                                                   << u"crop=606:1080:0:0"_s;
    for (const auto &[tag, zoom] : {std::pair{"zoom 0", 0.0}, std::pair{"zoom -0", -0.0},
                                    std::pair{"negative zoom", -1.3}, std::pair{"zoom nan", notANumber},
                                    std::pair{"infinite zoom", infinity}, std::pair{"window too tall", 1e-300}}) {
        QTest::newRow(tag) << qint64(1920) << qint64(1080) << zoom << QPointF(0.5, 0.6) << fallback;
    }
}

void TestVisionFrameFilter::cropsAroundTheEyes()
{
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(double, zoom);
    QFETCH(QPointF, eyes);
    QFETCH(QString, filter);

    TableAnalyzer analyzer;
    analyzer.faces.insert(u"/shadow/ref.jpg"_s, faceLookingFrom(eyes));
    RecordingLogger logger;
    QCOMPARE(VisionFrameFilter(analyzer, logger).autocropFilter(u"/shadow/ref.jpg"_s, width, height, zoom), filter);
}

void TestVisionFrameFilter::placesTheEyes_data()
{
    QTest::addColumn<std::optional<FaceObservation>>("face");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("logged");

    const QString fallback = VisionFrameFilter::fallbackCropFilter;
    QTest::newRow("unreadable frame") << std::optional<FaceObservation>() << false << fallback << QStringList();
    QTest::newRow("no face") << std::optional<FaceObservation>() << true << fallback
                             << QStringList{u"[INFO] ⚠️ Vision: No face detected for autocrop. Using fallback."_s};

    // A face box in the right half, its centre at (0.75, 0.5).
    const QRectF box(0.5, 0.25, 0.5, 0.5);
    QTest::newRow("no landmarks: the box centre")
        << std::optional(FaceObservation{box, std::nullopt, std::nullopt, std::nullopt}) << true
        << u"crop=466:830:1206:250"_s
        << QStringList{u"[INFO] 👤 Vision: No specific landmarks. Using face box center X: 0.750, Y: 0.500"_s,
                       u"[INFO] 📐 PROOF - Detection: VisionX=0.750, VisionY=0.500"_s,
                       u"[INFO] 📐 PROOF - Source: 1920x1080 | Zoom: 1.30"_s,
                       u"[INFO] 📐 PROOF - Target Dimensions: 466x830"_s,
                       u"[INFO] 📐 PROOF - Vertical Math: EyePixelY=540, TargetHeadroom=166px (20%), MaxShift=250px"_s,
                       u"[INFO] 📐 PROOF - Result: CropX=1206, CropY=250 | Filter: crop=466:830:1206:250"_s};
    // Each eye at the middle of its outline; a missing left eye stands at (0.4, 0.7) of the box.
    const FaceLandmarks missingLeft{{}, {QPointF(0.5, 0.6), QPointF(0.7, 0.8)}};
    QTest::newRow("left eye missing")
        << std::optional(FaceObservation{box, missingLeft, std::nullopt, std::nullopt}) << true
        << u"crop=466:830:1206:250"_s
        << QStringList{u"[INFO] 👁️ Vision: Detected eyes at Global X: 0.750, Y: 0.600 (Raw: 0.500)"_s};
}

void TestVisionFrameFilter::placesTheEyes()
{
    QFETCH(std::optional<FaceObservation>, face);
    QFETCH(bool, readable);
    QFETCH(QString, filter);
    QFETCH(QStringList, logged);

    TableAnalyzer analyzer;
    if (readable)
        analyzer.faces.insert(u"/shadow/ref.jpg"_s, face);
    RecordingLogger logger;
    const QString made = VisionFrameFilter(analyzer, logger).autocropFilter(u"/shadow/ref.jpg"_s, 1920, 1080, 1.3);
    logger.info(u"end"_s);
    QTRY_VERIFY(logger.lines().contains(u"[INFO] end"_s));
    QCOMPARE(made, filter);
    for (const QString &line : logged)
        QVERIFY2(logger.lines().contains(line), qPrintable(logger.lines().join(u'\n')));
    if (logged.isEmpty())
        QCOMPARE(logger.lines(), QStringList{u"[INFO] end"_s});
}

QTEST_GUILESS_MAIN(TestVisionFrameFilter)
#include "tst_visionframefilter.moc"
