/*
 * Drives HttpClient against FakeHttpPeer, a local server that records each request and answers
 * from a queue or a handler, with Coroutines::wait running each send to its result or its
 * exception. An answer with any status comes back as a Response. A missing answer, a loop of
 * redirects or a cancellation is thrown as HttpClient::TransportError carrying a QNetworkReply
 * error code. Redirect tests check which requests are followed, and with which method, body and
 * credentials; streaming tests compare the bytes the peer received with what was sent.
 */
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Foundation/HttpClient.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QBuffer>
#include <QFile>
#include <QHttpMultiPart>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

class HttpClientTest : public QObject
{
    Q_OBJECT

private slots:
    void sendsTheRequestAndReadsTheAnswer();
    void errorStatusesAreAnswers_data();
    void errorStatusesAreAnswers();
    void missingAnswersAreTransportErrors_data();
    void missingAnswersAreTransportErrors();
    void redirectsKeepCredentialsAtTheirOrigin_data();
    void redirectsKeepCredentialsAtTheirOrigin();
    void redirectsChangeTheMethodAsBrowsersDo_data();
    void redirectsChangeTheMethodAsBrowsersDo();
    void endlessRedirectsFail();
    void streamsABodyDevice();
    void streamsMultipleParts();
    void cancellationClosesTheConnectionAtOnce_data();
    void cancellationClosesTheConnectionAtOnce();
    void cancellationCutsShortAnAnswerUnderWay();
};

void HttpClientTest::sendsTheRequestAndReadsTheAnswer()
{
    FakeHttpPeer peer;
    // One queued answer, with an extra header that the response lookup below must find regardless
    // of case.
    peer.enqueue(FakeHttpPeer::Response::json(200, R"({"ok":true})", {{"X-AI-Credits", "3"}}));
    HttpClient client;

    HttpClient::Request request;
    request.method = "POST";
    request.url = peer.url(QStringLiteral("/api/items"));
    // The query is set after the path and must arrive intact as part of the request target.
    request.url.setQuery(QStringLiteral("page=2&sort=name"));
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0k"}};
    request.body = R"({"name":"clip"})";
    const HttpClient::Response response = Coroutines::wait(client.send(request));

    QCOMPARE(peer.requests().size(), 1);
    const FakeHttpPeer::Request &received = peer.requests().first();
    QCOMPARE(received.method, "POST");
    QCOMPARE(received.path(), QStringLiteral("/api/items"));
    QCOMPARE(received.query().queryItemValue(QStringLiteral("page")), QStringLiteral("2"));
    // The peer's header lookup ignores case: the request sent "Content-Type".
    QCOMPARE(received.header("content-type"), "application/json");
    QCOMPARE(received.header("Authorization"), "Bearer t0k");
    QCOMPARE(received.body, R"({"name":"clip"})");

    QCOMPARE(response.statusCode, 200);
    // Response headers are found without regard to case, and an absent one gives nullopt rather
    // than an empty value.
    QCOMPARE(response.header("x-ai-credits"), "3");
    QCOMPARE(response.header("X-Missing"), std::nullopt);
    QCOMPARE(response.body, R"({"ok":true})");
}

void HttpClientTest::errorStatusesAreAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("400") << 400 << QByteArray(R"({"error":{"message":"bad"}})");
    QTest::newRow("401") << 401 << QByteArray("{}");
    QTest::newRow("404") << 404 << QByteArray("<html>gone</html>");
    QTest::newRow("500 empty") << 500 << QByteArray();
    QTest::newRow("502") << 502 << QByteArray("upstream down");
}

// Error statuses are not exceptions: the status and the body, even an empty one, come back as the
// Response.
void HttpClientTest::errorStatusesAreAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    FakeHttpPeer peer;
    peer.enqueue(FakeHttpPeer::Response::text(status, body));
    HttpClient client;

    HttpClient::Request request;
    request.url = peer.url(QStringLiteral("/"));
    const HttpClient::Response response = Coroutines::wait(client.send(request));
    QCOMPARE(response.statusCode, status);
    QCOMPARE(response.body, body);
}

void HttpClientTest::missingAnswersAreTransportErrors_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QNetworkReply::NetworkError>("code");

    QTest::newRow("closed without answer") << "closed" << QNetworkReply::RemoteHostClosedError;
    QTest::newRow("nobody listening") << "refused" << QNetworkReply::ConnectionRefusedError;
    QTest::newRow("silent past the time-out") << "silent" << QNetworkReply::TimeoutError;
    QTest::newRow("no address") << "no address" << QNetworkReply::ProtocolUnknownError;
}

