// Face scoring and the whole AI thumbnail search.
//   score_60_frames_720p: scoring 60 frames of 1280×720 showing a face, against dlib's detector and landmark
//     model run on the same frames one after another at full size.
//   thumbnail_search_10min: the search over 300 s of a generated 10-minute 720p clip, the AI played by a
//     loopback fake, against plain ffmpeg decoding the same 300 s to the same 150 frames of the same size.
//     A comment line gives both sides' processor time, children included, which a busy machine disturbs
//     less than their wall-clock time.

#include "support/BenchAppState.h"
#include "support/BenchReport.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Faces/DlibFaceAnalyzer.h"
#include "ClipsteadCore/Faces/VisionFrameFilter.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/Actions/ThumbnailSearchAction.h"
#include "support/FakeHttpPeer.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const QString portraitPhoto = u"/usr/lib/python3/dist-packages/skimage/data/astronaut.png"_s;
constexpr int frameCount = 60;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_faces: %s\n", what);
    std::exit(1);
}

void runFfmpeg(const QStringList &arguments)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(u"/usr/bin/ffmpeg"_s, QStringList{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s} + arguments);
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        fail("ffmpeg failed");
}

// 60 frames of the portrait at twice its size, moving across a grey 1280×720 frame, as JPEG files.
QStringList makeFrames(const QString &folder)
{
    const QImage photo(portraitPhoto);
    if (photo.isNull())
        fail("the portrait photograph is missing (scripts/setup installs python3-skimage)");
    QStringList paths;
    for (int i = 0; i < frameCount; ++i) {
        QImage frame(1280, 720, QImage::Format_RGB32);
        frame.fill(Qt::darkGray);
        QPainter painter(&frame);
        painter.drawImage(QRect(4 * i, -40, 1024, 1024), photo);
        painter.end();
        paths.append(folder + u"/f_%1.jpg"_s.arg(i + 1, 3, 10, QChar(u'0')));
        if (!frame.save(paths.last(), "JPEG", 90))
            fail("cannot write a frame");
    }
    return paths;
}

// dlib as it comes: every frame read, searched at full size, its first face's landmarks found.
int baselineFaces(const QStringList &paths, const dlib::shape_predictor &landmarks)
{
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    int found = 0;
    for (const QString &path : paths) {
        const cv::Mat gray = cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE);
        const std::vector<dlib::rectangle> faces = detector(dlib::cv_image<unsigned char>(gray));
        if (faces.empty())
            continue;
        landmarks(dlib::cv_image<unsigned char>(gray), faces.front());
        ++found;
    }
    return found;
}

void scoreFrames(const QString &folder)
{
    const QStringList paths = makeFrames(folder);
    ConsoleLogger logger([](const QByteArray &) {});
    const VisionFrameFilter filter(DlibFaceAnalyzer::shared(), logger);
    // Both load their landmark model before the clock starts.
    filter.scoreFrame(paths.first(), u"0.000"_s);
    dlib::shape_predictor landmarks;
    dlib::deserialize(DlibFaceAnalyzer::defaultModelPath.toStdString()) >> landmarks;

    QList<VisionFrameFilter::Frame> frames;
    for (const QString &path : paths)
        frames.append({path, u"0.000"_s});
    QList<VisionFrameFilter::FrameScore> scores;
    const double oursMs = BenchReport::measure([&] { scores = QCoro::waitFor(filter.scoreFrames(frames)); });
    int baselineFound = 0;
    const double baselineMs = BenchReport::measure([&] { baselineFound = baselineFaces(paths, landmarks); });

    const auto withFace = std::count_if(scores.cbegin(), scores.cend(), [](const VisionFrameFilter::FrameScore &score) {
        return score.eyeAperture > 0;
    });
    if (scores.size() != frameCount || withFace != baselineFound || baselineFound != frameCount)
        fail("the scoring and dlib alone disagree on the faces");
    BenchReport::print("score_60_frames_720p", oursMs, baselineMs);
}

// Seconds of processor time this process and its finished children have used so far.
double processorSeconds()
{
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        for (const timeval &time : {usage.ru_utime, usage.ru_stime})
            seconds += double(time.tv_sec) + double(time.tv_usec) / 1e6;
    }
    return seconds;
}

