/*
 * Checks OAuth's helpers (form encoding, query parsing, PKCE values) and OAuthRedirectListener,
 * the loopback HTTP server that receives the browser's redirect during sign-in. The listener tests
 * follow one pattern: listen, play the browser with browse against the port read from redirectUri,
 * then wait for the callback, which yields the raw query of the accepted request. Stray, foreign,
 * oversized and idle requests are sent before the real one, to show that they neither end the wait
 * nor block it. OpenDescriptors reports which addresses listen on a port, which checks binding and
 * closing. IdleConnections and DescriptorLimit recreate a flood of silent connections under a
 * tight descriptor limit.
 */
#include "ClipsteadCore/Services/OAuth.h"
#include "ClipsteadCore/Services/OAuthRedirectListener.h"
#include "support/Coroutines.h"
#include "support/OpenDescriptors.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QList<OAuth::QueryItem>)

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
};

// Plays the browser: one request to the listener, waited for in a nested loop. A request nobody answers
// ends with status 0.
Answer browse(const QByteArray &method, const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // A 30 s transfer timeout ends a request the listener never answers, so the nested loop always
    // returns.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = network.sendCustomRequest(request, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    // The reply is deleted here, before the manager that created it goes out of scope.
    delete reply;
    return answer;
}

quint16 portOf(const OAuthRedirectListener &listener)
{
    // The listener picks its own port, and the test reads it back from the redirect URI.
    return quint16(QUrl(listener.redirectUri()).port());
}

QUrl at(const OAuthRedirectListener &listener, const QString &pathAndQuery)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(portOf(listener)).arg(pathAndQuery));
}

// Connections to a port that send nothing, each open from this side until the end. Each is opened without
// waiting, so a listener that takes its time to accept holds up nothing here.
class IdleConnections
{
public:
    IdleConnections(quint16 port, int count)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            // The socket is non-blocking, so connect returns at once, usually with the connection
            // still in progress. Its result is not checked; established() later tells which
            // connections got through.
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // Creation stops at the first failure, for example at the descriptor limit, so size()
            // can fall below count.
            if (socket < 0)
                break;
            m_sockets.push_back({socket, false});
            ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        }
    }
    ~IdleConnections()
    {
        for (const Socket &socket : m_sockets)
            ::close(socket.descriptor);
    }
    IdleConnections(const IdleConnections &) = delete;
    IdleConnections &operator=(const IdleConnections &) = delete;

    int size() const { return int(m_sockets.size()); }

    // How many reached the listener: a connection counts once it had a peer, even if the listener has
    // closed it since.
    int established()
    {
        int count = 0;
        for (Socket &socket : m_sockets) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            socket.established = socket.established
                || ::getpeername(socket.descriptor, reinterpret_cast<sockaddr *>(&peer), &length) == 0;
            count += socket.established;
        }
        return count;
    }

private:
    struct Socket
    {
        int descriptor;
        bool established;
    };
    std::vector<Socket> m_sockets;
};

// Counts this process's open descriptors through /proc. The count includes the descriptor the
// iteration itself holds open.
int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The number of descriptors this process may hold, lowered for a while, as another user's connections
// would leave the application.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        // Only the soft limit changes, and it is never raised above its current value.
        lowered.rlim_cur = std::min(limit, m_saved.rlim_cur);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    // Restores the saved limits when the object goes out of scope.
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

private:
    rlimit m_saved{};
};

}

class OAuthTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formEncodingKeepsEveryValueInItsField_data();
    void formEncodingKeepsEveryValueInItsField();
    void queryItemsAreReadLikeTheRedirectWrote_data();
    void queryItemsAreReadLikeTheRedirectWrote();
    void pkceChallengeIsTheS256OfTheVerifier();
    void freshValuesAreUnguessable();
    void listenerTakesTheFirstCallbackOnly();
    void listenerIgnoresOtherRequests_data();
    void listenerIgnoresOtherRequests();
    void listenerWaitsPastAnswersOfOtherSignIns_data();
    void listenerWaitsPastAnswersOfOtherSignIns();
    void listenerTakesItsOwnSignInsRefusal();
    void waitEndsWithoutCallback_data();
    void waitEndsWithoutCallback();
    void oversizedRequestIsRefused();
    void listenerDropsIdleConnections_data();
    void listenerDropsIdleConnections();
    void listenerAnswersPastHundredsOfIdleConnections();
};

