#include "ClipsteadCore/Faces/DlibFaceAnalyzer.h"
#include "support/FaceFixtures.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// The real detector and landmark model on faces in dim, grainy footage: real photographs made into clips with
// ffmpeg's grain, encoded with H.264 as a camera would and extracted as the thumbnail search does.
namespace {

using FaceFixtures::FrameVerdict;

// Runs ffmpeg with each list of arguments, all at once; whether every run succeeded.
bool runFfmpegAtOnce(const QList<QStringList> &runs)
{
    const QList<int> exitCodes = QtConcurrent::blockingMapped(runs, [](const QStringList &arguments) {
        return runTool(u"ffmpeg"_s, QStringList{u"-v"_s, u"error"_s} + arguments).exitCode;
    });
    return std::all_of(exitCodes.cbegin(), exitCodes.cend(), [](int exitCode) { return exitCode == 0; });
}

// The arguments with which the thumbnail search extracts a frame a second of a clip into `folder`.
QStringList searchExtraction(const QString &clip, const QString &folder)
{
    return {u"-y"_s, u"-threads"_s, u"1"_s, u"-ss"_s, u"0.000"_s, u"-i"_s, clip, u"-t"_s, u"30.0"_s, u"-vf"_s,
            u"fps=1/1:round=up,scale=1280:720"_s, u"-pix_fmt"_s, u"yuvj420p"_s, u"-strict"_s, u"-2"_s,
            folder + u"/f_%03d.jpg"_s};
}

// The grain left on a flat patch: the spread of the grey levels in a strip of a 1280×720 frame's left margin,
// which none of the photographs reaches (none is wider than it is tall).
double marginGrain(const QImage &frame)
{
    const QImage strip = frame.copy(8, 260, 64, 200).convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    double squares = 0;
    for (int y = 0; y < strip.height(); ++y) {
        const uchar *line = strip.constScanLine(y);
        for (int x = 0; x < strip.width(); ++x) {
            sum += line[x];
            squares += double(line[x]) * line[x];
        }
    }
    const double count = double(strip.width()) * strip.height();
    const double mean = sum / count;
    return std::sqrt(std::max(0.0, squares / count - mean * mean));
}

// One photograph's clip, sharp or blurred, and the folder its extracted frames go to.
struct Clip
{
    QString name;
    bool blurred = false;
    QString path;
    QString frames;
};

}

class TestGrainyFaces : public QObject
{
    Q_OBJECT

private slots:
    void judgesBlurUnderCameraGrain_data();
    void judgesBlurUnderCameraGrain();

private:
    // The width in pixels of the face in the photograph's sharp 1080p frame, which sets its blur: made once.
    double faceWidth(int photo);

    QTemporaryDir m_scratch;
    DlibFaceAnalyzer m_analyzer;
    QHash<int, double> m_faceWidths;
};

double TestGrainyFaces::faceWidth(int photo)
{
    if (!m_faceWidths.contains(photo)) {
        const FaceFixtures::Photograph &photograph = FaceFixtures::facePhotos.at(photo);
        const QString sharp = m_scratch.filePath(photograph.name + u" sharp.png"_s);
        m_faceWidths.insert(photo,
                            FaceFixtures::makeSharpFrame(m_analyzer, photograph, {FaceFixtures::blur(0), sharp, {}}));
    }
    return m_faceWidths.value(photo);
}

void TestGrainyFaces::judgesBlurUnderCameraGrain_data()
{
    // The strength of ffmpeg's temporal noise, and the spread of levels it leaves on a flat patch of the
    // extracted frames once H.264 has smoothed part of it away (key frames keep less than predicted ones).
    QTest::addColumn<int>("strength");
    QTest::addColumn<double>("leastGrain");
    QTest::addColumn<double>("mostGrain");
    QTest::newRow("grain of 1 to 2 levels") << 12 << 0.6 << 2.5;
    QTest::newRow("grain of 2 to 3 levels") << 16 << 1.5 << 3.5;
    QTest::newRow("grain of 3.5 to 5 levels") << 24 << 3.0 << 5.5;
    QTest::newRow("grain of 5.5 to 6.5 levels") << 32 << 4.5 << 7.5;
}

