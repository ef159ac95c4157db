#include "ClipsteadCore/Services/YouTubeAuthManager.h"

#include "ClipsteadCore/Foundation/FileBodyDevice.h"
#include "ClipsteadCore/Foundation/FileReadError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Services/OAuth.h"
#include "ClipsteadCore/Services/OAuthRedirectListener.h"
#include "ClipsteadCore/Settings/ServiceAddress.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const QString clientIDKey = QStringLiteral("googleClientID");
const QString clientSecretKey = QStringLiteral("googleClientSecret");
const QString defaultChannelKey = QStringLiteral("defaultYouTubeChannelID");
const QString accountsKey = QStringLiteral("youtube_connected_accounts");

// Scopes are names, not addresses: they stay the same whichever host serves the API.
const QString scopes = QStringLiteral("https://www.googleapis.com/auth/youtube.readonly "
                                      "https://www.googleapis.com/auth/youtube.upload");

const QString loginExpiredText =
    QStringLiteral("YouTube login has expired or was removed. Please re-connect your account in Settings.");

QString accessKey(const QString &channelID)
{
    return QStringLiteral("yt_access_") + channelID;
}

QString refreshKey(const QString &channelID)
{
    return QStringLiteral("yt_refresh_") + channelID;
}

// A request to the token endpoint of the OAuth host at `oauthBaseUrl`: its body holds a code, a refresh token
// or the client secret.
HttpClient::Request tokenRequest(const QUrl &oauthBaseUrl, const QList<OAuth::Field> &fields)
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = ServiceAddress::endpoint(oauthBaseUrl, QStringLiteral("/token"));
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = OAuth::formEncoded(fields);
    request.bodyHoldsCredentials = true;
    return request;
}

void setHeader(QList<HttpClient::Header> &headers, const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&name](const HttpClient::Header &header) {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    });
    headers.append({name, value});
}

// The channels of a channel lookup: every item with a text id, a snippet and a text title, in order. None
// when the reply is not an object with an "items" list of objects (an error reply, for one).
std::optional<QList<YouTubeAccount>> channelsOf(const QJsonDocument &reply)
{
    const QJsonValue items = reply.object().value(QStringLiteral("items"));
    if (!reply.isObject() || !items.isArray())
        return std::nullopt;
    const QJsonArray list = items.toArray();
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue &item) { return item.isObject(); }))
        return std::nullopt;

    QList<YouTubeAccount> channels;
    for (const QJsonValue &item : list) {
        const QJsonValue id = item[QStringLiteral("id")];
        const QJsonValue snippet = item[QStringLiteral("snippet")];
        const QJsonValue title = snippet[QStringLiteral("title")];
        if (!id.isString() || !snippet.isObject() || !title.isString())
            continue;
        YouTubeAccount channel{id.toString(), title.toString(), std::nullopt};
        const QJsonValue thumbnail =
            snippet[QStringLiteral("thumbnails")][QStringLiteral("default")][QStringLiteral("url")];
        if (thumbnail.isString())
            channel.thumbnailURL = thumbnail.toString();
        channels.append(std::move(channel));
    }
    return channels;
}

QByteArray uploadMetadata(const QString &title, const QString &description, const QString &privacy)
{
    const QJsonObject metadata{
        {QStringLiteral("snippet"),
         QJsonObject{{QStringLiteral("title"), title},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("categoryId"), QStringLiteral("22")}}},
        {QStringLiteral("status"), QJsonObject{{QStringLiteral("privacyStatus"), privacy.toLower()}}},
    };
    return QJsonDocument(metadata).toJson(QJsonDocument::Compact);
}

// The "message" of an error reply's "error" object; "Upload failed" for any other body.
QString uploadFailureText(const QByteArray &body)
{
    const QJsonValue message =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("error"))[QStringLiteral("message")];
    return message.isString() ? message.toString() : QStringLiteral("Upload failed");
}

}

