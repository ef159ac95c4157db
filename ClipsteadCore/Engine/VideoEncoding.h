#pragma once

#include <QLatin1StringView>

// Video encoding choices shared by the transcoding templates and the exact trim.
namespace VideoEncoding {

// The H.264 encoder. libx264 ships with every Debian ffmpeg and takes the same "-b:v" bit-rate option
// as the hardware encoder of the macOS edition (h264_videotoolbox), which Linux builds of ffmpeg lack.
inline constexpr QLatin1StringView h264Encoder{"libx264"};

}
