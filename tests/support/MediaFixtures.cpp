#include "support/MediaFixtures.h"

#include "support/ToolRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

bool makeClip(const QString &path, int width, int height, double seconds)
{
    const QString duration = QString::number(seconds);
    const ToolRunResult made = runTool(u"ffmpeg"_s,
        {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s,
         u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=%1x%2:rate=10:duration=%3"_s.arg(width).arg(height).arg(duration),
         u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration="_s + duration,
         u"-shortest"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:v"_s, u"libx264"_s, u"file:"_s + path});
    return made.exitCode == 0;
}

VideoFacts probeVideo(const QString &path)
{
    const ToolRunResult probe = runTool(u"ffprobe"_s,
        {u"-v"_s, u"error"_s, u"-select_streams"_s, u"v:0"_s, u"-show_entries"_s,
         u"stream=codec_name,width,height:format=duration"_s, u"-of"_s, u"json"_s, u"file:"_s + path});
    const QJsonObject facts = QJsonDocument::fromJson(probe.standardOutput).object();
    const QJsonObject stream = facts.value(u"streams"_s).toArray().first().toObject();
    VideoFacts video;
    video.codec = stream.value(u"codec_name"_s).toString();
    video.width = stream.value(u"width"_s).toInt();
    video.height = stream.value(u"height"_s).toInt();
    video.duration = facts.value(u"format"_s).toObject().value(u"duration"_s).toString().toDouble();
    return video;
}