YouTubeAuthManager::TokenResponse YouTubeAuthManager::TokenResponse::decode(const QByteArray &body)
{
    const JsonReader reply = JsonReader::parse(body);
    TokenResponse tokens;
    tokens.access_token = reply.member(QStringLiteral("access_token")).string();
    if (const JsonReader member = reply.member(QStringLiteral("refresh_token")); member.isPresent())
        tokens.refresh_token = member.string();
    if (const JsonReader member = reply.member(QStringLiteral("expires_in")); member.isPresent())
        tokens.expires_in = member.integer();
    if (const JsonReader member = reply.member(QStringLiteral("token_type")); member.isPresent())
        tokens.token_type = member.string();
    return tokens;
}

YouTubeAuthManager::YouTubeAuthManager(UserDefaults &defaults, KeychainManager &keychain, HttpClient &http,
                                       Options options, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_keychain(keychain)
    , m_http(http)
    , m_options(std::move(options))
{
    QMetaObject::invokeMethod(this, &YouTubeAuthManager::loadAccounts, Qt::QueuedConnection);
}

YouTubeAuthManager::~YouTubeAuthManager() = default;

YouTubeAuthManager &YouTubeAuthManager::shared()
{
    // Never destroyed: sign-ins and uploads may still be suspended at exit.
    static YouTubeAuthManager *const manager =
        new YouTubeAuthManager(UserDefaults::shared(), KeychainManager::shared(), HttpClient::shared(),
                               standardOptions(UserDefaults::shared()));
    return *manager;
}

YouTubeAuthManager::Options YouTubeAuthManager::standardOptions(const UserDefaults &defaults)
{
    Options options;
    options.accountsBaseUrl = ServiceAddress::baseUrl(accountsSettingKey, accountsEnvironmentVariable, defaults);
    options.oauthBaseUrl = ServiceAddress::baseUrl(oauthSettingKey, oauthEnvironmentVariable, defaults);
    options.youtubeBaseUrl = ServiceAddress::baseUrl(youtubeSettingKey, youtubeEnvironmentVariable, defaults);
    options.openBrowser = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    options.printLine = [](const QString &line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };
    return options;
}

void YouTubeAuthManager::setAccounts(const QList<YouTubeAccount> &accounts)
{
    if (accounts == m_accounts)
        return;
    m_accounts = accounts;
    emit accountsChanged();
}

QCoro::Task<> YouTubeAuthManager::signIn(QString clientID)
{
    const QByteArray state = OAuth::makeState();
    OAuthRedirectListener listener(state);
    if (!listener.listen()) {
        print(QStringLiteral("[YT_AUTH] _runGlobalAuthSession failed to start"));
        throw DomainError(errorDomain, 1, QStringLiteral("Failed to start"));
    }
    const QString redirectURI = listener.redirectUri();
    const QByteArray codeVerifier = OAuth::makeCodeVerifier();
    const QUrl address = authorizationUrl(clientID, redirectURI, state, OAuth::codeChallenge(codeVerifier));
    if (!address.isValid() || address.isEmpty())
        throw WebAuthenticationError(WebAuthenticationError::Kind::badURL);

    print(QStringLiteral("[YT_AUTH] _runGlobalAuthSession starting"));
    m_waitingSignIns.append(&listener);
    const auto stopWaiting = qScopeGuard([this, &listener] { m_waitingSignIns.removeAll(&listener); });
    if (!m_options.openBrowser || !m_options.openBrowser(address)) {
        print(QStringLiteral("[YT_AUTH] _runGlobalAuthSession failed to start"));
        throw DomainError(errorDomain, 1, QStringLiteral("Failed to start"));
    }

    std::optional<QByteArray> query;
    std::optional<WebAuthenticationError> failure;
    try {
        query = co_await listener.waitForCallback(m_options.signInTimeout);
    } catch (const WebAuthenticationError &error) {
        failure = error;
    }
    print(QStringLiteral("[YT_AUTH] _runGlobalAuthSession callback triggered"));
    const QString code = handleAuthCallback(query, failure);

    const TokenResponse tokens = co_await exchangeCode(code, clientID, redirectURI, codeVerifier);
    const QList<YouTubeAccount> channels = co_await fetchChannelInfo(tokens.access_token);
    // A Google account without a channel has nothing to connect; saying nothing would look like success.
    if (channels.isEmpty())
        throw DomainError(errorDomain, 2, QStringLiteral("Failed to fetch channel info"));

    storeTokens(channels, tokens);
    addAccounts(channels);
    saveAccounts();
}

void YouTubeAuthManager::cancelSignIn()
{
    for (OAuthRedirectListener *listener : std::as_const(m_waitingSignIns))
        listener->cancel();
}

QUrl YouTubeAuthManager::authorizationUrl(const QString &clientID, const QString &redirectURI,
                                          const QByteArray &state, const QByteArray &codeChallenge) const
{
    QUrl url = ServiceAddress::endpoint(m_options.accountsBaseUrl, QStringLiteral("/o/oauth2/v2/auth"));
    if (url.isEmpty())
        return {};
    const QByteArray query = OAuth::formEncoded({
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("redirect_uri"), redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), scopes},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
        {QStringLiteral("state"), QString::fromLatin1(state)},
        {QStringLiteral("code_challenge"), QString::fromLatin1(codeChallenge)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    });
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QString YouTubeAuthManager::handleAuthCallback(const std::optional<QByteArray> &query,
                                               const std::optional<WebAuthenticationError> &failure) const
{
    // The callback address carries the authorisation code: the line tells only whether one came.
    print(QStringLiteral("[YT_AUTH] _handleGlobalAuthCallback: URL=%1, Error=%2")
              .arg(query ? QStringLiteral("Optional(<hidden>)") : QStringLiteral("nil"),
                   failure ? QStringLiteral("Optional(%1)").arg(failure->description()) : QStringLiteral("nil")));
    if (failure)
        throw *failure;

    // The listener took only the answer that carries this sign-in's state.
    const std::optional<OAuth::QueryItem> code = OAuth::firstItem(OAuth::queryItems(*query), QStringLiteral("code"));
    if (!code || !code->value) {
        print(QStringLiteral("[YT_AUTH] _handleGlobalAuthCallback: Failed to extract code from URL"));
        throw WebAuthenticationError(WebAuthenticationError::Kind::badServerResponse);
    }
    print(QStringLiteral("[YT_AUTH] _handleGlobalAuthCallback: Successfully extracted code"));
    return *code->value;
}

QCoro::Task<YouTubeAuthManager::TokenResponse> YouTubeAuthManager::exchangeCode(QString code, QString clientID,
                                                                                QString redirectURI,
                                                                                QByteArray codeVerifier)
{
    const QList<OAuth::Field> fields = QList<OAuth::Field>{{QStringLiteral("code"), code},
                                                           {QStringLiteral("client_id"), clientID}}
        + clientSecretField()
        + QList<OAuth::Field>{{QStringLiteral("redirect_uri"), redirectURI},
                              {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                              {QStringLiteral("code_verifier"), QString::fromLatin1(codeVerifier)}};
    const HttpClient::Response response = co_await m_http.send(tokenRequest(m_options.oauthBaseUrl, fields));
    co_return TokenResponse::decode(response.body);
}

QCoro::Task<QList<YouTubeAccount>> YouTubeAuthManager::fetchChannelInfo(QString accessToken)
{
    HttpClient::Request request;
    request.url = ServiceAddress::endpoint(m_options.youtubeBaseUrl, QStringLiteral("/youtube/v3/channels"));
    request.url.setQuery(QStringLiteral("mine=true&part=snippet"));
    request.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()}};
    const HttpClient::Response response = co_await m_http.send(request);

    std::optional<QList<YouTubeAccount>> channels = channelsOf(JsonReader::document(response.body));
    if (!channels)
        throw DomainError(errorDomain, 2, QStringLiteral("Failed to fetch channel info"));
    co_return *channels;
}

