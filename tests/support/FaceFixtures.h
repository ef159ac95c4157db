#pragma once

#include "ClipsteadCore/Faces/FaceAnalyzer.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Pictures and clips for the face analysis tests, all made at test time.
namespace FaceFixtures {

// A frontal portrait photograph that scripts/setup installs (scikit-image's sample "astronaut", a NASA
// portrait in the public domain): one face of about 90 pixels in a 512×512 picture.
extern const QString portraitPhoto;

// A real photograph of a face among Debian's sample pictures.
struct Photograph
{
    // Who or what it shows, for test rows and messages.
    QString name;
    QString path;
    // The ffmpeg filter that takes the photograph out of a figure that holds more than it, ending in a
    // comma; empty for a picture that is the photograph alone.
    QString selection;
};

// Photographs of different faces turned towards the camera, all with their eyes open, that scripts/setup
// installs: the portrait above, Grace Hopper with her wrinkles and glasses (matplotlib's sample data), and
// three men from OpenCV's documentation, one with a goatee, one with curly hair and a smile, one with glasses.
extern const QList<Photograph> facePhotos;

// A Gaussian blur of `sigma` pixels, or none for 0, as an ffmpeg filter.
QString blur(double sigma);

// A copy of a picture at a third of its contrast, as in a dim, flat light: levels 0 to 255 become 85 to 170.
extern const QString dimmed;

// The photograph's placing in a 1920×1080 frame, as large as it fits, on grey, as an ffmpeg filter.
QString fitting(const Photograph &photograph);

// A frame made from a photograph: the filters after its fitting into 1920×1080, and where it goes; with a
// `reduced` path, the frame goes there too, reduced to 1280×720.
struct FrameRecipe
{
    QString filters;
    QString large;
    QString reduced;
};

// The frames of the photograph, all made losslessly by one ffmpeg.
bool makeFrames(const Photograph &photograph, const QList<FrameRecipe> &recipes);

// Makes the photograph's sharp frame as `recipe` says and gives the width in pixels of the face `analyzer`
// finds in it: 0 when there is none or the frame could not be made.
double makeSharpFrame(const FaceAnalyzer &analyzer, const Photograph &photograph, const FrameRecipe &recipe);

// What the analysis of one frame comes to.
struct FrameVerdict
{
    bool found = false;
    double quality = 0;
    double openness = 0;
    // Whether the frame filter takes it.
    bool acceptable = false;

    QString description() const;
};

// The verdicts on the pictures, analysed in parallel.
QList<FrameVerdict> verdictsOn(const FaceAnalyzer &analyzer, const QStringList &paths);

// Frames per second of `makeTimeRamp`'s clips.
constexpr int rampRate = 5;

// A 320×240 clip at `rampRate` frames per second, lossless, in which frame n is a flat grey of video level
// 16 + n, so every extracted picture tells which moment of the clip it shows. Up to 40 seconds.
bool makeTimeRamp(const QString &path, int seconds);

// The time in seconds of the ramp frame that `image` shows, as ffmpeg writes it into a full-range JPEG;
// -1 for a null image.
double rampTime(const QImage &image);

// A 1280×720 H.264 clip of the portrait photograph at twice its size, still for `seconds`.
bool makePortraitClip(const QString &path, int seconds);

}