void HttpClientTest::missingAnswersAreTransportErrors()
{
    QFETCH(QString, scenario);
    QFETCH(QNetworkReply::NetworkError, code);
    FakeHttpPeer peer;
    HttpClient client;
    HttpClient::Request request;
    request.method = "POST";
    request.body = "payload";
    request.url = peer.url(QStringLiteral("/"));

    // Each scenario leaves the request without an answer in its own way, and the expected error
    // code tells them apart.
    if (scenario == QLatin1String("closed")) {
        // The peer accepts the request and drops the connection without sending a status line.
        peer.setHandler([](const FakeHttpPeer::Request &) { return FakeHttpPeer::Response::closed(); });
    } else if (scenario == QLatin1String("refused")) {
        // A vacated ephemeral port can be taken again by a test running alongside; nothing here ever
        // listens on the privileged port 1.
        request.url.setPort(1);
    } else if (scenario == QLatin1String("silent")) {
        // The answer is held back for 5 seconds, well past the request's 200-millisecond time-out.
        peer.enqueue(FakeHttpPeer::Response{200, {}, "too late", 5s});
        request.timeout = 200ms;
    } else {
        // An empty address has no scheme, which the client reports as an unknown protocol.
        request.url = QUrl();
    }

    try {
        Coroutines::wait(client.send(request));
        // Reached only if send returns normally; every scenario must throw instead.
        QFAIL("the request did not fail");
    } catch (const HttpClient::TransportError &error) {
        QCOMPARE(error.code(), code);
        QVERIFY(!error.description().isEmpty());
    }
}

void HttpClientTest::redirectsKeepCredentialsAtTheirOrigin_data()
{
    QTest::addColumn<bool>("withCredentials");
    QTest::addColumn<bool>("toOtherOrigin");
    QTest::addColumn<bool>("followed");

    QTest::newRow("credentials, same origin") << true << false << true;
    // Authorization goes only to the address it was sent to. With it, a redirect to another peer
    // is not followed and the 302 comes back as the answer; without it, the same redirect is
    // followed.
    QTest::newRow("credentials, other origin") << true << true << false;
    QTest::newRow("no credentials, other origin") << false << true << true;
}

void HttpClientTest::redirectsKeepCredentialsAtTheirOrigin()
{
    QFETCH(bool, withCredentials);
    QFETCH(bool, toOtherOrigin);
    QFETCH(bool, followed);
    FakeHttpPeer origin;
    FakeHttpPeer other;
    // Two peers stand for two origins; a same-origin row redirects to the first peer itself.
    FakeHttpPeer &target = toOtherOrigin ? other : origin;
    origin.enqueue(FakeHttpPeer::Response{302, {{"Location", target.url(QStringLiteral("/moved")).toEncoded()}}, {}});
    target.enqueue(FakeHttpPeer::Response::json(200, "{}"));
    HttpClient client;

    HttpClient::Request request;
    request.url = origin.url(QStringLiteral("/start"));
    if (withCredentials)
        request.headers = {{"Authorization", "Bearer secret"}};
    const HttpClient::Response response = Coroutines::wait(client.send(request));

    // Looks for the redirected request among those the target received; finding none means the
    // redirect was not followed.
    const auto arrived = [&target] {
        for (const FakeHttpPeer::Request &request : target.requests()) {
            if (request.path() == QLatin1String("/moved"))
                return std::optional(request);
        }
        return std::optional<FakeHttpPeer::Request>();
    }();
    QCOMPARE(arrived.has_value(), followed);
    QCOMPARE(response.statusCode, followed ? 200 : 302);
    if (followed && withCredentials)
        QCOMPARE(arrived->header("Authorization"), "Bearer secret");
}

void HttpClientTest::redirectsChangeTheMethodAsBrowsersDo_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("followedWith");
    QTest::addColumn<QByteArray>("bodyAfter");

    // 301, 302 and 303 after a method other than HEAD are followed with GET and no body; HEAD
    // stays HEAD; 307 and 308 keep both the method and the JSON body.
    QTest::newRow("303 after POST") << 303 << QByteArray("POST") << QByteArray("GET") << QByteArray();
    QTest::newRow("302 after PUT") << 302 << QByteArray("PUT") << QByteArray("GET") << QByteArray();
    QTest::newRow("301 after HEAD") << 301 << QByteArray("HEAD") << QByteArray("HEAD") << QByteArray();
    QTest::newRow("307 after POST") << 307 << QByteArray("POST") << QByteArray("POST") << QByteArray("{\"a\":1}");
    QTest::newRow("308 after PUT") << 308 << QByteArray("PUT") << QByteArray("PUT") << QByteArray("{\"a\":1}");
}

