#pragma once

#include <QImage>
#include <QString>

// Pictures and clips for the face analysis tests, all made at test time.
namespace FaceFixtures {

// A frontal portrait photograph that scripts/setup installs (scikit-image's sample "astronaut", a NASA
// portrait in the public domain): one face of about 90 pixels in a 512×512 picture.
extern const QString portraitPhoto;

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
