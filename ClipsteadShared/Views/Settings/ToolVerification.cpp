#include "ClipsteadShared/Views/Settings/ToolVerification.h"

#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Settings/UserDefaults.h"

#include <QCoro/QCoroProcess>
#include <QFileInfo>
#include <QProcess>

#include <chrono>

using namespace std::chrono_literals;

namespace ToolVerification {

namespace {

// An adapter looks up one program; one that takes longer than this is taken to hang.
constexpr auto checkTimeout = 10s;

// The adapter's answer to "--check": its exit code says whether its program is there, its output why not.
QCoro::Task<Result> askAdapter(QString program, QProcessEnvironment environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!co_await qCoro(process).start(program, QStringList() << QStringLiteral("--check"), QIODevice::ReadOnly))
        co_return Result{false, QStringLiteral("The adapter could not be started: %1").arg(process.errorString())};
    if (!co_await qCoro(process).waitForFinished(checkTimeout)) {
        process.kill();
        process.waitForFinished();
        co_return Result{false, QStringLiteral("The adapter gave no answer within %1 seconds.")
                                    .arg(std::chrono::seconds(checkTimeout).count())};
    }
    const QString said = QString::fromUtf8(process.readAll()).trimmed();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        co_return Result{true, {}};
    co_return Result{false, said.isEmpty() ? QStringLiteral("The adapter's check failed.") : said};
}

}

const QList<Tool> &tools()
{
    // The Debian packages of the programs, and for the stand-ins of the macOS-only tools what they run:
    // OpenAI Whisper from the Python package index, and ffmpeg.
    static const QList<Tool> table = {
        {QStringLiteral("yt-dlp"), QStringLiteral("ytDlpPath"), QStringLiteral("sudo apt install yt-dlp"), {}},
        {QStringLiteral("ffmpeg"), QStringLiteral("ffmpegPath"), QStringLiteral("sudo apt install ffmpeg"), {}},
        {QStringLiteral("ffprobe"), QStringLiteral("ffprobePath"), QStringLiteral("sudo apt install ffmpeg"), {}},
        {QStringLiteral("deno"), QStringLiteral("denoPath"),
         QStringLiteral("curl -fsSL https://deno.land/install.sh | sh"), {}},
        {QStringLiteral("whisper"), QStringLiteral("whisperPath"), QStringLiteral("pipx install openai-whisper"),
         QStringLiteral("clipstead-mlx-whisper")},
        {QStringLiteral("fx-upscale"), QStringLiteral("fxUpscalePath"), QStringLiteral("sudo apt install ffmpeg"),
         QStringLiteral("clipstead-fx-upscale")},
        {QStringLiteral("realesrgan (AI)"), QStringLiteral("realesrganPath"),
         QStringLiteral("Download the Linux binary from: https://github.com/xinntao/Real-ESRGAN-ncnn-vulkan/releases"),
         {}},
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

QCoro::Task<QMap<QString, Result>> verify(const UserDefaults &defaults)
{
    // What the settings say now; a change while an adapter answers waits for the next check.
    QMap<QString, QString> paths;
    for (const Tool &tool : tools())
        paths.insert(tool.key, defaults.string(tool.key));
    const QProcessEnvironment environment =
        TaskPaths::current(defaults).withToolFolders(QProcessEnvironment::systemEnvironment());

    QMap<QString, Result> results;
    for (const Tool &tool : tools()) {
        const QString path = paths.value(tool.key);
        if (!isUsable(path))
            results.insert(tool.label, Result{false, {}});
        else if (!tool.adapter.isEmpty() && QFileInfo(path).fileName() == tool.adapter)
            results.insert(tool.label, co_await askAdapter(path, environment));
        else
            results.insert(tool.label, Result{true, {}});
    }
    co_return results;
}

}