void OAuthTest::initTestCase()
{
    // The tests talk to 127.0.0.1 only; a proxy of the environment must not divert them.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

void OAuthTest::formEncodingKeepsEveryValueInItsField_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("unreserved stay") << "Az09-._~" << QByteArray("Az09-._~");
    QTest::newRow("separators") << "a&b=c" << QByteArray("a%26b%3Dc");
    // Space becomes %20 and plus becomes %2B, so a form decoder cannot mistake one for the other.
    QTest::newRow("space and plus") << "a b+c" << QByteArray("a%20b%2Bc");
    QTest::newRow("percent") << "100%" << QByteArray("100%25");
    QTest::newRow("address") << "http://127.0.0.1:8080/oauth2callback"
                             << QByteArray("http%3A%2F%2F127.0.0.1%3A8080%2Foauth2callback");
    QTest::newRow("token slash") << "4/0Ab_x" << QByteArray("4%2F0Ab_x");
    // A non-ASCII character is sent as its UTF-8 bytes, each percent-encoded.
    QTest::newRow("non-ASCII") << QStringLiteral("é") << QByteArray("%C3%A9");
    // An empty value gives first= with nothing after it.
    QTest::newRow("empty") << "" << QByteArray("");
}

void OAuthTest::formEncodingKeepsEveryValueInItsField()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    // A second field follows, to show that the encoded value did not spill into it.
    const QByteArray form = OAuth::formEncoded({{QStringLiteral("first"), value}, {QStringLiteral("grant_type"), QStringLiteral("x")}});
    QCOMPARE(form, "first=" + encoded + "&grant_type=x");

    // Read back the way a server reads a form, the value comes out whole and nothing else is added.
    const QList<OAuth::QueryItem> items = OAuth::queryItems(form);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].value, value);
    QCOMPARE(items[1].name, QStringLiteral("grant_type"));
}

void OAuthTest::queryItemsAreReadLikeTheRedirectWrote_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("names");
    // "<none>" stands for an item without a value.
    QTest::addColumn<QStringList>("values");

    QTest::newRow("code and state") << QByteArray("code=abc&state=s1") << QStringList{"code", "state"}
                                    << QStringList{"abc", "s1"};
    QTest::newRow("percent-decoded") << QByteArray("code=4%2F0A%20b") << QStringList{"code"} << QStringList{"4/0A b"};
    // Unlike form decoding, the plus is not turned into a space.
    QTest::newRow("plus kept") << QByteArray("code=a+b") << QStringList{"code"} << QStringList{"a+b"};
    // code without = has no value, while state= has an empty one, and the two stay distinct.
    QTest::newRow("no value") << QByteArray("code&state=") << QStringList{"code", "state"}
                              << QStringList{"<none>", ""};
    // Only the first = separates the name from the value.
    QTest::newRow("equals in value") << QByteArray("code=a=b") << QStringList{"code"} << QStringList{"a=b"};
    // Repeated names are kept in order; firstItem picks the first, whose value is 1.
    QTest::newRow("repeated") << QByteArray("code=1&code=2") << QStringList{"code", "code"} << QStringList{"1", "2"};
    QTest::newRow("error only") << QByteArray("error=access_denied") << QStringList{"error"}
                                << QStringList{"access_denied"};
    QTest::newRow("empty") << QByteArray() << QStringList() << QStringList();
}

void OAuthTest::queryItemsAreReadLikeTheRedirectWrote()
{
    QFETCH(QByteArray, query);
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    const QList<OAuth::QueryItem> items = OAuth::queryItems(query);
    QStringList readNames;
    QStringList readValues;
    for (const OAuth::QueryItem &item : items) {
        readNames << item.name;
        readValues << item.value.value_or(QStringLiteral("<none>"));
    }
    QCOMPARE(readNames, names);
    QCOMPARE(readValues, values);
    // firstItem gives the first item with the given name, or an empty result when none has it, as
    // the last check shows.
    if (!names.isEmpty())
        QCOMPARE(OAuth::firstItem(items, names.first())->value.value_or("<none>"), values.first());
    QVERIFY(!OAuth::firstItem(items, QStringLiteral("missing")));
}

