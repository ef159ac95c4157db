#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class HttpClient;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SettingsBinder;
class UserDefaults;
class YouTubeAccountRow;
class YouTubeAuthManager;

// The YouTube channels videos are published to: the OAuth client of the user's Google Cloud project
// ("googleClientID", and "googleClientSecret" in the Secret Service, which Google's desktop clients need),
// the channels the account manager has connected, with a way to connect more and to remove them, and the
// default channel ("defaultYouTubeChannelID") a publish task uploads to.
class YouTubeSettingsView : public QWidget
{
    Q_OBJECT

public:
    // Channel avatars are fetched through `http`.
    YouTubeSettingsView(UserDefaults &defaults, YouTubeAuthManager &authManager, HttpClient &http,
                        QWidget *parent = nullptr);

    // Connects the channels of a Google account through the manager, with the client id trimmed. A failure
    // shows in red until the next attempt.
    QCoro::Task<> signIn();
    // Stores the clipboard's text, trimmed, as the client id; nothing when the clipboard holds no text.
    void pasteClientID();
    // Removes the channel; when it was the default, no channel is the default any more.
    void removeAccount(const QString &id);

    bool isSigningIn() const { return m_isSigningIn; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

private:
    void rebuildAccounts();
    void refresh();
    QString defaultChannelID() const;

    SettingsBinder *m_binder;
    YouTubeAuthManager &m_authManager;
    HttpClient &m_http;
    bool m_isSigningIn = false;
    std::optional<QString> m_errorMessage;

    QVBoxLayout *m_accountRows;
    QHash<QString, YouTubeAccountRow *> m_rows;
    QLabel *m_noAccounts;
    QLabel *m_error;
    QPushButton *m_signInButton;
    QWidget *m_publishingOptions;
    QComboBox *m_defaultChannel;
};