void YouTubeAuthManager::storeTokens(const QList<YouTubeAccount> &channels, const TokenResponse &tokens)
{
    // The tokens belong to the Google account, so every channel it owns gets the same pair. Without a new
    // refresh token a channel keeps the one it had.
    for (const YouTubeAccount &channel : channels) {
        storeToken(accessKey(channel.id), tokens.access_token);
        if (tokens.refresh_token)
            storeToken(refreshKey(channel.id), *tokens.refresh_token);
    }
}

void YouTubeAuthManager::addAccounts(const QList<YouTubeAccount> &channels)
{
    QList<YouTubeAccount> accounts = m_accounts;
    for (const YouTubeAccount &channel : channels) {
        const auto known = std::find_if(accounts.begin(), accounts.end(),
                                        [&channel](const YouTubeAccount &account) { return account.id == channel.id; });
        if (known != accounts.end()) {
            *known = channel;
            continue;
        }
        accounts.append(channel);
        if (!m_defaults.string(defaultChannelKey).isEmpty())
            print(QStringLiteral("[YT_AUTH] Updating default to newly added account: ") + channel.id);
        else
            print(QStringLiteral("[YT_AUTH] Setting first account as default: ") + channel.id);
        m_defaults.set(defaultChannelKey, channel.id);
    }
    setAccounts(accounts);
}

