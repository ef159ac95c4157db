#include "ClipsteadCore/Faces/DlibFaceAnalyzer.h"
#include "ClipsteadCore/Faces/VisionFrameFilter.h"
#include "ClipsteadCore/Foundation/FileReadError.h"
#include "support/FaceFixtures.h"
#include "support/RecordingLogger.h"
#include "support/ToolRun.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

// The real detector and landmark model on a real portrait photograph and on copies of it made here: with
// the eyes painted over, blurred, and enlarged into a video-sized frame.
namespace {

using FrameScore = VisionFrameFilter::FrameScore;

// The box in pixels of a picture `size` (the analyzer's box has its origin at the bottom left).
QRectF pixelBox(const FaceObservation &face, QSize size)
{
    const QRectF &box = face.boundingBox;
    return QRectF(box.x() * size.width(), (1.0 - box.y() - box.height()) * size.height(), box.width() * size.width(),
                  box.height() * size.height());
}

// An eye outline's bounding rectangle in pixels.
QRectF eyeRect(const QList<QPointF> &outline, const QRectF &face)
{
    QPolygonF pixels;
    for (const QPointF &point : outline)
        pixels << QPointF(face.x() + point.x() * face.width(), face.y() + (1.0 - point.y()) * face.height());
    return pixels.boundingRect();
}

// How open an eye is, as the analyzer measures it: the two lid distances over twice the corner distance, in
// pixels. The outline comes in units of the face box, which is `box` pixels large.
double eyeAspectRatio(const QList<QPointF> &outline, QSizeF box)
{
    const auto at = [&outline, box](int index) {
        return QPointF(outline[index].x() * box.width(), outline[index].y() * box.height());
    };
    const auto distance = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); };
    return (distance(at(1), at(5)) + distance(at(2), at(4))) / (2 * distance(at(0), at(3)));
}

}

class TestDlibFaceAnalyzer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void measuresARealFace();
    void rejectsEyesPaintedOver();
    void judgesBlurByTheFaceNotItsPixels_data();
    void judgesBlurByTheFaceNotItsPixels();
    void theLessOpenEyeCounts_data();
    void theLessOpenEyeCounts();
    void findsTheFaceOfALargeFrame();
    void readsNothingFromWhatIsNoImage();
    void failsWithoutItsModel();
    void failsWithoutItsModule();

private:
    std::optional<FrameScore> score(const QString &path);

    QTemporaryDir m_scratch;
    RecordingLogger m_logger;
    DlibFaceAnalyzer m_analyzer;
    FaceObservation m_face;
};

void TestDlibFaceAnalyzer::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QVERIFY2(QFileInfo::exists(FaceFixtures::portraitPhoto), "scripts/setup installs python3-skimage");
    QVERIFY2(QFileInfo::exists(DlibFaceAnalyzer::defaultModelPath), "scripts/setup installs libdlib-data");
    const std::optional<FaceAnalysis> analysis = m_analyzer.analyze(FaceFixtures::portraitPhoto);
    QVERIFY(analysis && analysis->face);
    m_face = *analysis->face;
}

std::optional<FrameScore> TestDlibFaceAnalyzer::score(const QString &path)
{
    return VisionFrameFilter(m_analyzer, m_logger).scoreFrame(path, u"1.000"_s);
}

void TestDlibFaceAnalyzer::measuresARealFace()
{
    // The face is the one a person sees: about a sixth of the picture wide, left of the middle, in its
    // upper third.
    const QRectF face = pixelBox(m_face, QSize(512, 512));
    QVERIFY2(QRectF(150, 60, 150, 140).contains(face), qPrintable(u"%1 %2 %3 %4"_s.arg(face.x()).arg(face.y())
                                                                    .arg(face.width()).arg(face.height())));
    QVERIFY(face.width() > 60);
    // Its eyes lie in the upper half of the box, the subject's left eye on the image's right.
    QVERIFY(m_face.landmarks);
    QCOMPARE(m_face.landmarks->leftEye.size(), 6);
    QCOMPARE(m_face.landmarks->rightEye.size(), 6);
    for (const QPointF &point : m_face.landmarks->leftEye + m_face.landmarks->rightEye)
        QVERIFY(point.y() > 0.5 && point.y() < 1.0);
    QVERIFY(m_face.landmarks->leftEye.first().x() > m_face.landmarks->rightEye.first().x());

    const std::optional<FrameScore> scored = score(FaceFixtures::portraitPhoto);
    QVERIFY(scored);
    qInfo("sharp portrait: aperture %.4f, quality %.4f, eye openness %.3f", scored->eyeAperture,
          scored->captureQuality, m_face.eyeOpenness.value_or(-1));
    QVERIFY(scored->eyeAperture > 0.01);
    QVERIFY(scored->captureQuality > 0.05 && scored->captureQuality <= 1.0);
    QVERIFY(scored->isAcceptable);
}

