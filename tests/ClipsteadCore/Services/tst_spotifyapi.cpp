#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Services/SpotifyAPI.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QTest>

#include <functional>

namespace {

const QByteArray tokenReply = R"({"access_token":"tok-1","token_type":"Bearer","expires_in":3600})";

// Spotify's accounts service and Web API, each played by a loopback fake.
struct Fixture
{
    FakeHttpPeer accounts;
    FakeHttpPeer api;
    HttpClient http;
    SpotifyAPI spotify{accounts.baseUrl(), api.baseUrl(), http};

    Fixture() { accounts.setHandler([](const auto &) { return FakeHttpPeer::Response::json(200, tokenReply); }); }
};

// What an operation ended with: "ok", or the error's kind, code and description.
QString outcome(const std::function<void()> &operation)
{
    try {
        operation();
        return QStringLiteral("ok");
    } catch (const DomainError &error) {
        return QStringLiteral("%1 %2: %3").arg(error.domain()).arg(error.code()).arg(error.description());
    } catch (const JsonReader::Error &error) {
        return QStringLiteral("JsonReader::Error: ") + error.description();
    } catch (const HttpClient::TransportError &) {
        return QStringLiteral("TransportError");
    }
}

QByteArray playlist(const QByteArray &items)
{
    return R"({"items":[)" + items + "]}";
}

}

Q_DECLARE_METATYPE(FakeHttpPeer::Response)

class SpotifyAPITest : public QObject
{
    Q_OBJECT

private slots:
    void asksForATokenWithTheTrimmedCredentials_data();
    void asksForATokenWithTheTrimmedCredentials();
    void reportsRefusedCredentials_data();
    void reportsRefusedCredentials();
    void listsAPlaylistsTracks();
    void readsPlaylistReplies_data();
    void readsPlaylistReplies();
    void looksUpATrack_data();
    void looksUpATrack();
    void idsStayInTheirPathSegment();
};

void SpotifyAPITest::asksForATokenWithTheTrimmedCredentials_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("credential check") << "testCredentials";
    QTest::newRow("playlist") << "fetchPlaylistTracks";
    QTest::newRow("track") << "fetchTrack";
}

void SpotifyAPITest::asksForATokenWithTheTrimmedCredentials()
{
    QFETCH(QString, operation);
    Fixture fixture;
    fixture.api.setHandler([](const FakeHttpPeer::Request &request) {
        return FakeHttpPeer::Response::json(200, request.path().startsWith(u"/v1/playlists") ? playlist("")
                                                                                                : "{}");
    });
    const QString id = QStringLiteral(" client-id\n");
    const QString secret = QStringLiteral("\tsec:ret \r\n");

    if (operation == u"testCredentials")
        Coroutines::wait(fixture.spotify.testCredentials(id, secret));
    else if (operation == u"fetchPlaylistTracks")
        Coroutines::wait(fixture.spotify.fetchPlaylistTracks(QStringLiteral(" pl "), id, secret));
    else
        Coroutines::wait(fixture.spotify.fetchTrack(QStringLiteral(" tr "), id, secret));

    QCOMPARE(fixture.accounts.requests().size(), 1);
    const FakeHttpPeer::Request &token = fixture.accounts.requests().first();
    QCOMPARE(token.method, "POST");
    QCOMPARE(token.path(), QStringLiteral("/api/token"));
    QCOMPARE(token.header("Authorization"), "Basic " + QByteArray("client-id:sec:ret").toBase64());
    QCOMPARE(token.header("Content-Type"), "application/x-www-form-urlencoded");
    QCOMPARE(token.body, "grant_type=client_credentials");

    // The credential check stops at the token; the lookups use it, with their ids untrimmed.
    if (operation == u"testCredentials") {
        QCOMPARE(fixture.api.requests().size(), 0);
        return;
    }
    QCOMPARE(fixture.api.requests().size(), 1);
    const FakeHttpPeer::Request &lookup = fixture.api.requests().first();
    QCOMPARE(lookup.method, "GET");
    QCOMPARE(lookup.header("Authorization"), "Bearer tok-1");
    QCOMPARE(lookup.path(), operation == u"fetchTrack" ? QStringLiteral("/v1/tracks/ tr ")
                                                       : QStringLiteral("/v1/playlists/ pl /tracks"));
}

