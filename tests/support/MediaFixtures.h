#pragma once

#include <QString>

// Writes an H.264 test-pattern clip with a sine tone (ffmpeg's lavfi sources, so no sample file is needed).
bool makeClip(const QString &path, int width, int height, double seconds);

struct VideoFacts
{
    QString codec;
    int width = 0;
    int height = 0;
    double duration = 0;
};

// The first video stream's codec and size and the file's duration, read with ffprobe; empty and zero for a
// file ffprobe cannot read.
VideoFacts probeVideo(const QString &path);