void OAuthTest::pkceChallengeIsTheS256OfTheVerifier()
{
    // The worked example of the PKCE standard.
    QCOMPARE(OAuth::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
             QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

void OAuthTest::freshValuesAreUnguessable()
{
    // 32 random bytes in base64url without padding: 43 characters from the unreserved set, never repeated.
    const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    QSet<QByteArray> seen;
    // Fifty rounds of two values give 100 values, none equal to another. 32 bytes are 256 bits,
    // and at 6 bits a character that makes 43 characters.
    for (int i = 0; i < 50; ++i) {
        for (const QByteArray &value : {OAuth::makeCodeVerifier(), OAuth::makeState()}) {
            QVERIFY2(shape.match(QString::fromLatin1(value)).hasMatch(), value.constData());
            QVERIFY(!seen.contains(value));
            seen.insert(value);
        }
    }
}

void OAuthTest::listenerTakesTheFirstCallbackOnly()
{
    OAuthRedirectListener listener("s1");
    // Empty until listen has bound a port.
    QVERIFY(listener.redirectUri().isEmpty());
    QVERIFY(listener.listen());
    QVERIFY2(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:[0-9]+/oauth2callback$"))
                 .match(listener.redirectUri())
                 .hasMatch(),
             qPrintable(listener.redirectUri()));
    // Bound to the loopback interface alone: nobody else on the network can hand in a code.
    const quint16 port = portOf(listener);
    QCOMPARE(OpenDescriptors::listeningAddresses(port), QList{QHostAddress(QHostAddress::LocalHost)});

    const Answer first = browse("GET", at(listener, QStringLiteral("/oauth2callback?code=4%2F0A&state=s1")));
    QCOMPARE(first.status, 200);
    QVERIFY(first.body.contains("You can close this window."));
    // The callback is the query exactly as sent, still percent-encoded.
    QCOMPARE(Coroutines::wait(listener.waitForCallback(5s)), QByteArray("code=4%2F0A&state=s1"));

    // The port is closed once the answer is in: a second callback cannot replace it.
    QVERIFY(OpenDescriptors::listeningAddresses(port).isEmpty());
    // A second wait returns the same stored query.
    QCOMPARE(Coroutines::wait(listener.waitForCallback(5s)), QByteArray("code=4%2F0A&state=s1"));
}

void OAuthTest::listenerIgnoresOtherRequests_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");

    QTest::newRow("favicon") << QByteArray("GET") << "/favicon.ico";
    // The path must match exactly; a longer path carrying a code is not the callback.
    QTest::newRow("other path with a code") << QByteArray("GET") << "/oauth2callbackx?code=a";
    QTest::newRow("root") << QByteArray("GET") << "/?code=a";
    // Only GET is accepted on the callback path.
    QTest::newRow("post to the callback") << QByteArray("POST") << "/oauth2callback?code=a";
}

void OAuthTest::listenerIgnoresOtherRequests()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    OAuthRedirectListener listener("s1");
    QVERIFY(listener.listen());
    QCOMPARE(browse(method, at(listener, target)).status, 404);

    // Still waiting: the real callback is taken after the stray request.
    QCOMPARE(browse("GET", at(listener, QStringLiteral("/oauth2callback?code=b&state=s1"))).status, 200);
    QCOMPARE(Coroutines::wait(listener.waitForCallback(5s)), QByteArray("code=b&state=s1"));
}

void OAuthTest::listenerWaitsPastAnswersOfOtherSignIns_data()
{
    QTest::addColumn<QString>("target");

    QTest::newRow("another state") << "/oauth2callback?code=a&state=s2";
    QTest::newRow("no state") << "/oauth2callback?code=a";
    QTest::newRow("empty state") << "/oauth2callback?code=a&state=";
    // The first state item decides, so a matching state later in the query does not make the
    // answer acceptable.
    QTest::newRow("foreign state named first") << "/oauth2callback?state=s2&code=a&state=s1";
    // An error without the sign-in's state is refused like a foreign answer.
    QTest::newRow("neither state nor code") << "/oauth2callback?error=access_denied";
}

void OAuthTest::listenerWaitsPastAnswersOfOtherSignIns()
{
    QFETCH(QString, target);
    OAuthRedirectListener listener("s1");
    QVERIFY(listener.listen());

    const Answer foreign = browse("GET", at(listener, target));
    QCOMPARE(foreign.status, 400);
    QVERIFY(foreign.body.contains("does not belong to the sign-in"));

    // The real answer comes after it and is the one taken.
    QCOMPARE(browse("GET", at(listener, QStringLiteral("/oauth2callback?code=b&state=s1"))).status, 200);
    QCOMPARE(Coroutines::wait(listener.waitForCallback(5s)), QByteArray("code=b&state=s1"));
}

void OAuthTest::listenerTakesItsOwnSignInsRefusal()
{
    OAuthRedirectListener listener("s1");
    QVERIFY(listener.listen());

    const Answer refusal = browse("GET", at(listener, QStringLiteral("/oauth2callback?error=access_denied&state=s1")));
    QCOMPARE(refusal.status, 200);
    QVERIFY(refusal.body.contains("did not give Clipstead access"));
    // A refusal carrying the right state ends the wait as a code would. The caller finds the error
    // in the query.
    QCOMPARE(Coroutines::wait(listener.waitForCallback(5s)), QByteArray("error=access_denied&state=s1"));
}

