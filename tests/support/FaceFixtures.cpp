#include "support/FaceFixtures.h"

#include "support/ToolRun.h"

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
