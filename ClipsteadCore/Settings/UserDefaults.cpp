#include "ClipsteadCore/Settings/UserDefaults.h"

#include "ClipsteadCore/Foundation/Edition.h"
#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"

#include <QStandardPaths>

namespace {

// A hand-written INI value with a comma reads back as a list; the user meant one text.
QString textOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// The value in the form of its key's kind, so that a stored "true" and a written `true` compare equal.
QVariant normalized(const QString &key, const QVariant &value)
{
    const SettingsDefaults::Entry *entry = SettingsDefaults::find(key);
    if (!entry)
        return value;
    switch (entry->kind) {
    case SettingsDefaults::Kind::text:
    case SettingsDefaults::Kind::folder:
        return textOf(value);
    case SettingsDefaults::Kind::boolean:
        return value.toBool();
    case SettingsDefaults::Kind::data:
        return value.toByteArray();
    }
    return value;
}

bool isFolder(const QString &key)
{
    const SettingsDefaults::Entry *entry = SettingsDefaults::find(key);
    return entry && entry->kind == SettingsDefaults::Kind::folder;
}

}

UserDefaults::UserDefaults(const QString &settingsFile, KeychainManager &keychain, ConsoleLogger &logger,
                           QObject *parent)
    : QObject(parent)
    , m_settings(settingsFile, QSettings::IniFormat)
    , m_keychain(keychain)
    , m_logger(logger)
{
}

UserDefaults &UserDefaults::shared()
{
    static UserDefaults *const defaults =
        new UserDefaults(standardSettingsFile(), KeychainManager::shared(), ConsoleLogger::shared());
    return *defaults;
}

QString UserDefaults::standardSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
        + Edition::dataFolderName() + QStringLiteral("/settings.ini");
}

std::optional<QVariant> UserDefaults::storedValue(const QString &key) const
{
    if (SettingsDefaults::isSecret(key)) {
        if (std::optional<QString> text = secret(key))
            return QVariant(*text);
        return std::nullopt;
    }
    if (!m_settings.contains(key))
        return std::nullopt;
    const QVariant value = normalized(key, m_settings.value(key));
    if (!isFolder(key))
        return value;
    // A folder named any other way would depend on where the application was started.
    if (const std::optional<QString> folder = Paths::absoluteFolder(value.toString()))
        return QVariant(*folder);
    return std::nullopt;
}

std::optional<QString> UserDefaults::secret(const QString &key) const
{
    if (const auto cached = m_secrets.constFind(key); cached != m_secrets.constEnd())
        return *cached;
    std::optional<QString> text;
    if (const std::optional<QByteArray> bytes = m_keychain.load(key))
        text = QString::fromUtf8(*bytes);
    cacheSecret(key, text);
    return text;
}

void UserDefaults::cacheSecret(const QString &key, const std::optional<QString> &text) const
{
    m_secrets.insert(key, text);
    ConsoleLogger::setSecret(key, text.value_or(QString()));
}

void UserDefaults::loadSecrets()
{
    for (const SettingsDefaults::Entry &entry : SettingsDefaults::entries()) {
        if (entry.isSecret)
            value(QString::fromLatin1(entry.key));
    }
}

QVariant UserDefaults::value(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return storedValue(key).value_or(SettingsDefaults::defaultValue(key));
}

QString UserDefaults::string(const QString &key) const
{
    return textOf(value(key));
}

bool UserDefaults::boolean(const QString &key) const
{
    return value(key).toBool();
}

QByteArray UserDefaults::data(const QString &key) const
{
    return value(key).toByteArray();
}

std::optional<QString> UserDefaults::unusedFolder(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    if (!isFolder(key) || !m_settings.contains(key))
        return std::nullopt;
    const QString text = textOf(m_settings.value(key));
    if (Paths::absoluteFolder(text))
        return std::nullopt;
    return text;
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return storedValue(key).has_value();
}

bool UserDefaults::set(const QString &key, const QVariant &value)
{
    const QVariant newValue = normalized(key, value);
    {
        QMutexLocker locker(&m_mutex);
        if (storedValue(key) == newValue)
            return true;
        if (SettingsDefaults::isSecret(key)) {
            const QString text = newValue.toString();
            if (m_keychain.save(key, text.toUtf8()) != KeychainManager::success) {
                m_secrets.remove(key);
                m_logger.error(QStringLiteral("🔑 The Secret Service could not store the setting %1.").arg(key));
                return false;
            }
            cacheSecret(key, text);
            // A plain copy left behind by an earlier failed move must not outlive the stored secret.
            m_settings.remove(key);
        } else {
            m_settings.setValue(key, newValue);
        }
        m_settings.sync();
    }
    emit changed(key);
    return true;
}

void UserDefaults::remove(const QString &key)
{
    {
        QMutexLocker locker(&m_mutex);
        if (!storedValue(key) && !m_settings.contains(key))
            return;
        if (SettingsDefaults::isSecret(key)) {
            m_keychain.remove(key);
            cacheSecret(key, std::nullopt);
        }
        m_settings.remove(key);
        m_settings.sync();
    }
    emit changed(key);
}

void UserDefaults::moveSecretsToKeychain()
{
    QStringList moved;
    {
        QMutexLocker locker(&m_mutex);
        for (const SettingsDefaults::Entry &entry : SettingsDefaults::entries()) {
            const QString key = QString::fromLatin1(entry.key);
            if (!entry.isSecret || !m_settings.contains(key))
                continue;
            const QString text = textOf(m_settings.value(key));
            if (m_keychain.save(key, text.toUtf8()) != KeychainManager::success) {
                m_secrets.remove(key);
                m_logger.error(QStringLiteral("🔑 The Secret Service could not store the setting %1; it stays in "
                                              "the settings file.")
                                   .arg(key));
                continue;
            }
            cacheSecret(key, text);
            m_settings.remove(key);
            moved << key;
        }
        if (!moved.isEmpty())
            m_settings.sync();
    }
    for (const QString &key : std::as_const(moved)) {
        m_logger.info(QStringLiteral("🔑 Moved the setting %1 from the settings file to the Secret Service.").arg(key));
        emit changed(key);
    }
}