void OAuthTest::waitEndsWithoutCallback_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("kind");

    // The error kinds are stored as int so they fit a plain data column.
    QTest::newRow("time-out") << false << int(WebAuthenticationError::Kind::timedOut);
    QTest::newRow("cancel") << true << int(WebAuthenticationError::Kind::cancelled);
}

void OAuthTest::waitEndsWithoutCallback()
{
    QFETCH(bool, cancel);
    QFETCH(int, kind);
    OAuthRedirectListener listener("s1");
    QVERIFY(listener.listen());
    const quint16 port = portOf(listener);
    QVERIFY(!OpenDescriptors::listeningAddresses(port).isEmpty());
    if (cancel)
        QTimer::singleShot(20ms, &listener, &OAuthRedirectListener::cancel);

    try {
        Coroutines::wait(listener.waitForCallback(cancel ? 60s : 50ms));
        QFAIL("the wait ended with a callback");
    } catch (const WebAuthenticationError &error) {
        QCOMPARE(int(error.kind()), kind);
    }
    // A late browser finds nobody listening.
    QVERIFY(OpenDescriptors::listeningAddresses(port).isEmpty());
}

void OAuthTest::oversizedRequestIsRefused()
{
    OAuthRedirectListener listener("s1");
    QVERIFY(listener.listen());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, QUrl(listener.redirectUri()).port());
    QVERIFY(socket.waitForConnected(5000));
    // 20000 bytes with no line end: the listener must refuse on size without waiting for the
    // request to finish.
    socket.write("GET /oauth2callback?code=" + QByteArray(20000, 'a'));
    QByteArray received;
    // Output is gathered across retries, since the answer may arrive in pieces.
    QTRY_VERIFY((received += socket.readAll()).startsWith("HTTP/1.1 400"));

    // Nothing was taken as a callback.
    QCOMPARE(browse("GET", at(listener, QStringLiteral("/oauth2callback?code=b&state=s1"))).status, 200);
    QCOMPARE(Coroutines::wait(listener.waitForCallback(5s)), QByteArray("code=b&state=s1"));
}

void OAuthTest::listenerDropsIdleConnections_data()
{
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("sends nothing") << QByteArray();
    QTest::newRow("stops half-way through its request") << QByteArray("GET /oauth2callback?code=a&state=s1 HTTP/1.1\r\n");
}

void OAuthTest::listenerDropsIdleConnections()
{
    QFETCH(QByteArray, sent);
    // Connections that stay idle for 200 ms are dropped.
    OAuthRedirectListener listener("s1", 200ms);
    QVERIFY(listener.listen());
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, portOf(listener));
    QVERIFY(idle.waitForConnected(5000));
    idle.write(sent);

    // The listener closes the connection; the test waits up to 30 s for that.
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 30000);
    // The connection is closed without any answer being written.
    QCOMPARE(idle.readAll(), QByteArray());
    // Half a request taken for the whole one would have ended the sign-in.
    QCOMPARE(browse("GET", at(listener, QStringLiteral("/oauth2callback?code=b&state=s1"))).status, 200);
    QCOMPARE(Coroutines::wait(listener.waitForCallback(5s)), QByteArray("code=b&state=s1"));
}

void OAuthTest::listenerAnswersPastHundredsOfIdleConnections()
{
    // Someone else on this computer holds hundreds of connections open and sends nothing on them; they never
    // time out while this test runs. Were the listener to keep its end of each, the process would run out of
    // descriptors.
    constexpr int idleCount = 600;
    // A 10-minute idle timeout, far longer than the test runs, so no connection is dropped for
    // being idle.
    OAuthRedirectListener listener("s1", 10min);
    QVERIFY(listener.listen());
    // Room for what is open now, the 600 client ends below, and 100 spare. If the listener also
    // kept its 600 accepted ends, the process would need about 600 descriptors more than this.
    const DescriptorLimit limit(rlim_t(openDescriptorCount() + idleCount + 100));

    IdleConnections idle(portOf(listener), idleCount);
    QCOMPARE(idle.size(), idleCount);
    // All 600 connections must be accepted before the browser's request goes out; the test waits
    // up to 60 s for that.
    QTRY_COMPARE_WITH_TIMEOUT(idle.established(), idleCount, 60000);

    // The browser still gets its answer, and the sign-in its code.
    const Answer callback = browse("GET", at(listener, QStringLiteral("/oauth2callback?code=b&state=s1")));
    QCOMPARE(callback.status, 200);
    // The callback comes through even with the 600 connections still open.
    QCOMPARE(Coroutines::wait(listener.waitForCallback(5s)), QByteArray("code=b&state=s1"));
}

QTEST_GUILESS_MAIN(OAuthTest)
#include "tst_oauth.moc"