// Ten minutes of a test pattern at 25 frames per second, the portrait showing from 100 s to 107 s.
QString makeClip(const QString &folder)
{
    const QString path = folder + u"/ten minutes.mp4"_s;
    runFfmpeg({u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc2=size=1280x720:rate=25:duration=600"_s,
               u"-loop"_s, u"1"_s, u"-framerate"_s, u"25"_s, u"-i"_s, portraitPhoto, u"-filter_complex"_s,
               u"[1]scale=1024:1024[face];[0][face]overlay=128:-40:shortest=1:enable='between(t,100,107)'"_s,
               u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s, u"-crf"_s, u"28"_s, u"-pix_fmt"_s,
               u"yuv420p"_s, path});
    return path;
}

void searchClip(const QString &folder)
{
    const QString clip = makeClip(folder);

    FakeHttpPeer proxy;
    proxy.setHandler([](const FakeHttpPeer::Request &) {
        const QJsonObject text{{u"text"_s, u"100.000 | 9 | Smiling"_s}};
        const QJsonObject candidate{{u"content"_s, QJsonObject{{u"parts"_s, QJsonArray{text}}}}};
        return FakeHttpPeer::Response::json(
            200, QJsonDocument(QJsonObject{{u"candidates"_s, QJsonArray{candidate}}}).toJson());
    });
    GeminiAPI gemini(HttpClient::shared(), [](const QByteArray &) {});
    gemini.setProxyConfig(GeminiAPI::ProxyConfiguration{proxy.url(u"/api/gemini/proxy"_s), u"token"_s});
    // The search reads only its task from the application state.
    BenchAppState bench(folder, gemini);
    const auto task = std::make_shared<JobTask>(u"Find AI Thumbnail"_s);
    task->setProperty(clip, u"cs_input_file"_s);
    task->setProperty(u"00:01:00"_s, u"cs_start_time"_s);
    task->setProperty(u"300"_s, u"cs_max_search_sec"_s);
    task->setProperty(u"2"_s, u"cs_sample_rate"_s);
    TaskPaths settings;
    settings.values = {{u"ffmpegPath"_s, u"/usr/bin/ffmpeg"_s}, {u"shadowFolderPath"_s, folder + u"/shadow"_s}};

    // The search's own log tells how much it scanned.
    QByteArray log;
    ConsoleLogger searchLogger([&log](const QByteArray &line) { log += line; });
    const VisionFrameFilter filter(DlibFaceAnalyzer::shared(), bench.logger);
    const CancellationToken cancellation;
    QString result;
    const double oursStart = processorSeconds();
    const double oursMs = BenchReport::measure([&] {
        result = QCoro::waitFor(ThumbnailSearchAction::run(task, bench.appState, settings, cancellation,
                                                           {searchLogger, filter, gemini}));
    });
    const double oursSeconds = processorSeconds() - oursStart;
    if (!result.contains(u"thumb_ai_"_s) || proxy.requests().size() != 1)
        fail("the search did not end with a candidate");
    QCoreApplication::processEvents();
    if (!log.contains("(total scanned: 300.0s)"))
        fail("the search did not scan all 300 s");

    const QString frames = folder + u"/baseline frames"_s;
    QDir().mkpath(frames);
    const double baselineStart = processorSeconds();
    const double baselineMs = BenchReport::measure([&] {
        runFfmpeg({u"-y"_s, u"-ss"_s, u"60"_s, u"-i"_s, clip, u"-t"_s, u"300"_s, u"-vf"_s,
                   u"fps=1/2:round=up,scale=1280:720"_s, u"-pix_fmt"_s, u"yuvj420p"_s, u"-strict"_s, u"-2"_s,
                   frames + u"/f_%03d.jpg"_s});
    });
    const double baselineSeconds = processorSeconds() - baselineStart;
    if (QDir(frames).entryList(QDir::Files).size() != 150)
        fail("ffmpeg did not write 150 frames");
    std::printf("# thumbnail_search_10min processor time: ours_s=%.2f baseline_s=%.2f\n", oursSeconds,
                baselineSeconds);
    BenchReport::print("thumbnail_search_10min", oursMs, baselineMs);
}

}

int main(int argc, char **argv)
{
    // The portrait is drawn into frames, which needs a GUI application (offscreen is enough).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        fail("no temporary folder");
    std::printf("# %d cores\n", QThread::idealThreadCount());
    scoreFrames(folder.path());
    searchClip(folder.path());
    return 0;
}
