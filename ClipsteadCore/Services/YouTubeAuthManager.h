#pragma once

#include "ClipsteadCore/Foundation/HttpClient.h"
#include "ClipsteadCore/Services/WebAuthenticationError.h"
#include "ClipsteadCore/Services/YouTubeAccount.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class CancellationToken;
class KeychainManager;
class OAuthRedirectListener;
class UserDefaults;

// The application's YouTube channels: connects them through Google's OAuth sign-in in the system browser,
// keeps the list of connected channels in the settings and each channel's tokens in the Secret Service,
// refreshes a token the API refuses, sends authorised requests and uploads videos.
//
// Lives on the main thread; its coroutines suspend on the network and on the browser without blocking it.
// A manager must outlive the operations started on it (the shared one lives for the whole run).
//
// Errors it makes itself are DomainErrors of the domain "YouTubeAuthManager" (see `errorDomain`); transport
// failures (HttpClient::TransportError), malformed replies (JsonReader::Error), an ended browser sign-in
// (WebAuthenticationError) and unreadable files (FileReadError) pass through unchanged.
class YouTubeAuthManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<YouTubeAccount> accounts READ accounts WRITE setAccounts NOTIFY accountsChanged)

public:
    static inline const QString errorDomain = QStringLiteral("YouTubeAuthManager");

    // The settings and environment variables that place Google's sign-in page, its token endpoint and the
    // YouTube Data API.
    static inline const QString accountsSettingKey = QStringLiteral("googleAccountsBaseURL");
    static constexpr auto accountsEnvironmentVariable = "CLIPSTEAD_GOOGLE_ACCOUNTS_BASE_URL";
    static inline const QString oauthSettingKey = QStringLiteral("googleOAuthBaseURL");
    static constexpr auto oauthEnvironmentVariable = "CLIPSTEAD_GOOGLE_OAUTH_BASE_URL";
    static inline const QString youtubeSettingKey = QStringLiteral("youtubeBaseURL");
    static constexpr auto youtubeEnvironmentVariable = "CLIPSTEAD_YOUTUBE_BASE_URL";

    // The token endpoint's reply. Only the two tokens are used; the lifetime is never looked at.
    struct TokenResponse
    {
        QString access_token;
        std::optional<QString> refresh_token;
        std::optional<qint64> expires_in;
        std::optional<QString> token_type;

        // Needs a text "access_token"; the other members may be missing or null but not of another type.
        // Throws JsonReader::Error.
        static TokenResponse decode(const QByteArray &body);
    };

    struct Options
    {
        QUrl accountsBaseUrl;
        QUrl oauthBaseUrl;
        QUrl youtubeBaseUrl;
        // Shows the sign-in page to the user; false when no browser could be started.
        std::function<bool(const QUrl &)> openBrowser;
        // Takes each diagnostic line, without its line end and with every secret masked.
        std::function<void(const QString &)> printLine;
        // How long a sign-in waits for the browser to come back.
        std::chrono::milliseconds signInTimeout = std::chrono::minutes(5);
    };

    // Starts loading the stored channel list on the next turn of the event loop; until then `accounts` is empty.
    YouTubeAuthManager(UserDefaults &defaults, KeychainManager &keychain, HttpClient &http, Options options,
                       QObject *parent = nullptr);
    ~YouTubeAuthManager() override;

    // Over the shared settings, Secret Service and HTTP helper, the configured addresses, the desktop's
    // browser and standard output.
    static YouTubeAuthManager &shared();
    static Options standardOptions(const UserDefaults &defaults);

    // The connected channels in the order they were first connected.
    const QList<YouTubeAccount> &accounts() const { return m_accounts; }
    void setAccounts(const QList<YouTubeAccount> &accounts);

    // Connects the channels of one Google account: opens the consent page in the browser, waits for it to
    // come back to a loopback address, exchanges the code, looks the channels up, stores their tokens and
    // adds them, each new channel becoming the default. Nothing is stored when any step fails.
    QCoro::Task<> signIn(QString clientID);
    // Ends every sign-in that is waiting for the browser with WebAuthenticationError `cancelled`.
    void cancelSignIn();

    // Forgets a channel: its tokens at once, its entry on the next turn of the event loop. The default
    // channel setting is left as it is.
    void removeAccount(const QString &id);

    // The network operations below abandon their request at once when `cancellation` fires and throw
    // HttpClient's cancellation error; the token must outlive the call.

    // A new access token for the channel from its stored refresh token, stored in place of the old one.
    QCoro::Task<QString> refreshAccessToken(QString channelID, QString clientID,
                                            const CancellationToken *cancellation = nullptr);
    // The stored access token, whatever its age; a refreshed one when none is stored.
    QCoro::Task<QString> validAccessToken(QString channelID, const CancellationToken *cancellation = nullptr);
    // Sends the request as prepared (with its bearer header); a 401 answer refreshes the channel's token and
    // sends the request once more with it, whose answer is returned whatever its status. A body device is
    // rewound for the second sending; a body that cannot be sent again fails with a TransportError.
    QCoro::Task<HttpClient::Response> performAuthorizedRequest(HttpClient::Request request, QString channelID,
                                                               const CancellationToken *cancellation = nullptr);

    // Uploads a local video to the channel with a title, a description and a privacy status (lower-cased)
    // and returns the new video's id. The file is streamed, never held in memory; a cancelled upload is cut
    // off before its body is whole, so nothing is published.
    QCoro::Task<QString> uploadVideo(QUrl fileURL, QString title, QString description, QString privacy,
                                     QString channelID, const CancellationToken *cancellation = nullptr);

signals:
    void accountsChanged();

private:
    QUrl authorizationUrl(const QString &clientID, const QString &redirectURI, const QByteArray &state,
                          const QByteArray &codeChallenge) const;
    QString handleAuthCallback(const std::optional<QByteArray> &query,
                               const std::optional<WebAuthenticationError> &failure) const;
    QCoro::Task<TokenResponse> exchangeCode(QString code, QString clientID, QString redirectURI,
                                            QByteArray codeVerifier);
    QCoro::Task<QList<YouTubeAccount>> fetchChannelInfo(QString accessToken);
    void storeTokens(const QList<YouTubeAccount> &channels, const TokenResponse &tokens);
    void addAccounts(const QList<YouTubeAccount> &channels);
    void loadAccounts();
    void saveAccounts();
    // The client secret field, when one is set: Google's desktop clients need it in every token request.
    QList<QPair<QString, QString>> clientSecretField() const;
    // The channels' tokens live in the Secret Service; the log is told each, so it never shows one.
    void storeToken(const QString &key, const QString &token);
    void forgetToken(const QString &key);
    std::optional<QString> storedToken(const QString &key) const;
    // Prints a diagnostic line with every secret masked.
    void print(const QString &line) const;

    UserDefaults &m_defaults;
    KeychainManager &m_keychain;
    HttpClient &m_http;
    Options m_options;
    QList<YouTubeAccount> m_accounts;
    // The listeners of the sign-ins now waiting for the browser; each sign-in removes its own when it ends.
    QList<OAuthRedirectListener *> m_waitingSignIns;
};
