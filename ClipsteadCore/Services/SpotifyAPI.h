#pragma once

#include "ClipsteadCore/Foundation/HttpClient.h"
#include "ClipsteadCore/Model/VideoEntry.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

// The Spotify Web API with the user's own application credentials (client-credentials grant). Keeps no
// state: every operation asks for a fresh token first, and nothing is cached.
//
// Errors it makes itself are DomainErrors of the domain "SpotifyAPI" whose code is the HTTP status (-1 for an
// unreadable track); transport failures (HttpClient::TransportError, also for an unusable address) and
// replies that do not have the expected shape (JsonReader::Error) pass through unchanged.
class SpotifyAPI
{
public:
    static inline const QString errorDomain = QStringLiteral("SpotifyAPI");

    // The settings and environment variables that place the accounts service and the Web API.
    static inline const QString accountsSettingKey = QStringLiteral("spotifyAccountsBaseURL");
    static constexpr auto accountsEnvironmentVariable = "CLIPSTEAD_SPOTIFY_ACCOUNTS_BASE_URL";
    static inline const QString apiSettingKey = QStringLiteral("spotifyAPIBaseURL");
    static constexpr auto apiEnvironmentVariable = "CLIPSTEAD_SPOTIFY_API_BASE_URL";

    SpotifyAPI(QUrl accountsBaseUrl, QUrl apiBaseUrl, HttpClient &http = HttpClient::shared());
    // At the addresses configured when it is first used.
    static SpotifyAPI &shared();

    // Asks for a token with the credentials, trimmed of white space and line breaks, and forgets it: returns
    // when the accounts service accepts them.
    QCoro::Task<> testCredentials(QString clientID, QString clientSecret);
    // The access token for exactly these credentials.
    QCoro::Task<QString> fetchAccessToken(QString clientID, QString clientSecret);
    // The tracks of the playlist's first page, in the service's order, as media-list entries.
    QCoro::Task<QList<VideoEntry>> fetchPlaylistTracks(QString playlistID, QString clientID, QString clientSecret);
    // The track's name under "track" and its artists, joined with ", ", under "artist".
    QCoro::Task<QMap<QString, QString>> fetchTrack(QString trackID, QString clientID, QString clientSecret);

private:
    // The token for the credentials trimmed of white space and line breaks, as the settings may hold them.
    QCoro::Task<QString> fetchTrimmedAccessToken(QString clientID, QString clientSecret);
    // A GET of the Web API with the bearer token.
    QCoro::Task<HttpClient::Response> fetch(QUrl url, QString token);

    QUrl m_accountsBaseUrl;
    QUrl m_apiBaseUrl;
    HttpClient &m_http;
};
