#include "ClipsteadCore/Services/SpotifyAPI.h"

#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Settings/ServiceAddress.h"
#include "ClipsteadCore/Settings/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrlQuery>

#include <optional>
#include <utility>

namespace {

// Where a track plays in the browser; not a peer the application talks to.
const QUrl openPlayerUrl(QStringLiteral("https://open.spotify.com/track"));

// The members of a playlist's tracks the service is asked to send, and all that is read of them.
const QString playlistFields = QStringLiteral("items(track(id,name,duration_ms,artists,album(images)))");

// A refusal whose body is not read.
DomainError requestFailed(int status)
{
    return DomainError(SpotifyAPI::errorDomain, status,
                       QStringLiteral("Spotify API request failed with status %1").arg(status));
}

DomainError authenticationFailed(int status, const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (!error.isString()) {
        return DomainError(SpotifyAPI::errorDomain, status,
                           QStringLiteral("Authentication failed with status %1").arg(status));
    }
    const QJsonValue description = object.value(QStringLiteral("error_description"));
    return DomainError(SpotifyAPI::errorDomain, status,
                       QStringLiteral("Auth Failed (%1): %2")
                           .arg(error.toString(), description.isString() ? description.toString() : error.toString()));
}

DomainError playlistFailed(int status, const QByteArray &body)
{
    const QJsonObject error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
    const QJsonValue message = error.value(QStringLiteral("message"));
    if (!message.isString())
        return requestFailed(status);
    return DomainError(SpotifyAPI::errorDomain, status,
                       QStringLiteral("Spotify API Error (%1): %2").arg(status).arg(message.toString()));
}

// An album image's address; its size, when given, must be a whole number.
QString imageUrl(const JsonReader &image)
{
    for (const char *dimension : {"width", "height"}) {
        if (const JsonReader size = image.member(QLatin1String(dimension)); size.isPresent())
            size.integer();
    }
    return image.member(QStringLiteral("url")).string();
}

// One playlist track as an entry. Every member the service was asked for must be there, with its type.
VideoEntry playlistEntry(const JsonReader &track)
{
    const QString id = track.member(QStringLiteral("id")).string();
    const QString name = track.member(QStringLiteral("name")).string();
    const double durationMs = track.member(QStringLiteral("duration_ms")).number();
    QStringList artists;
    for (const JsonReader &artist : track.member(QStringLiteral("artists")).elements())
        artists.append(artist.member(QStringLiteral("name")).string());
    QStringList images;
    for (const JsonReader &image : track.member(QStringLiteral("album")).member(QStringLiteral("images")).elements())
        images.append(imageUrl(image));

    // The first image, whatever its size, when it is an address at all.
    std::optional<QUrl> thumbnail;
    if (!images.isEmpty() && Text::isValidUrl(images.first()))
        thumbnail = QUrl(images.first(), QUrl::TolerantMode);
    return VideoEntry(id, artists.join(QStringLiteral(", ")) + QStringLiteral(" - ") + name,
                      ServiceAddress::appendingPathSegment(openPlayerUrl, id), thumbnail, durationMs / 1000.0);
}

// The artists' names of a track reply; none unless "artists" is a list of objects, of which those without a
// text name are passed over.
QString artistNames(const QJsonValue &artists)
{
    QStringList names;
    for (const QJsonValue artist : artists.toArray()) {
        if (!artist.isObject())
            return {};
        const QJsonValue name = artist.toObject().value(QStringLiteral("name"));
        if (name.isString())
            names.append(name.toString());
    }
    return names.join(QStringLiteral(", "));
}

}

SpotifyAPI::SpotifyAPI(QUrl accountsBaseUrl, QUrl apiBaseUrl, HttpClient &http)
    : m_accountsBaseUrl(std::move(accountsBaseUrl))
    , m_apiBaseUrl(std::move(apiBaseUrl))
    , m_http(http)
{
}

