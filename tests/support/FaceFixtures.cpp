#include "support/FaceFixtures.h"

#include "ClipsteadCore/Faces/VisionFrameFilter.h"
#include "support/ToolRun.h"

#include <QImageReader>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

const QString FaceFixtures::portraitPhoto = u"/usr/lib/python3/dist-packages/skimage/data/astronaut.png"_s;

const QList<FaceFixtures::Photograph> FaceFixtures::facePhotos = {
    {u"astronaut"_s, portraitPhoto, {}},
    {u"Grace Hopper"_s, u"/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"_s, {}},
    {u"goatee"_s, u"/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg"_s, {}},
    {u"curly hair"_s, u"/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg"_s, {}},
    // The first of three pictures side by side, the one left as photographed.
    {u"glasses"_s, u"/usr/share/doc/opencv-doc/opencv4/html/example.jpg"_s, u"crop=iw/3:ih:0:0,"_s},
};

QString FaceFixtures::blur(double sigma)
{
    return sigma > 0 ? u"gblur=sigma=%1:steps=3"_s.arg(sigma) : u"null"_s;
}

const QString FaceFixtures::dimmed = u"lutrgb=r=val/3+85:g=val/3+85:b=val/3+85"_s;

QString FaceFixtures::fitting(const Photograph &photograph)
{
    return photograph.selection
           + u"scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:gray"_s;
}

bool FaceFixtures::makeFrames(const Photograph &photograph, const QList<FrameRecipe> &recipes)
{
    QString graph = u"[0]%1,split=%2"_s.arg(fitting(photograph)).arg(recipes.size());
    for (qsizetype index = 0; index < recipes.size(); ++index)
        graph += u"[copy%1]"_s.arg(index);
    QStringList outputs;
    for (qsizetype index = 0; index < recipes.size(); ++index) {
        const FrameRecipe &recipe = recipes[index];
        graph += u";[copy%1]%2"_s.arg(index).arg(recipe.filters);
        if (recipe.reduced.isEmpty()) {
            graph += u"[large%1]"_s.arg(index);
        } else {
            graph += u",split[large%1][reduce%1];[reduce%1]scale=1280:720:flags=area[small%1]"_s.arg(index);
            outputs << u"-map"_s << u"[small%1]"_s.arg(index) << u"file:"_s + recipe.reduced;
        }
        outputs << u"-map"_s << u"[large%1]"_s.arg(index) << u"file:"_s + recipe.large;
    }
    return runTool(u"ffmpeg"_s,
                   QStringList{u"-v"_s, u"error"_s, u"-y"_s, u"-i"_s, photograph.path, u"-filter_complex"_s, graph}
                       + outputs)
               .exitCode
           == 0;
}

double FaceFixtures::makeSharpFrame(const FaceAnalyzer &analyzer, const Photograph &photograph,
                                    const FrameRecipe &recipe)
{
    if (!makeFrames(photograph, {recipe}))
        return 0;
    const std::optional<FaceAnalysis> analysis = analyzer.analyze(recipe.large);
    if (!analysis || !analysis->face)
        return 0;
    return analysis->face->boundingBox.width() * QImageReader(recipe.large).size().width();
}

QString FaceFixtures::FrameVerdict::description() const
{
    if (!found)
        return u"no face found"_s;
    return u"quality %1, eye openness %2%3"_s.arg(quality, 0, 'f', 4).arg(openness, 0, 'f', 3)
        .arg(acceptable ? u""_s : u", turned down"_s);
}

QList<FaceFixtures::FrameVerdict> FaceFixtures::verdictsOn(const FaceAnalyzer &analyzer, const QStringList &paths)
{
    return QtConcurrent::blockingMapped(paths, [&analyzer](const QString &path) -> FrameVerdict {
        const std::optional<FaceAnalysis> analysis = analyzer.analyze(path);
        if (!analysis || !analysis->face || !analysis->face->landmarks || !analysis->face->captureQuality
            || !analysis->face->eyeOpenness)
            return {};
        const FaceObservation &face = *analysis->face;
        const double aperture = std::min(VisionFrameFilter::eyeAperture(face.landmarks->leftEye),
                                         VisionFrameFilter::eyeAperture(face.landmarks->rightEye));
        return {true, *face.captureQuality, *face.eyeOpenness,
                VisionFrameFilter::isAcceptable(aperture, *face.captureQuality, face.eyeOpenness)};
    });
}

bool FaceFixtures::makeTimeRamp(const QString &path, int seconds)
{
    const ToolRunResult made = runTool(u"ffmpeg"_s,
        {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"color=c=black:s=320x240:r=%1:d=%2,geq=lum='16+N':cb=128:cr=128"_s.arg(rampRate).arg(seconds),
         u"-c:v"_s, u"libx264"_s, u"-qp"_s, u"0"_s, u"-g"_s, u"15"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"file:"_s + path});
    return made.exitCode == 0;
}

double FaceFixtures::rampTime(const QImage &image)
{
    if (image.isNull())
        return -1;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            sum += line[x];
    }
    const double mean = sum / (double(grey.width()) * grey.height());
    // A full-range JPEG stretches the video levels 16..235 over 0..255.
    return std::round(mean * 219.0 / 255.0) / rampRate;
}

bool FaceFixtures::makePortraitClip(const QString &path, int seconds)
{
    const ToolRunResult made = runTool(u"ffmpeg"_s,
        {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-loop"_s, u"1"_s, u"-framerate"_s, u"5"_s,
         u"-i"_s, portraitPhoto, u"-t"_s, QString::number(seconds), u"-vf"_s,
         u"scale=1024:1024,crop=1024:720:0:0,pad=1280:720:128:0"_s, u"-c:v"_s, u"libx264"_s,
         u"-pix_fmt"_s, u"yuv420p"_s, u"file:"_s + path});
    return made.exitCode == 0;
}