void HttpClientTest::redirectsChangeTheMethodAsBrowsersDo()
{
    QFETCH(int, status);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, followedWith);
    QFETCH(QByteArray, bodyAfter);
    FakeHttpPeer peer;
    // A relative address, resolved against the request's own.
    peer.enqueue(FakeHttpPeer::Response{status, {{"Location", "/moved?to=here"}}, {}});
    peer.enqueue(FakeHttpPeer::Response::json(200, "{}"));
    HttpClient client;

    HttpClient::Request request;
    request.method = method;
    request.url = peer.url(QStringLiteral("/start"));
    // HEAD carries no body, so only the other methods get the JSON object {"a":1}.
    if (method != "HEAD")
        request.setJsonBody(QJsonObject{{QStringLiteral("a"), 1}});
    QCOMPARE(Coroutines::wait(client.send(request)).statusCode, 200);

    QCOMPARE(peer.requests().size(), 2);
    const FakeHttpPeer::Request &followed = peer.requests().at(1);
    // The relative Location was resolved against /start on the same peer, so the second request's
    // target is exactly the path and query given.
    QCOMPARE(followed.target, QByteArray("/moved?to=here"));
    QCOMPARE(followed.method, followedWith);
    QCOMPARE(followed.body, bodyAfter);
    // A Content-Type header is sent only when a body goes along; dropping the body drops the
    // header too.
    QCOMPARE(followed.header("Content-Type").has_value(), !bodyAfter.isEmpty());
}

void HttpClientTest::endlessRedirectsFail()
{
    FakeHttpPeer peer;
    peer.setHandler([](const FakeHttpPeer::Request &) {
        // Every request, each redirect included, is answered with another redirect.
        return FakeHttpPeer::Response{302, {{"Location", "/again"}}, {}};
    });
    HttpClient client;

    HttpClient::Request request;
    request.url = peer.url(QStringLiteral("/start"));
    try {
        Coroutines::wait(client.send(request));
        QFAIL("the request did not fail");
    } catch (const HttpClient::TransportError &error) {
        QCOMPARE(error.code(), QNetworkReply::TooManyRedirectsError);
    }
    // 51 requests reached the peer, the first and 50 redirected ones, before the client gave up
    // with TooManyRedirectsError.
    QCOMPARE(peer.requests().size(), 51);
}

void HttpClientTest::streamsABodyDevice()
{
    FakeHttpPeer peer;
    peer.enqueue(FakeHttpPeer::Response::json(201, "{}"));
    HttpClient client;

    QByteArray content;
    // 50,000 bytes cycling through a to z, so a lost or reordered chunk changes the body.
    for (int i = 0; i < 50000; ++i)
        content += char('a' + i % 26);
    // The request holds the device through a shared pointer; the device is opened before sending
    // and read to its end as the body.
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(content);
    QVERIFY(buffer->open(QIODevice::ReadOnly));

    HttpClient::Request request;
    request.method = "PUT";
    request.url = peer.url(QStringLiteral("/upload"));
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.bodyDevice = buffer;
    QCOMPARE(Coroutines::wait(client.send(request)).statusCode, 201);
    QCOMPARE(peer.requests().size(), 1);
    QCOMPARE(peer.requests().first().body, content);
}

void HttpClientTest::streamsMultipleParts()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // 70,000 bytes with a marker at the end, so a truncated file part would be caught.
    const QByteArray video = QByteArray(70000, '\x01') + "end of video";
    auto file = std::make_shared<QFile>(folder.filePath(QStringLiteral("clip.mp4")));
    QVERIFY(file->open(QIODevice::WriteOnly));
    QCOMPARE(file->write(video), video.size());
    file->close();
    QVERIFY(file->open(QIODevice::ReadOnly));

    // RelatedType makes the content type multipart/related; QHttpMultiPart chooses the boundary.
    auto parts = std::make_shared<QHttpMultiPart>(QHttpMultiPart::RelatedType);
    QHttpPart metadata;
    metadata.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    metadata.setBody(R"({"title":"Clip"})");
    QHttpPart media;
    media.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("video/mp4"));
    // The part takes a plain pointer; the shared pointer in this scope keeps the file alive until
    // the send is done.
    media.setBodyDevice(file.get());
    parts->append(metadata);
    parts->append(media);

    FakeHttpPeer peer;
    peer.enqueue(FakeHttpPeer::Response::json(200, "{}"));
    HttpClient client;
    HttpClient::Request request;
    request.method = "POST";
    request.url = peer.url(QStringLiteral("/upload"));
    request.multiPart = parts;
    QCOMPARE(Coroutines::wait(client.send(request)).statusCode, 200);

    QCOMPARE(peer.requests().size(), 1);
    const FakeHttpPeer::Request &received = peer.requests().first();
    const QByteArray contentType = received.header("Content-Type").value_or(QByteArray());
    QVERIFY2(contentType.startsWith("multipart/related; boundary="), contentType.constData());
    // The boundary is the text after '=' in the content type with any quotes removed; each
    // delimiter line in the body is that boundary preceded by two dashes.
    const QByteArray boundary = "--" + contentType.mid(contentType.indexOf('=') + 1).replace("\"", "");
    // Each part is its header, a blank line, its bytes and CRLF, and the body ends with the
    // closing delimiter and its two trailing dashes.
    const QByteArray expected = boundary + "\r\nContent-Type: application/json\r\n\r\n" + R"({"title":"Clip"})"
        + "\r\n" + boundary + "\r\nContent-Type: video/mp4\r\n\r\n" + video + "\r\n" + boundary + "--\r\n";
    QCOMPARE(received.body, expected);
}

