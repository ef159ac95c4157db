#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

class ConsoleLogger;
class KeychainManager;

// The user's settings by key. Plain values live in an INI file; the secret keys of `SettingsDefaults` live in
// the Secret Service and never reach the file, though readers get them through the same calls; the log is told
// every secret value as it is read or written, so it never shows one. A key that is not stored reads as its
// default from `SettingsDefaults`. A folder key reads as the folder its stored text names by the one rule of
// Paths::absoluteFolder (without the white space around it, "~/…" from the home folder), and as its default when
// the text names none; every reader of a folder takes it from here. Safe to call from any thread.
class UserDefaults : public QObject
{
    Q_OBJECT

public:
    UserDefaults(const QString &settingsFile, KeychainManager &keychain, ConsoleLogger &logger,
                 QObject *parent = nullptr);

    // Over the edition's file in the user's configuration folder, the shared Secret Service and the shared log.
    static UserDefaults &shared();
    static QString standardSettingsFile();

    // The stored value of `key`, else its default.
    QVariant value(const QString &key) const;
    QString string(const QString &key) const;
    bool boolean(const QString &key) const;
    QByteArray data(const QString &key) const;

    bool contains(const QString &key) const;
    // The text stored under a folder key that is not used, since it names no folder by its full path (written by
    // an earlier version or by hand); none when the key is unset, or its folder is used.
    std::optional<QString> unusedFolder(const QString &key) const;

    // Stores `value` under `key`, in the form of the key's kind. False when a secret could not be stored
    // (no Secret Service); a secret is then kept nowhere, in particular not in the settings file.
    bool set(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Moves secret values that were written into the settings file by hand into the Secret Service. A value
    // that cannot be moved stays in the file, so nothing the user typed is lost.
    void moveSecretsToKeychain();
    // Reads every secret once, so the log knows them all before anything could print one.
    void loadSecrets();

signals:
    // A key's stored value changed (set to another value, or removed).
    void changed(const QString &key);

private:
    std::optional<QVariant> storedValue(const QString &key) const;
    std::optional<QString> secret(const QString &key) const;
    // Keeps `text` as the secret's current value, and tells the log.
    void cacheSecret(const QString &key, const std::optional<QString> &text) const;

    mutable QMutex m_mutex;
    mutable QSettings m_settings;
    KeychainManager &m_keychain;
    ConsoleLogger &m_logger;
    // The Secret Service answers over D-Bus; views read settings on every redraw.
    mutable QHash<QString, std::optional<QString>> m_secrets;
};
