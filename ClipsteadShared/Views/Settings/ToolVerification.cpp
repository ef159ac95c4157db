#include "ClipsteadShared/Views/Settings/ToolVerification.h"

#include "ClipsteadCore/Settings/UserDefaults.h"

#include <QFileInfo>

namespace ToolVerification {

const QList<Tool> &tools()
{
    // The Debian packages of the programs, and for the stand-ins of the macOS-only tools what they run:
    // OpenAI Whisper from the Python package index, and ffmpeg.
    static const QList<Tool> table = {
        {QStringLiteral("yt-dlp"), QStringLiteral("ytDlpPath"), QStringLiteral("sudo apt install yt-dlp")},
        {QStringLiteral("ffmpeg"), QStringLiteral("ffmpegPath"), QStringLiteral("sudo apt install ffmpeg")},
        {QStringLiteral("ffprobe"), QStringLiteral("ffprobePath"), QStringLiteral("sudo apt install ffmpeg")},
        {QStringLiteral("deno"), QStringLiteral("denoPath"), QStringLiteral("curl -fsSL https://deno.land/install.sh | sh")},
        {QStringLiteral("whisper"), QStringLiteral("whisperPath"), QStringLiteral("pipx install openai-whisper")},
        {QStringLiteral("fx-upscale"), QStringLiteral("fxUpscalePath"), QStringLiteral("sudo apt install ffmpeg")},
        {QStringLiteral("realesrgan (AI)"), QStringLiteral("realesrganPath"),
         QStringLiteral("Download the Linux binary from: https://github.com/xinntao/Real-ESRGAN-ncnn-vulkan/releases")},
    };
    return table;
}

bool isUsable(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo file(path);
    return file.exists() && file.isFile() && file.isExecutable();
}

QMap<QString, bool> verify(const UserDefaults &defaults)
{
    QMap<QString, bool> results;
    for (const Tool &tool : tools())
        results.insert(tool.label, isUsable(defaults.string(tool.key)));
    return results;
}

}
