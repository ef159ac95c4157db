#include "ClipsteadCore/Engine/TaskPaths.h"

#include "ClipsteadCore/Engine/ShellQuoting.h"
#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "ClipsteadCore/Settings/UserDefaults.h"

#include <QDir>

#include <algorithm>

namespace {

const QString cookiesKey = QStringLiteral("use_cookies");
const QString cookiesOption = QStringLiteral("--cookies-from-browser chrome");
const QString secretMask = QStringLiteral("••••••");
const QString searchPathVariable = QStringLiteral("PATH");
// Where a program looks for others when the application was started without a search path.
const QString defaultSearchPath = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");

// The settings that name a program to run.
bool isToolPath(const QString &key)
{
    static const QStringList keys = QStringList()
        << QStringLiteral("ytDlpPath") << QStringLiteral("ffmpegPath") << QStringLiteral("ffprobePath")
        << QStringLiteral("denoPath") << QStringLiteral("whisperPath") << QStringLiteral("fxUpscalePath")
        << QStringLiteral("ttsPythonPath");
    return keys.contains(key);
}

// A path typed from the home folder ("~/bin/ffmpeg") is taken from there: commands quote their tool paths,
// and programs started without a shell never see a "~" expanded.
QString fromHomeFolder(const QString &path)
{
    const QString trimmed = Text::trimmed(path);
    return trimmed.startsWith(QLatin1String("~/")) ? QDir::homePath() + trimmed.mid(1) : path;
}

}

const QStringList &TaskPaths::keys()
{
    static const QStringList keys = QStringList()
        << QStringLiteral("ytDlpPath") << QStringLiteral("ffmpegPath") << QStringLiteral("ffprobePath")
        << QStringLiteral("denoPath") << QStringLiteral("whisperPath") << QStringLiteral("shadowFolderPath")
        << QStringLiteral("publishFolderPath") << QStringLiteral("spotifyClientID")
        << QStringLiteral("spotifyClientSecret") << QStringLiteral("geminiAPIKey") << QStringLiteral("geminiModel")
        << QStringLiteral("grokAPIKey") << QStringLiteral("grokModel") << QStringLiteral("fxUpscalePath")
        << QStringLiteral("googleClientID") << QStringLiteral("googleClientSecret")
        << QStringLiteral("defaultYouTubeChannelID") << cookiesKey << QStringLiteral("hfToken")
        << QStringLiteral("ttsPythonPath") << QStringLiteral("ttsScriptPath");
    return keys;
}

TaskPaths TaskPaths::current()
{
    return current(UserDefaults::shared());
}

TaskPaths TaskPaths::current(const UserDefaults &defaults)
{
    TaskPaths snapshot;
    for (const QString &key : keys()) {
        if (key == cookiesKey)
            snapshot.values.insert(key, defaults.boolean(key) ? cookiesOption : QString());
        else if (isToolPath(key))
            snapshot.values.insert(key, fromHomeFolder(defaults.string(key)));
        else
            snapshot.values.insert(key, defaults.string(key));
    }
    return snapshot;
}

QString TaskPaths::value(const QString &key) const
{
    return Text::trimmed(values.value(key));
}

QProcessEnvironment TaskPaths::withToolFolders(QProcessEnvironment environment) const
{
    static const QStringList toolKeys = QStringList()
        << QStringLiteral("ytDlpPath") << QStringLiteral("ffmpegPath") << QStringLiteral("ffprobePath")
        << QStringLiteral("denoPath") << QStringLiteral("whisperPath") << QStringLiteral("fxUpscalePath");
    QStringList folders;
    for (const QString &key : toolKeys) {
        // As stored: a path is taken exactly as the user wrote it. A tool given by a bare name has no folder,
        // and an empty entry would make a program search its working directory, the shadow folder full of
        // downloaded files, so it adds nothing.
        const QString path = values.value(key);
        if (path.isEmpty())
            continue;
        const QString folder = Paths::deletingLastPathComponent(path);
        if (!folder.isEmpty() && !folders.contains(folder))
            folders.append(folder);
    }
    if (!folders.isEmpty()) {
        environment.insert(searchPathVariable,
                           folders.join(u':') + u':' + environment.value(searchPathVariable, defaultSearchPath));
    }
    return environment;
}

QString TaskPaths::maskingSecrets(const QString &text) const
{
    // Every form a secret can take in a command line, longest first, so that a shorter form never
    // splits a longer one and leaves part of it readable.
    QStringList forms;
    for (const QString &key : keys()) {
        const QString secret = value(key);
        if (!SettingsDefaults::isSecret(key) || secret.isEmpty())
            continue;
        forms << secret << ShellQuoting::escapedForDoubleQuotes(secret)
              << ShellQuoting::escapedForSingleQuotes(secret);
    }
    std::sort(forms.begin(), forms.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString masked = text;
    for (const QString &form : std::as_const(forms))
        masked.replace(form, secretMask);
    return masked;
}

QString TaskPaths::ytDlpPath() const { return value(QStringLiteral("ytDlpPath")); }
QString TaskPaths::ffmpegPath() const { return value(QStringLiteral("ffmpegPath")); }
QString TaskPaths::ffprobePath() const { return value(QStringLiteral("ffprobePath")); }
QString TaskPaths::denoPath() const { return value(QStringLiteral("denoPath")); }
QString TaskPaths::whisperPath() const { return value(QStringLiteral("whisperPath")); }
QString TaskPaths::shadowFolderPath() const { return value(QStringLiteral("shadowFolderPath")); }
QString TaskPaths::publishFolderPath() const { return value(QStringLiteral("publishFolderPath")); }
QString TaskPaths::spotifyClientID() const { return value(QStringLiteral("spotifyClientID")); }
QString TaskPaths::spotifyClientSecret() const { return value(QStringLiteral("spotifyClientSecret")); }
QString TaskPaths::geminiAPIKey() const { return value(QStringLiteral("geminiAPIKey")); }
QString TaskPaths::geminiModel() const { return value(QStringLiteral("geminiModel")); }
QString TaskPaths::grokAPIKey() const { return value(QStringLiteral("grokAPIKey")); }
QString TaskPaths::grokModel() const { return value(QStringLiteral("grokModel")); }
QString TaskPaths::fxUpscalePath() const { return value(QStringLiteral("fxUpscalePath")); }
QString TaskPaths::googleClientID() const { return value(QStringLiteral("googleClientID")); }
QString TaskPaths::googleClientSecret() const { return value(QStringLiteral("googleClientSecret")); }
QString TaskPaths::defaultYouTubeChannelID() const { return value(QStringLiteral("defaultYouTubeChannelID")); }
QString TaskPaths::hfToken() const { return value(QStringLiteral("hfToken")); }
QString TaskPaths::ttsPythonPath() const { return value(QStringLiteral("ttsPythonPath")); }
QString TaskPaths::ttsScriptPath() const { return value(QStringLiteral("ttsScriptPath")); }
