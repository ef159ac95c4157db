#pragma once

#include <QImage>
#include <QList>
#include <QString>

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