void SpotifyAPITest::reportsRefusedCredentials_data()
{
    QTest::addColumn<FakeHttpPeer::Response>("reply");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("error with description")
        << FakeHttpPeer::Response::json(400, R"({"error":"invalid_client","error_description":"Invalid client"})")
        << "SpotifyAPI 400: Auth Failed (invalid_client): Invalid client";
    QTest::newRow("error alone") << FakeHttpPeer::Response::json(400, R"({"error":"invalid_client"})")
                                 << "SpotifyAPI 400: Auth Failed (invalid_client): invalid_client";
    QTest::newRow("description not a text")
        << FakeHttpPeer::Response::json(401, R"({"error":"invalid_client","error_description":5})")
        << "SpotifyAPI 401: Auth Failed (invalid_client): invalid_client";
    QTest::newRow("not JSON") << FakeHttpPeer::Response::text(400, "<html>Bad</html>")
                              << "SpotifyAPI 400: Authentication failed with status 400";
    QTest::newRow("empty object") << FakeHttpPeer::Response::json(400, "{}")
                                  << "SpotifyAPI 400: Authentication failed with status 400";
    QTest::newRow("error not a text") << FakeHttpPeer::Response::json(503, R"({"error":{"status":503}})")
                                      << "SpotifyAPI 503: Authentication failed with status 503";
    QTest::newRow("token") << FakeHttpPeer::Response::json(200, tokenReply) << "ok";
    QTest::newRow("a token without its lifetime")
        << FakeHttpPeer::Response::json(200, R"({"access_token":"tok-1","token_type":"Bearer"})")
        << "JsonReader::Error: The data couldn't be read because \"expires_in\" is missing.";
    QTest::newRow("a lifetime that is no integer")
        << FakeHttpPeer::Response::json(200, R"({"access_token":"t","token_type":"Bearer","expires_in":"3600"})")
        << "JsonReader::Error: The data couldn't be read because \"expires_in\" is not an integer.";
    QTest::newRow("connection dropped") << FakeHttpPeer::Response::closed() << "TransportError";
}

void SpotifyAPITest::reportsRefusedCredentials()
{
    QFETCH(FakeHttpPeer::Response, reply);
    QFETCH(QString, outcome);
    Fixture fixture;
    fixture.accounts.setHandler([reply](const auto &) { return reply; });

    QCOMPARE(::outcome([&] {
                 Coroutines::wait(fixture.spotify.testCredentials(QStringLiteral("id"), QStringLiteral("secret")));
             }),
             outcome);
}

void SpotifyAPITest::listsAPlaylistsTracks()
{
    Fixture fixture;
    fixture.api.enqueue(FakeHttpPeer::Response::json(200, playlist(R"(
        {"track":{"id":"t1","name":"Song","duration_ms":500,"artists":[{"name":"A"},{"name":"B"}],
                  "album":{"images":[{"url":"https://i.scdn.test/big.jpg","width":640,"height":640},
                                     {"url":"https://i.scdn.test/small.jpg","width":64,"height":64}]}}},
        {"track":{"id":"t2","name":"Solo","duration_ms":61000.5,"artists":[],
                  "album":{"images":[{"url":"","width":null}]}}},
        {"track":{"id":"t3","name":"Quiet","duration_ms":0,"artists":[{"name":"C"}],"album":{"images":[]}}})")));

    const QList<VideoEntry> tracks = Coroutines::wait(
        fixture.spotify.fetchPlaylistTracks(QStringLiteral("37i9dQZF1DX"), QStringLiteral("id"), QStringLiteral("s")));

    const FakeHttpPeer::Request &request = fixture.api.requests().first();
    QCOMPARE(request.path(), QStringLiteral("/v1/playlists/37i9dQZF1DX/tracks"));
    QCOMPARE(request.query().queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded),
             QStringLiteral("items(track(id,name,duration_ms,artists,album(images)))"));

    QCOMPARE(tracks.size(), 3);
    QCOMPARE(tracks[0].id(), QStringLiteral("t1"));
    QCOMPARE(tracks[0].title(), QStringLiteral("A, B - Song"));
    QCOMPARE(tracks[0].url(), QUrl(QStringLiteral("https://open.spotify.com/track/t1")));
    QCOMPARE(tracks[0].thumbnailURL(), QUrl(QStringLiteral("https://i.scdn.test/big.jpg")));
    QCOMPARE(tracks[0].duration(), 0.5);
    QCOMPARE(tracks[0].viewCount(), std::nullopt);
    QCOMPARE(tracks[1].title(), QStringLiteral(" - Solo"));
    QCOMPARE(tracks[1].thumbnailURL(), std::nullopt);
    QCOMPARE(tracks[1].duration(), 61.0005);
    QCOMPARE(tracks[2].title(), QStringLiteral("C - Quiet"));
    QCOMPARE(tracks[2].thumbnailURL(), std::nullopt);
}

void SpotifyAPITest::readsPlaylistReplies_data()
{
    QTest::addColumn<FakeHttpPeer::Response>("reply");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("not found with a message")
        << FakeHttpPeer::Response::json(404, R"({"error":{"status":404,"message":"Not found."}})")
        << "SpotifyAPI 404: Spotify API Error (404): Not found.";
    QTest::newRow("message not a text") << FakeHttpPeer::Response::json(401, R"({"error":{"message":1}})")
                                        << "SpotifyAPI 401: Spotify API request failed with status 401";
    QTest::newRow("not JSON") << FakeHttpPeer::Response::text(502, "Bad gateway")
                              << "SpotifyAPI 502: Spotify API request failed with status 502";
    QTest::newRow("a null track") << FakeHttpPeer::Response::json(200, playlist(R"({"track":null})"))
                                  << "JsonReader::Error: The data couldn't be read because \"items[0].track\" is "
                                     "missing.";
    QTest::newRow("an image size that is no integer")
        << FakeHttpPeer::Response::json(
               200, playlist(R"({"track":{"id":"t","name":"n","duration_ms":1,"artists":[],
                                  "album":{"images":[{"url":"u","height":1.5}]}}})"))
        << "JsonReader::Error: The data couldn't be read because \"items[0].track.album.images[0].height\" is not "
           "an integer.";
    QTest::newRow("no items") << FakeHttpPeer::Response::json(200, "{}")
                              << "JsonReader::Error: The data couldn't be read because \"items\" is missing.";
    QTest::newRow("empty playlist") << FakeHttpPeer::Response::json(200, playlist("")) << "ok";
}