void HttpClientTest::cancellationClosesTheConnectionAtOnce_data()
{
    QTest::addColumn<QString>("when");

    QTest::newRow("before the call") << "before";
    QTest::newRow("while the answer is slow") << "waiting";
}

void HttpClientTest::cancellationClosesTheConnectionAtOnce()
{
    QFETCH(QString, when);
    FakeHttpPeer peer;
    QSignalSpy closed(&peer, &FakeHttpPeer::connectionClosed);
    // Far slower than any wait below: only the cancellation can end the exchange in time.
    peer.setHandler([](const FakeHttpPeer::Request &request) {
        if (request.path() == QLatin1String("/slow"))
            return FakeHttpPeer::Response{200, {}, "too late", 60s};
        // Any other path is answered at once, which the follow-up request in the before row relies
        // on.
        return FakeHttpPeer::Response::text(200, "answered");
    });
    HttpClient client;
    CancellationToken cancellation;
    // In the before row the token is cancelled before send is called; otherwise it is cancelled 50
    // ms after bytes reach the peer, while the answer is still held back.
    if (when == QLatin1String("before"))
        cancellation.cancel();
    else
        connect(&peer, &FakeHttpPeer::bytesArrived, &cancellation, [&cancellation] {
            QTimer::singleShot(50ms, &cancellation, &CancellationToken::cancel);
        });

    HttpClient::Request request;
    request.method = "POST";
    request.url = peer.url(QStringLiteral("/slow"));
    request.body = "payload";
    try {
        // The 10-second bound is far below the peer's 60-second delay, so only cancellation can
        // end this wait, with OperationCanceledError.
        Coroutines::wait(client.send(request, &cancellation), 10s);
        QFAIL("the request was not cancelled");
    } catch (const HttpClient::TransportError &error) {
        QCOMPARE(error.code(), QNetworkReply::OperationCanceledError);
    }

    if (when == QLatin1String("before")) {
        // Whatever the cancelled call set going would reach the peer before a request the same client sends
        // after it: once that one is answered, the peer has seen all there was.
        HttpClient::Request after;
        after.url = peer.url(QStringLiteral("/after"));
        QCOMPARE(Coroutines::wait(client.send(after), 10s).body, QByteArray("answered"));
        QCOMPARE(peer.requests().size(), 1);
        QCOMPARE(peer.requests().first().path(), QStringLiteral("/after"));
        // Only the follow-up reached the peer and no connection was closed, so the cancelled call
        // sent nothing.
        QCOMPARE(closed.size(), 0);
    } else {
        // The cancelled request did reach the peer, and cancelling must close its connection
        // within 2 seconds.
        QCOMPARE(peer.requests().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 2000);
    }
}

void HttpClientTest::cancellationCutsShortAnAnswerUnderWay()
{
    // A peer that sends its status line and the start of a body, then nothing more.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket *peerSide = nullptr;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        peerSide = server.nextPendingConnection();
        connect(peerSide, &QTcpSocket::readyRead, peerSide, [&peerSide] {
            peerSide->readAll();
            // Promises 100 body bytes but sends only the 14 of "the first part", leaving 86 that
            // never come.
            peerSide->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nthe first part");
        });
    });
    HttpClient client;
    CancellationToken cancellation;
    HttpClient::Request request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/partial").arg(server.serverPort()));
    // Cancellation at 200 ms arrives while the client is still waiting for the rest of the body.
    QTimer::singleShot(200ms, &cancellation, &CancellationToken::cancel);

    try {
        Coroutines::wait(client.send(request, &cancellation), 10s);
        // Returning here would mean the 14 bytes were taken as the whole body.
        QFAIL("a cut-off answer was taken for a whole one");
    } catch (const HttpClient::TransportError &error) {
        QCOMPARE(error.code(), QNetworkReply::OperationCanceledError);
    }
    QVERIFY(peerSide);
    // The peer saw a connection, and the client closing it must leave the peer's socket
    // unconnected.
    QTRY_COMPARE(peerSide->state(), QAbstractSocket::UnconnectedState);
}

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
