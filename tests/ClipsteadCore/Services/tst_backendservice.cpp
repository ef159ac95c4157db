/*
 * Checks BackendService's endpoint URLs and its balance request against FakeHttpPeer, a local HTTP
 * server that answers with queued responses and records the requests it receives. The balance test
 * is table-driven. Each row gives a status and a body, and its outcome column says which result
 * the call must end in: parsed numbers, SessionExpired, or a JsonReader error. Whatever the
 * outcome, the request itself is checked afterwards, so its method, path, token header and empty
 * body are fixed for every row.
 */
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Services/BackendService.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QTest>

class BackendServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void endpointsLieBelowTheBaseAddress();
    void balance_data();
    void balance();
    void balanceWithoutAddressFails();
};

void BackendServiceTest::endpointsLieBelowTheBaseAddress()
{
    // The base path /clipstead is kept, and each endpoint is appended below it.
    const BackendService service(QUrl(QStringLiteral("https://backend.example.com/clipstead")));
    QCOMPARE(service.syncVerifyUrl(), QUrl(QStringLiteral("https://backend.example.com/clipstead/api/sync/verify")));
    QCOMPARE(service.balanceUrl(), QUrl(QStringLiteral("https://backend.example.com/clipstead/api/gemini/balance")));
    QCOMPARE(service.proxyUrl(), QUrl(QStringLiteral("https://backend.example.com/clipstead/api/gemini/proxy")));

    // An empty base address gives empty endpoint URLs.
    const BackendService unconfigured{QUrl()};
    QVERIFY(unconfigured.syncVerifyUrl().isEmpty());
    QVERIFY(unconfigured.proxyUrl().isEmpty());
}

void BackendServiceTest::balance_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // "balance" (the two numbers below), "expired" or "decoding" (the reader's error holding `detail`).
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<qint64>("maxBalance");
    QTest::addColumn<QString>("detail");

    QTest::newRow("balance") << 200 << QByteArray(R"({"balance":40,"maxBalance":1000,"plan":"pro"})") << "balance"
                             << qint64(40) << qint64(1000) << "";
    // Negative numbers pass through as read, even when the balance is above the maximum.
    QTest::newRow("negative, above the allowance") << 200 << QByteArray(R"({"balance":-5,"maxBalance":-10})")
                                                   << "balance" << qint64(-5) << qint64(-10) << "";
    // A 500 status with a well-formed body still yields the numbers; the status alone does not
    // fail the call.
    QTest::newRow("error status with both numbers") << 500 << QByteArray(R"({"balance":7,"maxBalance":100})")
                                                    << "balance" << qint64(7) << qint64(100) << "";
    // Both fields are required; a missing maxBalance is a decoding error that names the field.
    QTest::newRow("no maximum") << 200 << QByteArray(R"({"balance":40})") << "decoding" << qint64(0) << qint64(0)
                                << "\"maxBalance\" is missing";
    // A quoted number is not accepted as an integer.
    QTest::newRow("balance as text") << 200 << QByteArray(R"({"balance":"40","maxBalance":1000})") << "decoding"
                                     << qint64(0) << qint64(0) << "\"balance\" is not an integer";
    QTest::newRow("error page") << 404 << QByteArray("<html>Not Found</html>") << "decoding" << qint64(0) << qint64(0)
                                << "isn't valid JSON";
    // A 401 throws SessionExpired even though the body would have decoded into a balance.
    QTest::newRow("401 whatever the body") << 401 << QByteArray(R"({"balance":40,"maxBalance":1000})") << "expired"
                                           << qint64(0) << qint64(0) << "";
}

void BackendServiceTest::balance()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(qint64, balance);
    QFETCH(qint64, maxBalance);
    QFETCH(QString, detail);
    FakeHttpPeer peer;
    peer.enqueue(FakeHttpPeer::Response::json(status, body));
    HttpClient http;
    // The service builds its URLs on the peer's address, so its requests reach the fake server.
    BackendService service(peer.baseUrl(), http);

    // Each branch first checks that the row expected this outcome, so a result of the wrong kind
    // fails in whichever branch it lands in.
    try {
        const BalanceResponse response = Coroutines::wait(service.fetchBalance(QStringLiteral("proxy-token")));
        QCOMPARE(outcome, QStringLiteral("balance"));
        QCOMPARE(response.balance, balance);
        QCOMPARE(response.maxBalance, maxBalance);
    } catch (const BackendService::SessionExpired &error) {
        QCOMPARE(outcome, QStringLiteral("expired"));
        QCOMPARE(error.description(), QStringLiteral("Session expired. Please sign in again."));
    } catch (const JsonReader::Error &error) {
        QCOMPARE(outcome, QStringLiteral("decoding"));
        // detail only has to appear somewhere in the message, which may carry more text. The full
        // message is printed on failure.
        QVERIFY2(error.description().contains(detail), qPrintable(error.description()));
    }

    // Exactly one request is made, whatever the outcome, so no row is retried.
    QCOMPARE(peer.requests().size(), 1);
    const FakeHttpPeer::Request &request = peer.requests().first();
    QCOMPARE(request.method, "GET");
    QCOMPARE(request.path(), QStringLiteral("/api/gemini/balance"));
    // The token given to fetchBalance is sent as a Bearer credential.
    QCOMPARE(request.header("Authorization"), "Bearer proxy-token");
    QCOMPARE(request.body, QByteArray());
}

void BackendServiceTest::balanceWithoutAddressFails()
{
    HttpClient http;
    BackendService service(QUrl(), http);
    // With no address, fetchBalance fails with a transport error rather than a decoding one.
    QVERIFY_THROWS_EXCEPTION(HttpClient::TransportError,
                             Coroutines::wait(service.fetchBalance(QStringLiteral("proxy-token"))));
}

QTEST_GUILESS_MAIN(BackendServiceTest)
#include "tst_backendservice.moc"