void TestDlibFaceAnalyzer::rejectsEyesPaintedOver()
{
    QImage painted(FaceFixtures::portraitPhoto);
    QVERIFY(!painted.isNull());
    const QRectF face = pixelBox(m_face, painted.size());
    QPainter painter(&painted);
    for (const QList<QPointF> &outline : {m_face.landmarks->leftEye, m_face.landmarks->rightEye}) {
        const QRectF eye = eyeRect(outline, face);
        const QRectF cover = eye.adjusted(-eye.width() / 3, -eye.height() - 3, eye.width() / 3, eye.height() + 3);
        // The skin just below the eye.
        const QColor skin = painted.pixelColor(cover.center().toPoint() + QPoint(0, int(cover.height())));
        painter.fillRect(cover, skin);
    }
    painter.end();
    const QString path = m_scratch.filePath(u"eyes painted over.png"_s);
    QVERIFY(painted.save(path));

    const std::optional<FrameScore> scored = score(path);
    QVERIFY(scored);
    const std::optional<FaceAnalysis> analysis = m_analyzer.analyze(path);
    qInfo("eyes painted over: aperture %.4f, quality %.4f, eye openness %.3f", scored->eyeAperture,
          scored->captureQuality, analysis && analysis->face ? analysis->face->eyeOpenness.value_or(-1) : -1);
    QVERIFY(!scored->isAcceptable);
}

void TestDlibFaceAnalyzer::theLessOpenEyeCounts_data()
{
    QTest::addColumn<bool>("left");
    QTest::newRow("the subject's left eye closed") << true;
    QTest::newRow("the subject's right eye closed") << false;
}

// One eye closed, the other open: the face is as open as its less open eye. The landmark model reads a lone
// closed eye as only somewhat less open than the other, so whether that alone rejects the frame is left
// open here; closing both rejects it (above).
void TestDlibFaceAnalyzer::theLessOpenEyeCounts()
{
    QFETCH(bool, left);
    QImage picture(FaceFixtures::portraitPhoto);
    QVERIFY(!picture.isNull());
    const QRectF eye = eyeRect(left ? m_face.landmarks->leftEye : m_face.landmarks->rightEye,
                               pixelBox(m_face, picture.size()));
    // The cheek below laid over the eye and its lids, and a line of lashes where the lids meet.
    const QRect cover =
        eye.adjusted(-eye.width() / 2, -eye.height() * 1.5, eye.width() / 2, eye.height() * 1.5).toAlignedRect();
    const QImage cheek = picture.copy(cover.translated(0, cover.height()));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(cover, cheek);
    painter.setPen(QPen(QColor(30, 20, 15), 2));
    painter.drawArc(QRectF(eye.left(), eye.top() - eye.height() / 2, eye.width(), eye.height() * 1.5), 190 * 16,
                    160 * 16);
    painter.end();
    const QString path = m_scratch.filePath(u"one eye closed.png"_s);
    QVERIFY(picture.save(path));

    const std::optional<FaceAnalysis> analysis = m_analyzer.analyze(path);
    QVERIFY(analysis && analysis->face && analysis->face->landmarks && analysis->face->eyeOpenness);
    const FaceObservation &face = *analysis->face;
    const QSizeF box = pixelBox(face, picture.size()).size();
    const double closed = eyeAspectRatio(left ? face.landmarks->leftEye : face.landmarks->rightEye, box);
    const double open = eyeAspectRatio(left ? face.landmarks->rightEye : face.landmarks->leftEye, box);
    qInfo("one eye closed: closed %.3f, open %.3f, eye openness %.3f", closed, open, *face.eyeOpenness);
    QVERIFY2(closed < open - 0.02, "the picture does not tell the two eyes apart");
    QVERIFY(qAbs(*face.eyeOpenness - closed) < 1e-6);
}

void TestDlibFaceAnalyzer::judgesBlurByTheFaceNotItsPixels_data()
{
    QTest::addColumn<double>("blurShare");
    QTest::addColumn<bool>("acceptable");
    // The blur's sigma as a share of the face's width.
    QTest::newRow("sharp") << 0.0 << true;
    QTest::newRow("blurred by 1% of the face") << 0.01 << true;
    QTest::newRow("blurred by 2% of the face") << 0.02 << true;
    QTest::newRow("blurred by 3% of the face") << 0.03 << false;
    QTest::newRow("blurred by 4% of the face") << 0.04 << false;
}

