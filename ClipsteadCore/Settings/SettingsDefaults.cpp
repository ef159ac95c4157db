#include "ClipsteadCore/Settings/SettingsDefaults.h"

#include "ClipsteadCore/Foundation/Edition.h"
#include "ClipsteadCore/Foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace SettingsDefaults {

namespace {

QVariant inHome(const char *relativePath)
{
    return Paths::appendingPathComponent(QDir::homePath(), QString::fromLatin1(relativePath));
}

QVariant inStandardFolder(QStandardPaths::StandardLocation location, const char *basicName, const char *fullName)
{
    return QStandardPaths::writableLocation(location) + u'/'
        + QString::fromLatin1(Edition::isBasic() ? basicName : fullName);
}

#ifdef Q_OS_MACOS
QVariant tool(const char *macPath, const char *)
{
    return QString::fromLatin1(macPath);
}
#else
QVariant tool(const char *, const char *linuxPath)
{
    return QString::fromLatin1(linuxPath);
}
#endif

#ifndef Q_OS_MACOS
// The adapters that stand in for macOS-only tools are installed next to the executable; a copy found on
// the search path serves when they are not.
QVariant adapter(const char *name)
{
    const QString beside = QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(name);
    return QFileInfo(beside).isFile() ? beside : QString::fromLatin1(name);
}
#endif

QVariant none()
{
    return {};
}

QVariant emptyText()
{
    return QString();
}

QVariant off()
{
    return false;
}

constexpr bool secret = true;
constexpr bool plain = false;

}

const QList<Entry> &entries()
{
    static const QList<Entry> table = {
        {"appearance", Kind::text, plain, [] { return QVariant(QStringLiteral("system")); }},
        {"shadowFolderPath", Kind::folder, plain,
         [] {
             return inStandardFolder(QStandardPaths::DownloadLocation, "ClipsteadShadowFiles",
                                     "ClipsteadEnterpriseShadowFiles");
         }},
        {"publishFolderPath", Kind::folder, plain,
         [] { return inStandardFolder(QStandardPaths::DesktopLocation, "ClipsteadFinal", "ClipsteadEnterprise"); }},
        {"ytDlpPath", Kind::text, plain, [] { return tool("/opt/homebrew/bin/yt-dlp", "/usr/bin/yt-dlp"); }},
        {"ffmpegPath", Kind::text, plain,
         [] { return tool("/opt/homebrew/opt/ffmpeg-full/bin/ffmpeg", "/usr/bin/ffmpeg"); }},
        {"ffprobePath", Kind::text, plain,
         [] { return tool("/opt/homebrew/opt/ffmpeg-full/bin/ffprobe", "/usr/bin/ffprobe"); }},
        {"denoPath", Kind::text, plain, [] { return inHome(".deno/bin/deno"); }},
#ifdef Q_OS_MACOS
        {"whisperPath", Kind::text, plain, [] { return inHome("whisper_env/bin/mlx_whisper"); }},
        {"fxUpscalePath", Kind::text, plain, [] { return QVariant(QStringLiteral("/opt/homebrew/bin/fx-upscale")); }},
#else
        {"whisperPath", Kind::text, plain, [] { return adapter("clipstead-mlx-whisper"); }},
        {"fxUpscalePath", Kind::text, plain, [] { return adapter("clipstead-fx-upscale"); }},
#endif
        {"realesrganPath", Kind::text, plain,
         [] {
             return tool("/opt/homebrew/bin/realesrgan-ncnn-vulkan", "/usr/local/bin/realesrgan-ncnn-vulkan");
         }},
        {"use_cookies", Kind::boolean, plain, off},
        {"geminiAPIKey", Kind::text, secret, emptyText},
        {"geminiModel", Kind::text, plain, [] { return QVariant(QStringLiteral("gemini-2.5-flash")); }},
        {"grokAPIKey", Kind::text, secret, emptyText},
        {"grokModel", Kind::text, plain, [] { return QVariant(QStringLiteral("grok-4-1-fast-non-reasoning")); }},
        {"spotifyClientID", Kind::text, plain, emptyText},
        {"spotifyClientSecret", Kind::text, secret, emptyText},
        {"googleClientID", Kind::text, plain, emptyText},
        {"googleClientSecret", Kind::text, secret, emptyText},
        {"defaultYouTubeChannelID", Kind::text, plain, emptyText},
        {"hfToken", Kind::text, secret, emptyText},
        {"ttsPythonPath", Kind::text, plain, [] { return inHome("whisper_env/bin/python3"); }},
        {"ttsScriptPath", Kind::text, plain, emptyText},
        {"youtube_connected_accounts", Kind::data, plain, none},
        {"isMember", Kind::boolean, plain, off},
        {"userName", Kind::text, plain, emptyText},
        {"userEmail", Kind::text, plain, emptyText},
        {"isShowingLogin", Kind::boolean, plain, off},
        // The back end's host is the operator's to choose: the placeholder fails at once, in name lookup.
        {"backendBaseURL", Kind::text, plain,
         [] { return QVariant(QStringLiteral("https://backend.clipstead.invalid")); }},
        {"xaiBaseURL", Kind::text, plain, [] { return QVariant(QStringLiteral("https://api.x.ai")); }},
        // Google serves its sign-in page, its token endpoint and the YouTube Data API from three hosts.
        {"googleAccountsBaseURL", Kind::text, plain,
         [] { return QVariant(QStringLiteral("https://accounts.google.com")); }},
        {"googleOAuthBaseURL", Kind::text, plain,
         [] { return QVariant(QStringLiteral("https://oauth2.googleapis.com")); }},
        {"youtubeBaseURL", Kind::text, plain, [] { return QVariant(QStringLiteral("https://www.googleapis.com")); }},
        // Spotify issues tokens from one host and serves its Web API from another.
        {"spotifyAccountsBaseURL", Kind::text, plain,
         [] { return QVariant(QStringLiteral("https://accounts.spotify.com")); }},
        {"spotifyAPIBaseURL", Kind::text, plain, [] { return QVariant(QStringLiteral("https://api.spotify.com")); }},
        // The Qwen team's Hugging Face Space that serves Qwen3-TTS.
        {"qwenTTSBaseURL", Kind::text, plain,
         [] { return QVariant(QStringLiteral("https://qwen-qwen3-tts.hf.space")); }},
    };
    return table;
}

const Entry *find(const QString &key)
{
    for (const Entry &entry : entries()) {
        if (key == QLatin1String(entry.key))
            return &entry;
    }
    return nullptr;
}

bool isSecret(const QString &key)
{
    const Entry *entry = find(key);
    return entry && entry->isSecret;
}

QVariant defaultValue(const QString &key)
{
    const Entry *entry = find(key);
    return entry ? entry->makeDefault() : QVariant();
}

}