// Every photograph, sharp and blurred by 3% of its face's width, in a dim light with grain, encoded as a camera
// would and extracted as the thumbnail search does. Grain adds fine detail that does not dim with the light, as
// the features' contrast does: it may neither let the blurred faces through nor turn the sharp ones down.
void TestGrainyFaces::judgesBlurUnderCameraGrain()
{
    QFETCH(int, strength);
    QFETCH(double, leastGrain);
    QFETCH(double, mostGrain);
    QVERIFY(m_scratch.isValid());
    QVERIFY2(QFileInfo::exists(DlibFaceAnalyzer::defaultModelPath), "scripts/setup installs libdlib-data");

    QList<Clip> clips;
    QList<QStringList> encodings;
    for (int photo = 0; photo < FaceFixtures::facePhotos.size(); ++photo) {
        const FaceFixtures::Photograph &photograph = FaceFixtures::facePhotos.at(photo);
        QVERIFY2(QFileInfo::exists(photograph.path),
                 "scripts/setup installs python3-skimage, python-matplotlib-data and opencv-doc");
        const double width = faceWidth(photo);
        QVERIFY(width > 0);
        const QString stem = m_scratch.filePath(u"%1, grain %2"_s.arg(photograph.name).arg(strength));
        const Clip sharp{photograph.name, false, stem + u" sharp.mp4"_s, stem + u" sharp"_s};
        const Clip blurred{photograph.name, true, stem + u" blurred.mp4"_s, stem + u" blurred"_s};
        const QString grain = u"%1,noise=alls=%2:allf=t,format=yuv420p"_s.arg(FaceFixtures::dimmed).arg(strength);
        const QString graph = u"[0]%1,split[sharp][blurred];[sharp]%2[sharpclip];[blurred]%3,%2[blurredclip]"_s
                                  .arg(FaceFixtures::fitting(photograph), grain, FaceFixtures::blur(0.03 * width));
        // Two seconds at a frame a second: a key frame and a frame predicted from it, both kinds a search meets.
        encodings << QStringList{u"-y"_s, u"-loop"_s, u"1"_s, u"-framerate"_s, u"1"_s, u"-t"_s, u"2"_s, u"-i"_s,
                                 photograph.path, u"-filter_complex"_s, graph,
                                 u"-map"_s, u"[sharpclip]"_s, u"-c:v"_s, u"libx264"_s, u"-crf"_s, u"23"_s,
                                 u"file:"_s + sharp.path,
                                 u"-map"_s, u"[blurredclip]"_s, u"-c:v"_s, u"libx264"_s, u"-crf"_s, u"23"_s,
                                 u"file:"_s + blurred.path};
        clips << sharp << blurred;
    }
    QVERIFY(runFfmpegAtOnce(encodings));
    QList<QStringList> extractions;
    for (const Clip &clip : std::as_const(clips)) {
        QVERIFY(QDir().mkpath(clip.frames));
        extractions << searchExtraction(clip.path, clip.frames);
    }
    QVERIFY(runFfmpegAtOnce(extractions));

    QStringList paths;
    for (const Clip &clip : std::as_const(clips)) {
        const QStringList frames = QDir(clip.frames).entryList({u"*.jpg"_s}, QDir::Files, QDir::Name);
        QCOMPARE(frames, (QStringList{u"f_001.jpg"_s, u"f_002.jpg"_s}));
        for (const QString &frame : frames)
            paths << clip.frames + u'/' + frame;
    }
    const QList<FrameVerdict> verdicts = FaceFixtures::verdictsOn(m_analyzer, paths);
    qsizetype blurredFrames = 0;
    qsizetype blurredFound = 0;
    for (qsizetype index = 0; index < verdicts.size(); ++index) {
        const Clip &clip = clips[index / 2];
        const FrameVerdict &verdict = verdicts[index];
        const double grain = marginGrain(QImage(paths[index]));
        const QByteArray frame = u"%1, %2, %3 frame, grain %4"_s
                                     .arg(clip.name, clip.blurred ? u"blurred by 3%"_s : u"sharp"_s,
                                          index % 2 == 0 ? u"key"_s : u"predicted"_s)
                                     .arg(grain, 0, 'f', 2)
                                     .toUtf8();
        qInfo("%s: %s", frame.constData(), qPrintable(verdict.description()));
        QVERIFY2(grain >= leastGrain && grain <= mostGrain, frame.constData());
        // What the grain does to the landmarks (the eyes' openness, the face's turn) is not at issue here.
        if (!clip.blurred) {
            QVERIFY2(verdict.found && verdict.quality >= 0.5, frame.constData());
            continue;
        }
        ++blurredFrames;
        if (verdict.found) {
            ++blurredFound;
            QVERIFY2(verdict.quality < 0.05, frame.constData());
        }
    }
    // The detector finds most blurred faces through the grain, so their scores, not the detector, turn them down.
    QVERIFY2(blurredFound * 2 >= blurredFrames,
             qPrintable(u"blurred faces found in %1 of %2 frames"_s.arg(blurredFound).arg(blurredFrames)));
}

QTEST_GUILESS_MAIN(TestGrainyFaces)
#include "tst_grainyfaces.moc"