SpotifyAPI &SpotifyAPI::shared()
{
    static SpotifyAPI *const api = [] {
        const UserDefaults &defaults = UserDefaults::shared();
        return new SpotifyAPI(ServiceAddress::baseUrl(accountsSettingKey, accountsEnvironmentVariable, defaults),
                              ServiceAddress::baseUrl(apiSettingKey, apiEnvironmentVariable, defaults));
    }();
    return *api;
}

QCoro::Task<> SpotifyAPI::testCredentials(QString clientID, QString clientSecret)
{
    co_await fetchTrimmedAccessToken(clientID, clientSecret);
}

QCoro::Task<QString> SpotifyAPI::fetchTrimmedAccessToken(QString clientID, QString clientSecret)
{
    // Named first: GCC 12 destroys a temporary made inside a co_await expression twice.
    const QString id = Text::trimmed(clientID);
    const QString secret = Text::trimmed(clientSecret);
    co_return co_await fetchAccessToken(id, secret);
}

QCoro::Task<QString> SpotifyAPI::fetchAccessToken(QString clientID, QString clientSecret)
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = ServiceAddress::endpoint(m_accountsBaseUrl, QStringLiteral("/api/token"));
    request.headers.append({"Authorization", "Basic " + (clientID + u':' + clientSecret).toUtf8().toBase64()});
    request.headers.append(HttpClient::Header("Content-Type", "application/x-www-form-urlencoded"));
    request.body = "grant_type=client_credentials";
    const HttpClient::Response response = co_await m_http.send(std::move(request));
    if (response.statusCode && *response.statusCode != 200)
        throw authenticationFailed(*response.statusCode, response.body);

    const JsonReader token = JsonReader::parse(response.body);
    // The type and lifetime are never used, but a reply without them is not a token reply.
    token.member(QStringLiteral("token_type")).string();
    token.member(QStringLiteral("expires_in")).integer();
    co_return token.member(QStringLiteral("access_token")).string();
}

QCoro::Task<HttpClient::Response> SpotifyAPI::fetch(QUrl url, QString token)
{
    HttpClient::Request request;
    request.url = std::move(url);
    request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
    co_return co_await m_http.send(std::move(request));
}

QCoro::Task<QList<VideoEntry>> SpotifyAPI::fetchPlaylistTracks(QString playlistID, QString clientID,
                                                               QString clientSecret)
{
    const QString token = co_await fetchTrimmedAccessToken(clientID, clientSecret);
    const QUrl playlists = ServiceAddress::endpoint(m_apiBaseUrl, QStringLiteral("/v1/playlists"));
    QUrl url = ServiceAddress::appendingPathSegment(ServiceAddress::appendingPathSegment(playlists, playlistID),
                                                    QStringLiteral("tracks"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), playlistFields);
    url.setQuery(query);
    const HttpClient::Response response = co_await fetch(url, token);
    if (response.statusCode && *response.statusCode != 200)
        throw playlistFailed(*response.statusCode, response.body);

    // Only the first page: the service's paging is not followed.
    QList<VideoEntry> entries;
    for (const JsonReader &item : JsonReader::parse(response.body).member(QStringLiteral("items")).elements())
        entries.append(playlistEntry(item.member(QStringLiteral("track"))));
    co_return entries;
}

QCoro::Task<QMap<QString, QString>> SpotifyAPI::fetchTrack(QString trackID, QString clientID, QString clientSecret)
{
    const QString token = co_await fetchTrimmedAccessToken(clientID, clientSecret);
    const QUrl tracks = ServiceAddress::endpoint(m_apiBaseUrl, QStringLiteral("/v1/tracks"));
    const QUrl url = ServiceAddress::appendingPathSegment(tracks, trackID);
    const HttpClient::Response response = co_await fetch(url, token);
    if (response.statusCode && *response.statusCode != 200)
        throw requestFailed(*response.statusCode);

    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject())
        throw DomainError(errorDomain, -1, QStringLiteral("Failed to parse Spotify response"));
    const QJsonObject track = document.object();
    QMap<QString, QString> details;
    details.insert(QStringLiteral("track"), track.value(QStringLiteral("name")).toString());
    details.insert(QStringLiteral("artist"), artistNames(track.value(QStringLiteral("artists"))));
    co_return details;
}