void SpotifyAPITest::readsPlaylistReplies()
{
    QFETCH(FakeHttpPeer::Response, reply);
    QFETCH(QString, outcome);
    Fixture fixture;
    fixture.api.enqueue(reply);

    QCOMPARE(::outcome([&] {
                 Coroutines::wait(fixture.spotify.fetchPlaylistTracks(QStringLiteral("pl"), QStringLiteral("id"),
                                                                      QStringLiteral("s")));
             }),
             outcome);
}

void SpotifyAPITest::looksUpATrack_data()
{
    QTest::addColumn<FakeHttpPeer::Response>("reply");
    QTest::addColumn<QString>("outcome"); // "ok" when the details come back
    QTest::addColumn<QString>("track");
    QTest::addColumn<QString>("artist");

    QTest::newRow("name and artists")
        << FakeHttpPeer::Response::json(200, R"({"name":"Song","artists":[{"name":"A"},{"id":"x"},{"name":"B"}]})")
        << "ok" << "Song" << "A, B";
    QTest::newRow("no artists") << FakeHttpPeer::Response::json(200, R"({"name":"Song"})") << "ok" << "Song" << "";
    QTest::newRow("artists not all objects")
        << FakeHttpPeer::Response::json(200, R"({"name":"Song","artists":[{"name":"A"},"B"]})") << "ok" << "Song"
        << "";
    QTest::newRow("name not a text") << FakeHttpPeer::Response::json(200, R"({"name":7,"artists":[{"name":"A"}]})")
                                     << "ok" << "" << "A";
    QTest::newRow("not found, body unread")
        << FakeHttpPeer::Response::json(404, R"({"error":{"status":404,"message":"Not found."}})")
        << "SpotifyAPI 404: Spotify API request failed with status 404" << "" << "";
    QTest::newRow("an array") << FakeHttpPeer::Response::json(200, "[]")
                              << "SpotifyAPI -1: Failed to parse Spotify response" << "" << "";
    QTest::newRow("not JSON") << FakeHttpPeer::Response::text(200, "<html>")
                              << "SpotifyAPI -1: Failed to parse Spotify response" << "" << "";
}

void SpotifyAPITest::looksUpATrack()
{
    QFETCH(FakeHttpPeer::Response, reply);
    QFETCH(QString, outcome);
    QFETCH(QString, track);
    QFETCH(QString, artist);
    Fixture fixture;
    fixture.api.enqueue(reply);

    QMap<QString, QString> details;
    QCOMPARE(::outcome([&] {
                 details = Coroutines::wait(
                     fixture.spotify.fetchTrack(QStringLiteral("tr"), QStringLiteral("id"), QStringLiteral("s")));
             }),
             outcome);
    if (outcome == u"ok") {
        const QMap<QString, QString> expected{{QStringLiteral("track"), track}, {QStringLiteral("artist"), artist}};
        QCOMPARE(details, expected);
    }
}

void SpotifyAPITest::idsStayInTheirPathSegment()
{
    Fixture fixture;
    fixture.api.enqueue(FakeHttpPeer::Response::json(200, playlist(R"(
        {"track":{"id":"a/b#c","name":"n","duration_ms":1,"artists":[],"album":{"images":[]}}})")));
    fixture.api.enqueue(FakeHttpPeer::Response::json(200, R"({"name":"n"})"));

    const QList<VideoEntry> tracks = Coroutines::wait(fixture.spotify.fetchPlaylistTracks(
        QStringLiteral("x/../me?fields=all#"), QStringLiteral("id"), QStringLiteral("s")));
    Coroutines::wait(fixture.spotify.fetchTrack(QStringLiteral("../playlists/x"), QStringLiteral("id"),
                                                QStringLiteral("s")));

    QCOMPARE(fixture.api.requests()[0].target,
             "/v1/playlists/x%2F..%2Fme%3Ffields%3Dall%23/tracks?fields=items(track(id,name,duration_ms,artists,"
             "album(images)))");
    QCOMPARE(fixture.api.requests()[1].target, "/v1/tracks/..%2Fplaylists%2Fx");
    QCOMPARE(tracks.first().url().toString(QUrl::FullyEncoded),
             QStringLiteral("https://open.spotify.com/track/a%2Fb%23c"));
}

QTEST_GUILESS_MAIN(SpotifyAPITest)
#include "tst_spotifyapi.moc"