void YouTubeAuthManager::removeAccount(const QString &id)
{
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            QList<YouTubeAccount> accounts = m_accounts;
            accounts.removeIf([&id](const YouTubeAccount &account) { return account.id == id; });
            setAccounts(accounts);
            saveAccounts();
        },
        Qt::QueuedConnection);
    forgetToken(accessKey(id));
    forgetToken(refreshKey(id));
}

void YouTubeAuthManager::loadAccounts()
{
    if (!m_defaults.contains(accountsKey))
        return;
    if (std::optional<QList<YouTubeAccount>> stored = YouTubeAccount::decodeList(m_defaults.data(accountsKey)))
        setAccounts(*stored);
}

void YouTubeAuthManager::saveAccounts()
{
    m_defaults.set(accountsKey, YouTubeAccount::encodeList(m_accounts));
}

QCoro::Task<QString> YouTubeAuthManager::refreshAccessToken(QString channelID, QString clientID,
                                                            const CancellationToken *cancellation)
{
    const std::optional<QString> refreshToken = storedToken(refreshKey(channelID));
    if (!refreshToken) {
        print(QStringLiteral("[YT_AUTH] No refresh token found in Keychain for channel: ") + channelID);
        throw DomainError(errorDomain, 401, loginExpiredText);
    }

    const QList<OAuth::Field> fields = QList<OAuth::Field>{{QStringLiteral("refresh_token"), *refreshToken},
                                                           {QStringLiteral("client_id"), clientID}}
        + clientSecretField() + QList<OAuth::Field>{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    const HttpClient::Response response =
        co_await m_http.send(tokenRequest(m_options.oauthBaseUrl, fields), cancellation);

    if (response.statusCode == 200) {
        TokenResponse tokens;
        try {
            tokens = TokenResponse::decode(response.body);
        } catch (const JsonReader::Error &error) {
            print(QStringLiteral("[YT_AUTH] Failed to decode token response: ") + error.description());
            throw;
        }
        // A refresh token in the reply is not taken: the stored one stays the channel's.
        storeToken(accessKey(channelID), tokens.access_token);
        co_return tokens.access_token;
    }

    const int status = response.statusCode.value_or(0);
    const QString body = Text::utf8(response.body).value_or(QStringLiteral("No error body"));
    print(QStringLiteral("[YT_AUTH] Refresh failed! Status: %1, Body: %2").arg(status).arg(body));
    QString description;
    if (body.contains(QLatin1String("invalid_grant")))
        description = QStringLiteral("YouTube session revoked or expired (invalid_grant). Please re-connect in Settings.");
    else if (body.contains(QLatin1String("invalid_client")))
        description = QStringLiteral("Google Client ID is invalid or missing (invalid_client). Check your API settings.");
    else
        description = QStringLiteral("Your YouTube session has expired (Status: %1). Details: %2").arg(status).arg(body);
    throw DomainError(errorDomain, status, description);
}

QCoro::Task<QString> YouTubeAuthManager::validAccessToken(QString channelID, const CancellationToken *cancellation)
{
    const QString clientID = m_defaults.string(clientIDKey);
    if (std::optional<QString> stored = storedToken(accessKey(channelID)))
        co_return *stored;
    co_return co_await refreshAccessToken(channelID, clientID, cancellation);
}

QCoro::Task<HttpClient::Response> YouTubeAuthManager::performAuthorizedRequest(HttpClient::Request request,
                                                                               QString channelID,
                                                                               const CancellationToken *cancellation)
{
    HttpClient::Response first = co_await m_http.send(request, cancellation);
    if (first.statusCode != 401)
        co_return first;

    const QString token = co_await refreshAccessToken(channelID, m_defaults.string(clientIDKey), cancellation);
    setHeader(request.headers, "Authorization", "Bearer " + token.toUtf8());
    // A multipart body cannot be rewound from here.
    if (request.multiPart || (request.bodyDevice && !request.bodyDevice->reset())) {
        throw HttpClient::TransportError(QNetworkReply::ContentReSendError,
                                         QStringLiteral("The request body cannot be sent a second time."));
    }
    co_return co_await m_http.send(request, cancellation);
}

QCoro::Task<QString> YouTubeAuthManager::uploadVideo(QUrl fileURL, QString title, QString description,
                                                     QString privacy, QString channelID,
                                                     const CancellationToken *cancellation)
{
    const QString path = fileURL.toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        print(QStringLiteral("[YT_UPLOAD] ERROR: File doesn't exist at path: ") + path);
        throw DomainError(errorDomain, 404,
                          QStringLiteral("The video file to upload was not found on your disk. Please ensure the "
                                         "previous task completed successfully."));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileReadError(path, file->errorString());
    print(QStringLiteral("[YT_UPLOAD] Reading video data for upload: %1 bytes").arg(file->size()));

    const QString token = co_await validAccessToken(channelID, cancellation);

    const QByteArray boundary = "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    const QByteArray head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
        + uploadMetadata(title, description, privacy) + "\r\n--" + boundary + "\r\nContent-Type: video/mp4\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    auto body = std::make_shared<FileBodyDevice>(head, std::move(file), tail);
    if (!body->open(QIODevice::ReadOnly))
        throw FileReadError(path, QStringLiteral("The file cannot be read from its start to its end."));

    HttpClient::Request request;
    request.method = "POST";
    request.url = ServiceAddress::endpoint(m_options.youtubeBaseUrl, QStringLiteral("/upload/youtube/v3/videos"));
    request.url.setQuery(QStringLiteral("uploadType=multipart&part=snippet,status"));
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                       {"Content-Type", "multipart/related; boundary=" + boundary},
                       {"Content-Length", QByteArray::number(body->size())}};
    request.bodyDevice = body;

    const HttpClient::Response response = co_await performAuthorizedRequest(request, channelID, cancellation);
    if (response.statusCode && *response.statusCode != 200)
        throw DomainError(errorDomain, *response.statusCode, uploadFailureText(response.body));
    const QJsonValue id = JsonReader::document(response.body).object().value(QStringLiteral("id"));
    if (!id.isString())
        throw DomainError(errorDomain, 3, QStringLiteral("Failed to parse video ID"));
    co_return id.toString();
}

QList<QPair<QString, QString>> YouTubeAuthManager::clientSecretField() const
{
    const QString secret = m_defaults.string(clientSecretKey);
    if (secret.isEmpty())
        return {};
    return {{QStringLiteral("client_secret"), secret}};
}

void YouTubeAuthManager::storeToken(const QString &key, const QString &token)
{
    ConsoleLogger::setSecret(key, token);
    m_keychain.save(key, token.toUtf8());
}

void YouTubeAuthManager::forgetToken(const QString &key)
{
    ConsoleLogger::setSecret(key, QString());
    m_keychain.remove(key);
}

std::optional<QString> YouTubeAuthManager::storedToken(const QString &key) const
{
    const std::optional<QByteArray> stored = m_keychain.load(key);
    std::optional<QString> token = stored ? Text::utf8(*stored) : std::nullopt;
    if (token)
        ConsoleLogger::setSecret(key, *token);
    return token;
}

void YouTubeAuthManager::print(const QString &line) const
{
    // A token endpoint's error body can echo the refresh token and the client secret it was sent.
    if (m_options.printLine)
        m_options.printLine(ConsoleLogger::masked(line));
}
