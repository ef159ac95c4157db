#pragma once

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class UserDefaults;

// The settings a run works with, read once when the run starts: every command of that run sees the same
// tool paths, folders and service settings, whatever the user changes meanwhile. The keys double as
// placeholder names in command templates.
struct TaskPaths
{
    // The keys of the snapshot, in the order they are read.
    static const QStringList &keys();

    // Reads every key from the shared settings; a key that is not stored gets its default, and so does a folder
    // stored as no full path. A tool path that begins with "~/" is read from the home folder.
    static TaskPaths current();
    static TaskPaths current(const UserDefaults &defaults);

    // The value of `key` without surrounding white space and line breaks; empty for a key outside the
    // snapshot.
    QString value(const QString &key) const;

    // `environment` as a run's programs get it: the folders of the configured tools, each once, in front of
    // its search path (or of the usual system folders when it has none), so a tool finds the programs that
    // stand beside another. With no such folder it is kept as it is.
    QProcessEnvironment withToolFolders(QProcessEnvironment environment) const;

    // `text` with every value of a secret key shown as "••••••", for logging or showing a command line.
    // The value is also found in the escaped forms a command line gives it.
    QString maskingSecrets(const QString &text) const;

    QString ytDlpPath() const;
    QString ffmpegPath() const;
    QString ffprobePath() const;
    QString denoPath() const;
    QString whisperPath() const;
    QString shadowFolderPath() const;
    QString publishFolderPath() const;
    QString spotifyClientID() const;
    QString spotifyClientSecret() const;
    QString geminiAPIKey() const;
    QString geminiModel() const;
    QString grokAPIKey() const;
    QString grokModel() const;
    QString fxUpscalePath() const;
    QString googleClientID() const;
    QString googleClientSecret() const;
    QString defaultYouTubeChannelID() const;
    QString hfToken() const;
    QString ttsPythonPath() const;
    QString ttsScriptPath() const;

    // Each key's text as read, untrimmed (a folder is the one its text names): the tool search path is built from
    // these.
    QHash<QString, QString> values;
};