void TestDlibFaceAnalyzer::judgesBlurByTheFaceNotItsPixels()
{
    QFETCH(double, blurShare);
    QFETCH(bool, acceptable);
    // One frame at 1080p, the photograph at twice its size, and the same frame reduced to 720p: the face is a
    // third smaller in pixels, but neither sharper nor more blurred.
    const double faceWidth = 2 * pixelBox(m_face, QSize(512, 512)).width();
    QString filters = u"scale=1024:1024,pad=1920:1080:448:28:gray"_s;
    if (blurShare > 0)
        filters += u",gblur=sigma=%1:steps=3"_s.arg(blurShare * faceWidth);
    const QString largeFrame = m_scratch.filePath(u"1080p %1.png"_s.arg(blurShare));
    const QString smallFrame = m_scratch.filePath(u"720p %1.png"_s.arg(blurShare));
    QCOMPARE(runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, FaceFixtures::portraitPhoto, u"-vf"_s,
                                   filters, u"file:"_s + largeFrame}).exitCode, 0);
    QCOMPARE(runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, largeFrame, u"-vf"_s,
                                   u"scale=1280:720:flags=area"_s, u"file:"_s + smallFrame}).exitCode, 0);

    const std::optional<FrameScore> large = score(largeFrame);
    const std::optional<FrameScore> small = score(smallFrame);
    QVERIFY(large && small);
    qInfo("quality at 1080p %.4f, at 720p %.4f", large->captureQuality, small->captureQuality);
    QCOMPARE(large->isAcceptable, acceptable);
    QCOMPARE(small->isAcceptable, acceptable);
    if (acceptable) {
        QVERIFY2(std::abs(small->captureQuality - large->captureQuality) <= 0.1 * large->captureQuality,
                 "the same frame scores within 10% at either size");
    } else {
        // Found, with its eyes open, and turned down for its blur alone.
        for (const FrameScore &blurred : {*large, *small})
            QVERIFY(blurred.eyeAperture > 0.01 && blurred.captureQuality > 0 && blurred.captureQuality < 0.05);
    }
}

void TestDlibFaceAnalyzer::findsTheFaceOfALargeFrame()
{
    // The photograph in a 1280×720 frame, at twice its size (a face the reduced copy finds) and at its own
    // size (one only the full size shows): either way the box is placed on the full frame.
    const QRectF original = pixelBox(m_face, QSize(512, 512));
    for (const int scale : {2, 1}) {
        QImage frame(1280, 720, QImage::Format_RGB32);
        frame.fill(Qt::darkGray);
        QPainter painter(&frame);
        painter.drawImage(QRect(128, 0, 512 * scale, 512 * scale), QImage(FaceFixtures::portraitPhoto));
        painter.end();
        const QString path = m_scratch.filePath(u"frame %1.jpg"_s.arg(scale));
        QVERIFY(frame.save(path, "JPEG", 95));

        const std::optional<FaceAnalysis> analysis = m_analyzer.analyze(path);
        QVERIFY(analysis && analysis->face);
        const QRectF found = pixelBox(*analysis->face, frame.size());
        const QRectF expected(128 + scale * original.x(), scale * original.y(), scale * original.width(),
                              scale * original.height());
        const double tolerance = expected.width() * 0.2;
        QVERIFY2(std::abs(found.center().x() - expected.center().x()) < tolerance
                     && std::abs(found.center().y() - expected.center().y()) < tolerance
                     && std::abs(found.width() - expected.width()) < tolerance,
                 qPrintable(u"found %1,%2 %3 wide; expected %4,%5 %6 wide"_s.arg(found.center().x())
                                .arg(found.center().y()).arg(found.width()).arg(expected.center().x())
                                .arg(expected.center().y()).arg(expected.width())));
        QVERIFY(score(path)->isAcceptable);
    }
}

void TestDlibFaceAnalyzer::readsNothingFromWhatIsNoImage()
{
    const QString text = m_scratch.filePath(u"notes.jpg"_s);
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    QVERIFY(!m_analyzer.analyze(text));
    QVERIFY(!m_analyzer.analyze(m_scratch.filePath(u"missing.jpg"_s)));

    QImage plain(640, 480, QImage::Format_RGB32);
    plain.fill(Qt::gray);
    const QString empty = m_scratch.filePath(u"empty wall.png"_s);
    QVERIFY(plain.save(empty));
    const std::optional<FaceAnalysis> nothing = m_analyzer.analyze(empty);
    QVERIFY(nothing && !nothing->face);
}

void TestDlibFaceAnalyzer::failsWithoutItsModel()
{
    const DlibFaceAnalyzer withoutModel(m_scratch.filePath(u"no model.dat"_s));
    QVERIFY_THROWS_EXCEPTION(FileReadError, withoutModel.analyze(FaceFixtures::portraitPhoto));
    // Still failing, not half-loaded, the second time.
    QVERIFY_THROWS_EXCEPTION(FileReadError, withoutModel.analyze(FaceFixtures::portraitPhoto));
}

void TestDlibFaceAnalyzer::failsWithoutItsModule()
{
    const QString modulePath = m_scratch.filePath(u"no module.so"_s);
    const DlibFaceAnalyzer withoutModule(DlibFaceAnalyzer::defaultModelPath, modulePath);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            withoutModule.analyze(FaceFixtures::portraitPhoto);
            QFAIL("an analysis without the face module succeeded");
        } catch (const FileReadError &error) {
            QCOMPARE(error.path(), modulePath);
        }
    }
}

QTEST_GUILESS_MAIN(TestDlibFaceAnalyzer)
#include "tst_dlibfaceanalyzer.moc"
