#include "ClipsteadCore/Faces/DlibFaceAnalyzer.h"
#include "ClipsteadCore/Faces/VisionFrameFilter.h"
#include "ClipsteadCore/Foundation/FileReadError.h"
#include "support/FaceFixtures.h"
#include "support/RecordingLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

// The real detector and landmark model on real photographs of faces and on copies of them made here: with
// the eyes painted over, blurred, dimmed, and enlarged into video-sized frames.
namespace {

using FrameScore = VisionFrameFilter::FrameScore;
using FaceFixtures::blur;
using FaceFixtures::dimmed;
using FaceFixtures::FrameRecipe;
using FaceFixtures::FrameVerdict;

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

// Gaussian blurs whose sigma is this share of the face's width.
constexpr double blurShares[] = {0, 0.01, 0.02, 0.03, 0.04};

}

class TestDlibFaceAnalyzer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void measuresARealFace();
    void rejectsEyesPaintedOver();
    void judgesBlurByTheFaceAlone_data();
    void judgesBlurByTheFaceAlone();
    void judgesSharpnessApartFromLight_data();
    void judgesSharpnessApartFromLight();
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

void TestDlibFaceAnalyzer::judgesBlurByTheFaceAlone_data()
{
    QTest::addColumn<int>("photo");
    for (int index = 0; index < FaceFixtures::facePhotos.size(); ++index)
        QTest::newRow(qPrintable(FaceFixtures::facePhotos[index].name)) << index;
}

// Each photograph fitted into a 1080p frame, sharp and blurred by shares of its face's width, and each of
// those frames reduced to 720p, where the face is a third smaller in pixels but neither sharper nor more
// blurred, and once more as a coarse JPEG. Faces differ in texture and contrast (wrinkles, glasses, stubble,
// smooth skin); none of that may read as sharpness, and neither may a JPEG's blocks read as grain to discount.
void TestDlibFaceAnalyzer::judgesBlurByTheFaceAlone()
{
    QFETCH(int, photo);
    const FaceFixtures::Photograph &photograph = FaceFixtures::facePhotos.at(photo);
    QVERIFY2(QFileInfo::exists(photograph.path),
             "scripts/setup installs python3-skimage, python-matplotlib-data and opencv-doc");
    QList<FrameRecipe> frames;
    for (const double share : blurShares) {
        const QString stem = m_scratch.filePath(u"%1 %2"_s.arg(photograph.name).arg(share));
        frames.append({blur(0), stem + u" 1080p.png"_s, stem + u" 720p.png"_s});
    }

    // The sharp frames first: their face's width sets the blurs.
    const double faceWidth = FaceFixtures::makeSharpFrame(m_analyzer, photograph, frames.first());
    QVERIFY(faceWidth > 0);
    for (qsizetype level = 1; level < frames.size(); ++level)
        frames[level].filters = blur(blurShares[level] * faceWidth);
    QVERIFY(FaceFixtures::makeFrames(photograph, frames.mid(1)));
    const QString coarse = m_scratch.filePath(photograph.name + u" 720p, quality 30.jpg"_s);
    QVERIFY(QImage(frames.first().reduced).save(coarse, "JPEG", 30));

    QStringList paths;
    for (const FrameRecipe &frame : frames)
        paths << frame.large << frame.reduced;
    const QList<FrameVerdict> verdicts = FaceFixtures::verdictsOn(m_analyzer, paths + QStringList{coarse});
    for (qsizetype index = 0; index < paths.size(); ++index) {
        const FrameVerdict &verdict = verdicts[index];
        const double share = blurShares[index / 2];
        const char *const size = index % 2 == 0 ? "1080p" : "720p";
        qInfo("%s, blurred by %.0f%% of %.0f pixels, at %s: %s", qPrintable(photograph.name), 100 * share, faceWidth,
              size, qPrintable(verdict.description()));
        if (share >= 0.03) {
            // Turned down; where the face is still found, with its eyes read open, for its blur alone.
            QVERIFY2(!verdict.acceptable, size);
            if (verdict.found)
                QVERIFY2(verdict.quality > 0 && verdict.quality < 0.05 && verdict.openness >= 0.2, size);
            continue;
        }
        QVERIFY2(verdict.found && verdict.openness >= 0.2, size);
        if (share == 0)
            QVERIFY2(verdict.quality >= 0.5 && verdict.acceptable, size);
    }
    QVERIFY2(std::abs(verdicts[1].quality - verdicts[0].quality) <= 0.1 * verdicts[0].quality,
             "the sharp frame scores within 10% at either size");
    qInfo("%s, sharp, at 720p as a JPEG of quality 30: %s", qPrintable(photograph.name),
          qPrintable(verdicts.last().description()));
    QVERIFY(verdicts.last().found && verdicts.last().quality >= 0.5 && verdicts.last().acceptable);
}

void TestDlibFaceAnalyzer::judgesSharpnessApartFromLight_data()
{
    judgesBlurByTheFaceAlone_data();
}

// Sharpness is weighed against the face's own contrast: in a dim, flat light a sharp face still reads as sharp,
// and a blurred one as blurred, though both show a ninth of the detail in absolute terms.
void TestDlibFaceAnalyzer::judgesSharpnessApartFromLight()
{
    QFETCH(int, photo);
    const FaceFixtures::Photograph &photograph = FaceFixtures::facePhotos.at(photo);
    QVERIFY2(QFileInfo::exists(photograph.path),
             "scripts/setup installs python3-skimage, python-matplotlib-data and opencv-doc");
    const QString stem = m_scratch.filePath(photograph.name);
    const double faceWidth =
        FaceFixtures::makeSharpFrame(m_analyzer, photograph, {blur(0), stem + u" sharp.png"_s, {}});
    QVERIFY(faceWidth > 0);
    const QString dimSharp = stem + u" sharp, dim.png"_s;
    const QString dimBlurred = stem + u" blurred, dim.png"_s;
    QVERIFY(FaceFixtures::makeFrames(
        photograph, {{dimmed, dimSharp, {}}, {blur(0.03 * faceWidth) + u',' + dimmed, dimBlurred, {}}}));

    const QList<FrameVerdict> verdicts = FaceFixtures::verdictsOn(m_analyzer, {dimSharp, dimBlurred});
    qInfo("%s in a dim light: sharp %s; blurred by 3%% %s", qPrintable(photograph.name),
          qPrintable(verdicts[0].description()), qPrintable(verdicts[1].description()));
    // What the light does to the landmarks (the eyes' openness, the face's turn) is not at issue here.
    QVERIFY(verdicts[0].found && verdicts[0].quality >= 0.5);
    QVERIFY(!verdicts[1].found || verdicts[1].quality < 0.05);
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
