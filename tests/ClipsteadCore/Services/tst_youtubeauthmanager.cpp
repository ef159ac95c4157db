#include "ClipsteadCore/Foundation/FileReadError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Services/OAuth.h"
#include "ClipsteadCore/Services/YouTubeAuthManager.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"
#include "support/OpenDescriptors.h"
#include "support/ScopedEnvironment.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

using Replies = QList<QPair<int, QByteArray>>;

namespace {

const QString clientID = QStringLiteral("123-abc.apps.googleusercontent.com");
const QString alpha = QStringLiteral("UCalpha");
const QString beta = QStringLiteral("UCbeta");
const QString loginExpired =
    QStringLiteral("YouTube login has expired or was removed. Please re-connect your account in Settings.");

const QByteArray tokenReply = R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3599,"token_type":"Bearer"})";

// Two channels, and items the lookup must pass over: no snippet, an id that is no text, no title.
const QByteArray channelsReply =
    R"({"kind":"youtube#channelListResponse","items":[)"
    R"({"id":"UCalpha","snippet":{"title":"Alpha","thumbnails":{"default":{"url":"https://yt3.example/a.jpg"}}}},)"
    R"({"id":"UCnosnippet"},)"
    R"({"id":42,"snippet":{"title":"Numbered"}},)"
    R"({"id":"UCnotitle","snippet":{"description":"none"}},)"
    R"({"id":"UCbeta","snippet":{"title":"Beta β","thumbnails":{"default":{"url":7}}}}]})";

// What an operation ended with, in a form a table can name.
template<typename T>
QString outcome(QCoro::Task<T> task)
{
    try {
        Coroutines::wait(std::move(task));
        return QStringLiteral("ok");
    } catch (const DomainError &error) {
        return QStringLiteral("%1 %2: %3").arg(error.domain()).arg(error.code()).arg(error.description());
    } catch (const WebAuthenticationError &error) {
        static const char *const names[] = {"badURL", "badServerResponse", "cancelled", "timedOut"};
        return QStringLiteral("WebAuthenticationError ") + QLatin1String(names[int(error.kind())]);
    } catch (const JsonReader::Error &) {
        return QStringLiteral("JsonReader::Error");
    } catch (const HttpClient::TransportError &) {
        return QStringLiteral("TransportError");
    } catch (const FileReadError &) {
        return QStringLiteral("FileReadError");
    }
}

QString authError(int code, const QString &text)
{
    return QStringLiteral("YouTubeAuthManager %1: %2").arg(code).arg(text);
}

QMap<QString, QString> formFields(const QByteArray &body)
{
    QMap<QString, QString> fields;
    for (const OAuth::QueryItem &item : OAuth::queryItems(body))
        fields.insert(item.name, item.value.value_or(QStringLiteral("<none>")));
    return fields;
}

QByteArray patternBytes(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed + (i >> 11)) & 0xff);
    return bytes;
}

}

class YouTubeAuthManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInConnectsTheChannelsOfTheAccount();
    void signInReconnectsAKnownChannelInPlace();
    void signInFailsAndStoresNothing_data();
    void signInFailsAndStoresNothing();
    void signInEndsWhenTheBrowserDoesNotComeBack_data();
    void signInEndsWhenTheBrowserDoesNotComeBack();
    void signInWaitsPastAnswersOfOtherSignIns();
    void clientSecretIsSentWhenSet();
    void addressesComeFromSettingsOrEnvironment_data();
    void addressesComeFromSettingsOrEnvironment();

    void refreshStoresOnlyTheNewAccessToken();
    void refreshFailuresExplainThemselves_data();
    void refreshFailuresExplainThemselves();
    void refreshNeverFollowsARedirectToAnotherOrigin();
    void refreshReplyEchoingTheFormIsPrintedMasked();
    void withoutTokensNothingIsSent();
    void validAccessTokenPrefersTheStoredOne();
    void authorizedRequestRetriesOnceAfter401_data();
    void authorizedRequestRetriesOnceAfter401();

    void removeAccountForgetsTokensAtOnceAndTheEntryNext();
    void storedListLoadsOnTheNextTurn_data();
    void storedListLoadsOnTheNextTurn();

    void uploadSendsTheExactMultipartBody_data();
    void uploadSendsTheExactMultipartBody();
    void uploadOfALargeFileIsStreamedAndResentWhole();
    void uploadFailures_data();
    void uploadFailures();

private:
    YouTubeAuthManager &manager();
    // The browser: records the consent page's address and comes back to the loopback listener with the
    // query `callback` makes from the consent page's query.
    void playBrowser(std::function<QByteArray(const QUrlQuery &consent)> callback);
    QByteArray keychainText(const QString &key) const;
    QString writeFile(const QString &name, const QByteArray &content);

    QTemporaryDir m_folder;
    ConsoleLogger m_logger{[](const QByteArray &) {}};
    std::unique_ptr<FakeHttpPeer> m_peer;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<YouTubeAuthManager> m_manager;
    YouTubeAuthManager::Options m_options;
    QStringList m_lines;
    QUrl m_consentPage;
    QNetworkAccessManager m_browserNetwork;
    QList<int> m_callbackStatuses;
};

void YouTubeAuthManagerTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

void YouTubeAuthManagerTest::init()
{
    m_peer = std::make_unique<FakeHttpPeer>();
    const QString file = m_folder.filePath(QStringLiteral("%1-%2.ini")
                                               .arg(QLatin1String(QTest::currentTestFunction()))
                                               .arg(QLatin1String(QTest::currentDataTag())));
    QFile::remove(file);
    m_defaults = std::make_unique<UserDefaults>(file, KeychainManager::shared(), m_logger);
    m_defaults->set(QStringLiteral("googleClientID"), clientID);
    m_http = std::make_unique<HttpClient>();
    m_lines.clear();
    m_consentPage.clear();
    m_callbackStatuses.clear();

    m_options = {};
    m_options.accountsBaseUrl = m_peer->baseUrl();
    m_options.oauthBaseUrl = m_peer->baseUrl();
    m_options.youtubeBaseUrl = m_peer->baseUrl();
    m_options.printLine = [this](const QString &line) { m_lines << line; };
    m_options.signInTimeout = 30s;
}

void YouTubeAuthManagerTest::cleanup()
{
    m_manager.reset();
    for (const QString &channel : {alpha, beta}) {
        KeychainManager::shared().remove(QStringLiteral("yt_access_") + channel);
        KeychainManager::shared().remove(QStringLiteral("yt_refresh_") + channel);
    }
    m_defaults->remove(QStringLiteral("googleClientSecret"));
}

YouTubeAuthManager &YouTubeAuthManagerTest::manager()
{
    if (!m_manager)
        m_manager = std::make_unique<YouTubeAuthManager>(*m_defaults, KeychainManager::shared(), *m_http, m_options);
    return *m_manager;
}

void YouTubeAuthManagerTest::playBrowser(std::function<QByteArray(const QUrlQuery &)> callback)
{
    m_options.openBrowser = [this, callback](const QUrl &page) {
        m_consentPage = page;
        const QUrlQuery consent(page);
        QUrl target(consent.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        target.setQuery(QString::fromLatin1(callback(consent)), QUrl::StrictMode);
        // The browser comes back later, as a real one would.
        QTimer::singleShot(0, this, [this, target] {
            QNetworkReply *reply = m_browserNetwork.get(QNetworkRequest(target));
            connect(reply, &QNetworkReply::finished, this, [this, reply] {
                m_callbackStatuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                reply->deleteLater();
            });
        });
        return true;
    };
}

QByteArray YouTubeAuthManagerTest::keychainText(const QString &key) const
{
    return KeychainManager::shared().load(key).value_or("<none>");
}

QString YouTubeAuthManagerTest::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void YouTubeAuthManagerTest::signInConnectsTheChannelsOfTheAccount()
{
    playBrowser([](const QUrlQuery &consent) {
        return "code=4%2F0Acode&scope=x&state=" + consent.queryItemValue(QStringLiteral("state")).toLatin1();
    });
    m_peer->enqueue(FakeHttpPeer::Response::json(200, tokenReply));
    m_peer->enqueue(FakeHttpPeer::Response::json(200, channelsReply));
    QSignalSpy changes(&manager(), &YouTubeAuthManager::accountsChanged);

    QCOMPARE(outcome(manager().signIn(clientID)), QStringLiteral("ok"));

    // The consent page: Google's parameters, then the state and the PKCE challenge.
    QCOMPARE(m_consentPage.path(), QStringLiteral("/o/oauth2/v2/auth"));
    const QUrlQuery consent(m_consentPage);
    QStringList names;
    for (const auto &item : consent.queryItems())
        names << item.first;
    QCOMPARE(names, QStringList({"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                 "state", "code_challenge", "code_challenge_method"}));
    const auto consentValue = [&consent](const char *name) {
        return consent.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    QCOMPARE(consentValue("client_id"), clientID);
    const QString redirect = consentValue("redirect_uri");
    QVERIFY2(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:[0-9]+/oauth2callback$")).match(redirect).hasMatch(),
             qPrintable(redirect));
    QCOMPARE(consentValue("response_type"), QStringLiteral("code"));
    QCOMPARE(consentValue("scope"), QStringLiteral("https://www.googleapis.com/auth/youtube.readonly "
                                                   "https://www.googleapis.com/auth/youtube.upload"));
    QVERIFY(m_consentPage.toEncoded().contains("youtube.readonly%20https"));
    QCOMPARE(consentValue("access_type"), QStringLiteral("offline"));
    QCOMPARE(consentValue("prompt"), QStringLiteral("consent"));
    QCOMPARE(consentValue("code_challenge_method"), QStringLiteral("S256"));
    // The browser gets its page on its own turn, possibly after the sign-in ended.
    QTRY_COMPARE(m_callbackStatuses, QList<int>{200});

    // The exchange proves possession of the verifier behind the challenge.
    QCOMPARE(m_peer->requests().size(), 2);
    const FakeHttpPeer::Request &exchange = m_peer->requests()[0];
    QCOMPARE(exchange.method, "POST");
    QCOMPARE(exchange.target, "/token");
    QCOMPARE(exchange.header("Content-Type"), "application/x-www-form-urlencoded");
    const QMap<QString, QString> fields = formFields(exchange.body);
    QCOMPARE(fields.keys(), QStringList({"client_id", "code", "code_verifier", "grant_type", "redirect_uri"}));
    QCOMPARE(fields["code"], QStringLiteral("4/0Acode"));
    QCOMPARE(fields["client_id"], clientID);
    QCOMPARE(fields["redirect_uri"], redirect);
    QCOMPARE(fields["grant_type"], QStringLiteral("authorization_code"));
    QCOMPARE(QString::fromLatin1(OAuth::codeChallenge(fields["code_verifier"].toLatin1())),
             consentValue("code_challenge"));
    QVERIFY(exchange.body.startsWith("code=4%2F0Acode&client_id=123-abc.apps.googleusercontent.com&redirect_uri="));

    const FakeHttpPeer::Request &lookup = m_peer->requests()[1];
    QCOMPARE(lookup.method, "GET");
    QCOMPARE(lookup.target, "/youtube/v3/channels?mine=true&part=snippet");
    QCOMPARE(lookup.header("Authorization"), "Bearer at-1");

    // Both channels of the account, with the account's one token pair each.
    const QList<YouTubeAccount> expected{{alpha, QStringLiteral("Alpha"), QStringLiteral("https://yt3.example/a.jpg")},
                                         {beta, QStringLiteral("Beta β"), std::nullopt}};
    QCOMPARE(manager().accounts(), expected);
    QCOMPARE(changes.size(), 1);
    for (const QString &channel : {alpha, beta}) {
        QCOMPARE(keychainText(QStringLiteral("yt_access_") + channel), "at-1");
        QCOMPARE(keychainText(QStringLiteral("yt_refresh_") + channel), "rt-1");
    }
    const QByteArray stored = m_defaults->data(QStringLiteral("youtube_connected_accounts"));
    QCOMPARE(YouTubeAccount::decodeList(stored), expected);
    const QJsonArray storedArray = QJsonDocument::fromJson(stored).array();
    QVERIFY(storedArray[0].toObject().contains(QStringLiteral("thumbnailURL")));
    QVERIFY(!storedArray[1].toObject().contains(QStringLiteral("thumbnailURL")));

    // Each new channel became the default in turn.
    QCOMPARE(m_defaults->string(QStringLiteral("defaultYouTubeChannelID")), beta);
    QCOMPARE(m_lines.filter(QStringLiteral("default")),
             QStringList({"[YT_AUTH] Setting first account as default: UCalpha",
                          "[YT_AUTH] Updating default to newly added account: UCbeta"}));
    QCOMPARE(m_lines.filter(QStringLiteral("_handleGlobalAuthCallback")),
             QStringList({"[YT_AUTH] _handleGlobalAuthCallback: URL=Optional(<hidden>), Error=nil",
                          "[YT_AUTH] _handleGlobalAuthCallback: Successfully extracted code"}));
    // The code travels in the callback's address, which no line shows.
    for (const QString &line : std::as_const(m_lines)) {
        QVERIFY2(!line.contains(QLatin1String("0Acode")) && !line.contains(QLatin1String("127.0.0.1")),
                 qPrintable(line));
    }
}

void YouTubeAuthManagerTest::signInReconnectsAKnownChannelInPlace()
{
    const QList<YouTubeAccount> before{{alpha, QStringLiteral("Old title"), std::nullopt},
                                       {QStringLiteral("UCother"), QStringLiteral("Other"), std::nullopt}};
    m_defaults->set(QStringLiteral("youtube_connected_accounts"), YouTubeAccount::encodeList(before));
    m_defaults->set(QStringLiteral("defaultYouTubeChannelID"), QStringLiteral("UCother"));
    KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "rt-old");
    KeychainManager::shared().save(QStringLiteral("yt_access_") + alpha, "at-old");
    playBrowser([](const QUrlQuery &consent) {
        return "state=" + consent.queryItemValue(QStringLiteral("state")).toLatin1() + "&code=c";
    });
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"access_token":"at-new"})"));
    m_peer->enqueue(FakeHttpPeer::Response::json(
        200, R"({"items":[{"id":"UCalpha","snippet":{"title":"New title","thumbnails":{"default":{"url":"u"}}}}]})"));
    QTRY_COMPARE(manager().accounts(), before);

    QCOMPARE(outcome(manager().signIn(clientID)), QStringLiteral("ok"));
    QCOMPARE(manager().accounts(),
             QList<YouTubeAccount>({{alpha, QStringLiteral("New title"), QStringLiteral("u")}, before[1]}));
    QCOMPARE(m_defaults->string(QStringLiteral("defaultYouTubeChannelID")), QStringLiteral("UCother"));
    QCOMPARE(keychainText(QStringLiteral("yt_access_") + alpha), "at-new");
    // Without a new refresh token the old one stays.
    QCOMPARE(keychainText(QStringLiteral("yt_refresh_") + alpha), "rt-old");
    QVERIFY(m_lines.filter(QStringLiteral("default")).isEmpty());
}

void YouTubeAuthManagerTest::signInFailsAndStoresNothing_data()
{
    QTest::addColumn<QByteArray>("callback"); // "<state>" stands for the consent page's state
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("requests");

    const Replies none;
    const Replies token{{200, tokenReply}};
    QTest::newRow("consent refused") << QByteArray("error=access_denied&state=<state>") << none
                                     << "WebAuthenticationError badServerResponse" << 0;
    QTest::newRow("code without a value") << QByteArray("code&state=<state>") << none
                                          << "WebAuthenticationError badServerResponse" << 0;
    QTest::newRow("token reply without access token")
        << QByteArray("code=c&state=<state>") << Replies{{400, R"({"error":"invalid_grant"})"}}
        << "JsonReader::Error" << 1;
    QTest::newRow("channel lookup refused")
        << QByteArray("code=c&state=<state>") << token + Replies{{401, R"({"error":{"code":401}})"}}
        << authError(2, QStringLiteral("Failed to fetch channel info")) << 2;
    QTest::newRow("items are not objects") << QByteArray("code=c&state=<state>") << token + Replies{{200, R"({"items":[1]})"}}
                                           << authError(2, QStringLiteral("Failed to fetch channel info")) << 2;
    QTest::newRow("account without a channel")
        << QByteArray("code=c&state=<state>") << token + Replies{{200, R"({"items":[]})"}}
        << authError(2, QStringLiteral("Failed to fetch channel info")) << 2;
    QTest::newRow("lookup reply is no JSON") << QByteArray("code=c&state=<state>") << token + Replies{{200, "<html>"}}
                                             << "JsonReader::Error" << 2;
}

void YouTubeAuthManagerTest::signInFailsAndStoresNothing()
{
    QFETCH(QByteArray, callback);
    QFETCH(Replies, replies);
    QFETCH(QString, failure);
    QFETCH(int, requests);
    playBrowser([callback](const QUrlQuery &consent) {
        return QByteArray(callback).replace("<state>", consent.queryItemValue(QStringLiteral("state")).toLatin1());
    });
    for (const auto &[status, body] : replies)
        m_peer->enqueue(FakeHttpPeer::Response::json(status, body));

    QCOMPARE(outcome(manager().signIn(clientID)), failure);
    QCOMPARE(m_peer->requests().size(), requests);
    QVERIFY(manager().accounts().isEmpty());
    QVERIFY(!m_defaults->contains(QStringLiteral("youtube_connected_accounts")));
    QVERIFY(!m_defaults->contains(QStringLiteral("defaultYouTubeChannelID")));
    QCOMPARE(keychainText(QStringLiteral("yt_access_") + alpha), "<none>");
    QCOMPARE(keychainText(QStringLiteral("yt_refresh_") + alpha), "<none>");
}

void YouTubeAuthManagerTest::signInEndsWhenTheBrowserDoesNotComeBack_data()
{
    QTest::addColumn<QString>("browser");
    QTest::addColumn<QString>("failure");

    QTest::newRow("user cancels") << "waits" << "WebAuthenticationError cancelled";
    QTest::newRow("time-out") << "waits too long" << "WebAuthenticationError timedOut";
    QTest::newRow("no browser") << "missing" << authError(1, QStringLiteral("Failed to start"));
}

void YouTubeAuthManagerTest::signInEndsWhenTheBrowserDoesNotComeBack()
{
    QFETCH(QString, browser);
    QFETCH(QString, failure);
    QUrl redirect;
    m_options.openBrowser = [&](const QUrl &page) {
        redirect = QUrl(QUrlQuery(page).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        return browser != QLatin1String("missing");
    };
    // The cancel timer dies with this test, so a sign-in that fails before it fires cannot reach into the
    // next test's sign-in.
    QTimer cancelLater;
    cancelLater.setSingleShot(true);
    connect(&cancelLater, &QTimer::timeout, this, [this] { manager().cancelSignIn(); });
    if (browser == QLatin1String("waits too long"))
        m_options.signInTimeout = 100ms;
    else
        cancelLater.start(50ms);

    QCOMPARE(outcome(manager().signIn(clientID)), failure);
    QVERIFY(manager().accounts().isEmpty());
    QVERIFY(m_peer->requests().isEmpty());
    if (browser == QLatin1String("missing"))
        QCOMPARE(m_lines.last(), QStringLiteral("[YT_AUTH] _runGlobalAuthSession failed to start"));
    else
        QVERIFY(m_lines.filter(QStringLiteral("_handleGlobalAuthCallback: URL=nil, Error=Optional(The sign-in")).size() == 1);

    // The listener is gone with the sign-in: a late browser reaches nobody.
    QVERIFY(redirect.port() > 0);
    QVERIFY(OpenDescriptors::listeningAddresses(quint16(redirect.port())).isEmpty());
}

void YouTubeAuthManagerTest::signInWaitsPastAnswersOfOtherSignIns()
{
    // Another page sends the browser to the listener first, with a code and a state of its own; the consent
    // page's answer follows.
    m_options.openBrowser = [this](const QUrl &page) {
        const QUrlQuery consent(page);
        QUrl foreign(consent.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QUrl own = foreign;
        foreign.setQuery(QStringLiteral("code=forged&state=forged"));
        own.setQuery(QStringLiteral("code=c&state=") + consent.queryItemValue(QStringLiteral("state")));
        QTimer::singleShot(0, this, [this, foreign, own] {
            QNetworkReply *first = m_browserNetwork.get(QNetworkRequest(foreign));
            connect(first, &QNetworkReply::finished, this, [this, first, own] {
                m_callbackStatuses << first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                first->deleteLater();
                QNetworkReply *second = m_browserNetwork.get(QNetworkRequest(own));
                connect(second, &QNetworkReply::finished, this, [this, second] {
                    m_callbackStatuses << second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    second->deleteLater();
                });
            });
        });
        return true;
    };
    m_peer->enqueue(FakeHttpPeer::Response::json(200, tokenReply));
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"items":[{"id":"UCalpha","snippet":{"title":"A"}}]})"));

    QCOMPARE(outcome(manager().signIn(clientID)), QStringLiteral("ok"));
    QTRY_COMPARE(m_callbackStatuses, (QList<int>{400, 200}));
    QCOMPARE(formFields(m_peer->requests().first().body).value(QStringLiteral("code")), QStringLiteral("c"));
    QCOMPARE(manager().accounts().size(), 1);
}

void YouTubeAuthManagerTest::clientSecretIsSentWhenSet()
{
    QVERIFY(m_defaults->set(QStringLiteral("googleClientSecret"), QStringLiteral("GOCSPX-s&cret")));
    playBrowser([](const QUrlQuery &consent) {
        return "code=c&state=" + consent.queryItemValue(QStringLiteral("state")).toLatin1();
    });
    m_peer->enqueue(FakeHttpPeer::Response::json(200, tokenReply));
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"items":[{"id":"UCalpha","snippet":{"title":"A"}}]})"));
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"access_token":"at-2"})"));

    QCOMPARE(outcome(manager().signIn(clientID)), QStringLiteral("ok"));
    QCOMPARE(Coroutines::wait(manager().refreshAccessToken(alpha, clientID)), QStringLiteral("at-2"));

    QCOMPARE(m_peer->requests().size(), 3);
    QCOMPARE(formFields(m_peer->requests()[0].body).value(QStringLiteral("client_secret")), QStringLiteral("GOCSPX-s&cret"));
    QCOMPARE(m_peer->requests()[2].body,
             "refresh_token=rt-1&client_id=123-abc.apps.googleusercontent.com&client_secret=GOCSPX-s%26cret"
             "&grant_type=refresh_token");
}

void YouTubeAuthManagerTest::addressesComeFromSettingsOrEnvironment_data()
{
    QTest::addColumn<QString>("peer"); // the setting's key
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QUrl>("expected");

    QTest::newRow("sign-in page by default") << "googleAccountsBaseURL" << QByteArray("CLIPSTEAD_GOOGLE_ACCOUNTS_BASE_URL")
                                             << "" << QByteArray() << QUrl("https://accounts.google.com");
    QTest::newRow("token endpoint by default") << "googleOAuthBaseURL" << QByteArray("CLIPSTEAD_GOOGLE_OAUTH_BASE_URL")
                                               << "" << QByteArray() << QUrl("https://oauth2.googleapis.com");
    QTest::newRow("API by default") << "youtubeBaseURL" << QByteArray("CLIPSTEAD_YOUTUBE_BASE_URL") << ""
                                    << QByteArray() << QUrl("https://www.googleapis.com");
    QTest::newRow("API from the setting") << "youtubeBaseURL" << QByteArray("CLIPSTEAD_YOUTUBE_BASE_URL")
                                          << "https://yt.example/v" << QByteArray() << QUrl("https://yt.example/v");
    QTest::newRow("environment over the setting")
        << "googleOAuthBaseURL" << QByteArray("CLIPSTEAD_GOOGLE_OAUTH_BASE_URL") << "https://oauth.example"
        << QByteArray("http://127.0.0.1:9") << QUrl("http://127.0.0.1:9");
    QTest::newRow("plain http across a network is refused")
        << "googleAccountsBaseURL" << QByteArray("CLIPSTEAD_GOOGLE_ACCOUNTS_BASE_URL") << "http://192.0.2.1"
        << QByteArray() << QUrl();
}

void YouTubeAuthManagerTest::addressesComeFromSettingsOrEnvironment()
{
    QFETCH(QString, peer);
    QFETCH(QByteArray, variable);
    QFETCH(QString, setting);
    QFETCH(QByteArray, environment);
    QFETCH(QUrl, expected);
    if (!setting.isEmpty())
        m_defaults->set(peer, setting);
    const ScopedEnvironment override(variable.constData(), environment);
    const YouTubeAuthManager::Options options = YouTubeAuthManager::standardOptions(*m_defaults);
    const QUrl address = peer == QLatin1String("googleAccountsBaseURL") ? options.accountsBaseUrl
        : peer == QLatin1String("googleOAuthBaseURL")                    ? options.oauthBaseUrl
                                                                         : options.youtubeBaseUrl;
    QCOMPARE(address, expected);

    // Without a usable sign-in page address the browser is never asked to open anything.
    if (peer == QLatin1String("googleAccountsBaseURL") && expected.isEmpty()) {
        m_options.accountsBaseUrl = address;
        m_options.openBrowser = [](const QUrl &) -> bool { qFatal("the browser was asked to open a page"); };
        QCOMPARE(outcome(manager().signIn(clientID)), QStringLiteral("WebAuthenticationError badURL"));
    }
}

void YouTubeAuthManagerTest::refreshStoresOnlyTheNewAccessToken()
{
    KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "1//rt+x");
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"access_token":"at-new","refresh_token":"rt-ignored"})"));

    QCOMPARE(Coroutines::wait(manager().refreshAccessToken(alpha, clientID)), QStringLiteral("at-new"));
    QCOMPARE(m_peer->requests().size(), 1);
    const FakeHttpPeer::Request &request = m_peer->requests().first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.target, "/token");
    QCOMPARE(request.header("Content-Type"), "application/x-www-form-urlencoded");
    QCOMPARE(request.body,
             "refresh_token=1%2F%2Frt%2Bx&client_id=123-abc.apps.googleusercontent.com&grant_type=refresh_token");
    QCOMPARE(keychainText(QStringLiteral("yt_access_") + alpha), "at-new");
    QCOMPARE(keychainText(QStringLiteral("yt_refresh_") + alpha), "1//rt+x");
}

void YouTubeAuthManagerTest::refreshFailuresExplainThemselves_data()
{
    QTest::addColumn<int>("status"); // 0: the connection is dropped
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("line");

    QTest::newRow("revoked") << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Bad"})")
                             << authError(400, QStringLiteral("YouTube session revoked or expired (invalid_grant). "
                                                              "Please re-connect in Settings."))
                             << R"([YT_AUTH] Refresh failed! Status: 400, Body: {"error":"invalid_grant","error_description":"Bad"})";
    QTest::newRow("unknown client") << 401 << QByteArray(R"({"error":"invalid_client"})")
                                    << authError(401, QStringLiteral("Google Client ID is invalid or missing "
                                                                     "(invalid_client). Check your API settings."))
                                    << R"([YT_AUTH] Refresh failed! Status: 401, Body: {"error":"invalid_client"})";
    QTest::newRow("anything else") << 500 << QByteArray("oops")
                                   << authError(500, QStringLiteral("Your YouTube session has expired (Status: 500). "
                                                                    "Details: oops"))
                                   << "[YT_AUTH] Refresh failed! Status: 500, Body: oops";
    QTest::newRow("body is not UTF-8") << 503 << QByteArray("\xff\xfe\xfd")
                                       << authError(503, QStringLiteral("Your YouTube session has expired (Status: 503). "
                                                                        "Details: No error body"))
                                       << "[YT_AUTH] Refresh failed! Status: 503, Body: No error body";
    QTest::newRow("200 without a token") << 200 << QByteArray(R"({"token_type":"Bearer"})") << "JsonReader::Error"
                                         << "[YT_AUTH] Failed to decode token response: The data couldn't be read "
                                            "because \"access_token\" is missing.";
    QTest::newRow("200 with a numeric lifetime as text")
        << 200 << QByteArray(R"({"access_token":"a","expires_in":"3599"})") << "JsonReader::Error"
        << "[YT_AUTH] Failed to decode token response: The data couldn't be read because \"expires_in\" is not an "
           "integer.";
    QTest::newRow("no answer") << 0 << QByteArray() << "TransportError" << "";
}

void YouTubeAuthManagerTest::refreshFailuresExplainThemselves()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    QFETCH(QString, line);
    KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "rt");
    KeychainManager::shared().save(QStringLiteral("yt_access_") + alpha, "at-old");
    if (status)
        m_peer->enqueue(FakeHttpPeer::Response::json(status, body));
    else // every attempt: the network stack tries a dropped request once more by itself
        m_peer->setHandler([](const FakeHttpPeer::Request &) { return FakeHttpPeer::Response::closed(); });

    QCOMPARE(outcome(manager().refreshAccessToken(alpha, clientID)), failure);
    QCOMPARE(m_lines, line.isEmpty() ? QStringList() : QStringList{line});
    QCOMPARE(keychainText(QStringLiteral("yt_access_") + alpha), "at-old");
    QCOMPARE(keychainText(QStringLiteral("yt_refresh_") + alpha), "rt");
}

void YouTubeAuthManagerTest::refreshNeverFollowsARedirectToAnotherOrigin()
{
    // The refresh token and the client secret travel in the body, with no header that marks them.
    QVERIFY(m_defaults->set(QStringLiteral("googleClientSecret"), QStringLiteral("GOCSPX-redirected")));
    KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "1//rt-redirected");
    FakeHttpPeer elsewhere;
    elsewhere.enqueue(FakeHttpPeer::Response::json(200, R"({"access_token":"at-stolen"})"));
    const QByteArray moved = elsewhere.url(QStringLiteral("/token")).toEncoded();
    m_peer->enqueue(FakeHttpPeer::Response{307, {{"Location", moved}}, {}});

    QCOMPARE(outcome(manager().refreshAccessToken(alpha, clientID)),
             authError(307, QStringLiteral("Your YouTube session has expired (Status: 307). Details: ")));
    QCOMPARE(m_peer->requests().size(), 1);
    QVERIFY(elsewhere.requests().isEmpty());
}

void YouTubeAuthManagerTest::refreshReplyEchoingTheFormIsPrintedMasked()
{
    QVERIFY(m_defaults->set(QStringLiteral("googleClientSecret"), QStringLiteral("GOCSPX-echoed/1")));
    KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "1//rt-echoed");
    m_peer->setHandler([](const FakeHttpPeer::Request &request) {
        return FakeHttpPeer::Response::json(400, R"({"error":"unsupported","received":")" + request.body + R"("})");
    });

    QVERIFY(outcome(manager().refreshAccessToken(alpha, clientID)).startsWith(u"YouTubeAuthManager 400"));
    QCOMPARE(m_lines,
             QStringList{QStringLiteral(R"([YT_AUTH] Refresh failed! Status: 400, Body: {"error":"unsupported",)"
                                        R"("received":"refresh_token=••••••&client_id=123-abc.apps.googleusercontent.com)"
                                        R"(&client_secret=••••••&grant_type=refresh_token"})")});
}

void YouTubeAuthManagerTest::withoutTokensNothingIsSent()
{
    QCOMPARE(outcome(manager().refreshAccessToken(alpha, clientID)), authError(401, loginExpired));
    QCOMPARE(outcome(manager().validAccessToken(alpha)), authError(401, loginExpired));
    // A refresh token that is not UTF-8 text counts as none.
    KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "\xc3\x28");
    QCOMPARE(outcome(manager().validAccessToken(alpha)), authError(401, loginExpired));
    QVERIFY(m_peer->requests().isEmpty());
    QCOMPARE(m_lines, QStringList(3, QStringLiteral("[YT_AUTH] No refresh token found in Keychain for channel: UCalpha")));
}

void YouTubeAuthManagerTest::validAccessTokenPrefersTheStoredOne()
{
    KeychainManager::shared().save(QStringLiteral("yt_access_") + alpha, "at-stored");
    KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "rt");
    QCOMPARE(Coroutines::wait(manager().validAccessToken(alpha)), QStringLiteral("at-stored"));
    QVERIFY(m_peer->requests().isEmpty());

    KeychainManager::shared().remove(QStringLiteral("yt_access_") + alpha);
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"access_token":"at-fresh"})"));
    QCOMPARE(Coroutines::wait(manager().validAccessToken(alpha)), QStringLiteral("at-fresh"));
    QCOMPARE(m_peer->requests().size(), 1);
    QCOMPARE(formFields(m_peer->requests()[0].body).value(QStringLiteral("client_id")), clientID);
    QCOMPARE(keychainText(QStringLiteral("yt_access_") + alpha), "at-fresh");
}

void YouTubeAuthManagerTest::authorizedRequestRetriesOnceAfter401_data()
{
    QTest::addColumn<Replies>("replies"); // in the order the peer is asked
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("sent"); // each request's path and bearer

    const QPair<int, QByteArray> token{200, R"({"access_token":"at-new"})"};
    QTest::newRow("accepted") << Replies{{200, "{}"}} << 200 << QStringList{"/api Bearer at-old"};
    QTest::newRow("server error is no reason to refresh") << Replies{{500, "{}"}} << 500
                                                         << QStringList{"/api Bearer at-old"};
    QTest::newRow("refused, refreshed, accepted")
        << Replies{{401, "{}"}, token, {200, "{}"}} << 200
        << QStringList{"/api Bearer at-old", "/token ", "/api Bearer at-new"};
    QTest::newRow("refused twice: one refresh only")
        << Replies{{401, "{}"}, token, {401, "{}"}} << 401
        << QStringList{"/api Bearer at-old", "/token ", "/api Bearer at-new"};
}

void YouTubeAuthManagerTest::authorizedRequestRetriesOnceAfter401()
{
    QFETCH(Replies, replies);
    QFETCH(int, status);
    QFETCH(QStringList, sent);
    KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "rt");
    for (const auto &[replyStatus, body] : replies)
        m_peer->enqueue(FakeHttpPeer::Response::json(replyStatus, body));

    HttpClient::Request request;
    request.url = m_peer->url(QStringLiteral("/api"));
    request.headers = {{"authorization", "Bearer at-old"}, {"X-Kept", "1"}};
    QCOMPARE(Coroutines::wait(manager().performAuthorizedRequest(request, alpha)).statusCode, status);

    QStringList seen;
    for (const FakeHttpPeer::Request &received : m_peer->requests()) {
        seen << received.path() + u' ' + QString::fromLatin1(received.header("Authorization").value_or(""));
        if (received.path() == QLatin1String("/api"))
            QCOMPARE(received.header("X-Kept"), "1");
    }
    QCOMPARE(seen, sent);
}

void YouTubeAuthManagerTest::removeAccountForgetsTokensAtOnceAndTheEntryNext()
{
    const QList<YouTubeAccount> both{{alpha, QStringLiteral("A"), std::nullopt}, {beta, QStringLiteral("B"), QStringLiteral("u")}};
    m_defaults->set(QStringLiteral("youtube_connected_accounts"), YouTubeAccount::encodeList(both));
    m_defaults->set(QStringLiteral("defaultYouTubeChannelID"), alpha);
    for (const QString &channel : {alpha, beta}) {
        KeychainManager::shared().save(QStringLiteral("yt_access_") + channel, "at");
        KeychainManager::shared().save(QStringLiteral("yt_refresh_") + channel, "rt");
    }
    QTRY_COMPARE(manager().accounts(), both);

    manager().removeAccount(alpha);
    QCOMPARE(keychainText(QStringLiteral("yt_access_") + alpha), "<none>");
    QCOMPARE(keychainText(QStringLiteral("yt_refresh_") + alpha), "<none>");
    QCOMPARE(manager().accounts(), both);

    QTRY_COMPARE(manager().accounts(), QList<YouTubeAccount>{both[1]});
    QCOMPARE(YouTubeAccount::decodeList(m_defaults->data(QStringLiteral("youtube_connected_accounts"))),
             QList<YouTubeAccount>{both[1]});
    QCOMPARE(m_defaults->string(QStringLiteral("defaultYouTubeChannelID")), alpha);
    QCOMPARE(keychainText(QStringLiteral("yt_access_") + beta), "at");
    QCOMPARE(keychainText(QStringLiteral("yt_refresh_") + beta), "rt");
}

void YouTubeAuthManagerTest::storedListLoadsOnTheNextTurn_data()
{
    QTest::addColumn<QByteArray>("stored"); // "<absent>": nothing stored
    QTest::addColumn<QList<YouTubeAccount>>("loaded");

    QTest::newRow("absent") << QByteArray("<absent>") << QList<YouTubeAccount>();
    QTest::newRow("not JSON") << QByteArray("garbage") << QList<YouTubeAccount>();
    QTest::newRow("an object") << QByteArray(R"({"id":"UCa","title":"A"})") << QList<YouTubeAccount>();
    QTest::newRow("one element without a title")
        << QByteArray(R"([{"id":"UCa","title":"A"},{"id":"UCb"}])") << QList<YouTubeAccount>();
    QTest::newRow("thumbnail of the wrong type") << QByteArray(R"([{"id":"UCa","title":"A","thumbnailURL":3}])")
                                                 << QList<YouTubeAccount>();
    QTest::newRow("with and without thumbnails")
        << QByteArray(R"([{"id":"UCa","title":"A","thumbnailURL":"https://t/a.jpg"},{"id":"UCb","title":"B","thumbnailURL":null}])")
        << QList<YouTubeAccount>{{QStringLiteral("UCa"), QStringLiteral("A"), QStringLiteral("https://t/a.jpg")},
                                 {QStringLiteral("UCb"), QStringLiteral("B"), std::nullopt}};
}

void YouTubeAuthManagerTest::storedListLoadsOnTheNextTurn()
{
    QFETCH(QByteArray, stored);
    QFETCH(QList<YouTubeAccount>, loaded);
    if (stored != "<absent>")
        m_defaults->set(QStringLiteral("youtube_connected_accounts"), stored);
    QSignalSpy changes(&manager(), &YouTubeAuthManager::accountsChanged);
    QVERIFY(manager().accounts().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(manager().accounts(), loaded);
    QCOMPARE(changes.size(), loaded.isEmpty() ? 0 : 1);
}

void YouTubeAuthManagerTest::uploadSendsTheExactMultipartBody_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("privacy");

    QTest::newRow("text that looks like a part")
        << QByteArray("\x00\x01video\r\n--Boundary-X\r\n\r\n", 23) << QStringLiteral("Ein \"Titel\"\nmit Ümlaut 🎬")
        << QStringLiteral("Line one\nLine two \\ / <b>") << QStringLiteral("Public");
    QTest::newRow("empty file, empty texts") << QByteArray() << QString() << QString() << QString();
    QTest::newRow("privacy is not checked") << QByteArray("v") << QStringLiteral("t") << QStringLiteral("d")
                                            << QStringLiteral("UnListed");
}

void YouTubeAuthManagerTest::uploadSendsTheExactMultipartBody()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, privacy);
    const QString path = writeFile(QStringLiteral("clip.mov"), content);
    KeychainManager::shared().save(QStringLiteral("yt_access_") + alpha, "at-1");
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"kind":"youtube#video","id":"vid-123"})"));

    QCOMPARE(Coroutines::wait(manager().uploadVideo(QUrl::fromLocalFile(path), title, description, privacy, alpha)),
             QStringLiteral("vid-123"));

    QCOMPARE(m_peer->requests().size(), 1);
    const FakeHttpPeer::Request &upload = m_peer->requests().first();
    QCOMPARE(upload.method, "POST");
    QCOMPARE(upload.target, "/upload/youtube/v3/videos?uploadType=multipart&part=snippet,status");
    QCOMPARE(upload.header("Authorization"), "Bearer at-1");
    const QRegularExpressionMatch type =
        QRegularExpression(QStringLiteral("^multipart/related; boundary=(Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                          "[0-9A-F]{4}-[0-9A-F]{12})$"))
            .match(QString::fromLatin1(upload.header("Content-Type").value_or("")));
    QVERIFY2(type.hasMatch(), upload.header("Content-Type").value_or("").constData());
    const QByteArray boundary = type.captured(1).toLatin1();

    // The layout around the metadata, byte for byte; the metadata itself is compared as JSON.
    const QByteArray opening = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    const QByteArray videoPart = "\r\n--" + boundary + "\r\nContent-Type: video/mp4\r\n\r\n";
    const QByteArray closing = "\r\n--" + boundary + "--\r\n";
    QVERIFY(upload.body.startsWith(opening));
    const qsizetype metadataEnd = upload.body.indexOf(videoPart);
    QVERIFY(metadataEnd > 0);
    const QByteArray metadata = upload.body.mid(opening.size(), metadataEnd - opening.size());
    QCOMPARE(upload.body, opening + metadata + videoPart + content + closing);
    QVERIFY(!metadata.contains('\n'));
    const QJsonObject expected{
        {QStringLiteral("snippet"),
         QJsonObject{{QStringLiteral("title"), title},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("categoryId"), QStringLiteral("22")}}},
        {QStringLiteral("status"), QJsonObject{{QStringLiteral("privacyStatus"), privacy.toLower()}}},
    };
    QCOMPARE(QJsonDocument::fromJson(metadata).object(), expected);
    QCOMPARE(upload.header("Content-Length"), QByteArray::number(upload.body.size()));
    QCOMPARE(m_lines, QStringList{QStringLiteral("[YT_UPLOAD] Reading video data for upload: %1 bytes").arg(content.size())});
}

void YouTubeAuthManagerTest::uploadOfALargeFileIsStreamedAndResentWhole()
{
    // A refused token makes the whole body go out twice; both copies must be the file, whole and in order.
    constexpr qint64 size = 48LL << 20;
    const QString path = m_folder.filePath(QStringLiteral("large.mp4"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (int piece = 0; piece < size >> 20; ++piece)
            QCOMPARE(file.write(patternBytes(1 << 20, piece)), qint64(1 << 20));
    }
    QCryptographicHash fileDigest(QCryptographicHash::Sha256);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(fileDigest.addData(&file));
    }
    KeychainManager::shared().save(QStringLiteral("yt_access_") + alpha, "at-old");
    KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "rt");
    m_peer->enqueue(FakeHttpPeer::Response::json(401, R"({"error":{"message":"Invalid Credentials"}})"));
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"access_token":"at-new"})"));
    m_peer->enqueue(FakeHttpPeer::Response::json(200, R"({"id":"big"})"));
    // Whenever more of an upload has arrived, how far reading the file has run ahead of it. A file read whole
    // before sending would be read to its end (or closed) before its first megabyte is in.
    qint64 largestLead = 0;
    int looks = 0;
    QObject watching;
    connect(m_peer.get(), &FakeHttpPeer::bytesArrived, &watching, [&](qint64 requestSoFar) {
        // Only inside an upload's video part: past its head, and never during the token request between.
        if (requestSoFar < (1 << 20))
            return;
        for (const qint64 position : OpenDescriptors::filePositions(path)) {
            ++looks;
            largestLead = std::max(largestLead, position - requestSoFar);
        }
    });

    QCOMPARE(Coroutines::wait(manager().uploadVideo(QUrl::fromLocalFile(path), QStringLiteral("Big"), QString(),
                                                    QStringLiteral("private"), alpha),
                              240s),
             QStringLiteral("big"));
    QVERIFY2(looks > 0, "the file was not open while it was sent");
    QVERIFY2(largestLead <= (16LL << 20), QByteArray::number(largestLead).constData());

    QCOMPARE(m_peer->requests().size(), 3);
    const FakeHttpPeer::Request &first = m_peer->requests()[0];
    const FakeHttpPeer::Request &second = m_peer->requests()[2];
    QCOMPARE(first.header("Authorization"), "Bearer at-old");
    QCOMPARE(second.header("Authorization"), "Bearer at-new");
    QCOMPARE(second.header("Content-Type"), first.header("Content-Type"));
    for (const FakeHttpPeer::Request *upload : {&first, &second}) {
        const qsizetype start = upload->body.indexOf("Content-Type: video/mp4\r\n\r\n") + 27;
        QVERIFY(start > 27);
        const QByteArrayView video = QByteArrayView(upload->body).sliced(start, size);
        QCOMPARE(QCryptographicHash::hash(video, QCryptographicHash::Sha256), fileDigest.result());
        QVERIFY(upload->body.endsWith("--\r\n"));
        QCOMPARE(upload->body.size() - start - size, first.body.size() - start - size);
    }
    QCOMPARE(second.body.size(), first.body.size());
}

void YouTubeAuthManagerTest::uploadFailures_data()
{
    QTest::addColumn<QString>("file"); // "video", "missing" or "folder"
    QTest::addColumn<bool>("tokens");
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("requests");

    const QString notFound = QStringLiteral("The video file to upload was not found on your disk. Please ensure the "
                                            "previous task completed successfully.");
    QTest::newRow("missing file, before any token")
        << "missing" << false << Replies() << authError(404, notFound) << 0;
    QTest::newRow("folder") << "folder" << true << Replies() << "FileReadError" << 0;
    QTest::newRow("no tokens") << "video" << false << Replies() << authError(401, loginExpired) << 0;
    QTest::newRow("refusal with a message") << "video" << true
                                            << Replies{{403, R"({"error":{"code":403,"message":"Quota exceeded"}})"}}
                                            << authError(403, QStringLiteral("Quota exceeded")) << 1;
    QTest::newRow("refusal in HTML") << "video" << true << Replies{{500, "<html>down</html>"}}
                                     << authError(500, QStringLiteral("Upload failed")) << 1;
    QTest::newRow("201 is no success") << "video" << true << Replies{{201, R"({"id":"v"})"}}
                                       << authError(201, QStringLiteral("Upload failed")) << 1;
    QTest::newRow("200 without an id") << "video" << true << Replies{{200, R"({"kind":"youtube#video"})"}}
                                       << authError(3, QStringLiteral("Failed to parse video ID")) << 1;
    QTest::newRow("200 with a numeric id") << "video" << true << Replies{{200, R"({"id":5})"}}
                                           << authError(3, QStringLiteral("Failed to parse video ID")) << 1;
    QTest::newRow("200 that is no JSON") << "video" << true << Replies{{200, "done"}} << "JsonReader::Error" << 1;
    QTest::newRow("refused after a refresh")
        << "video" << true
        << Replies{{401, "{}"}, {200, R"({"access_token":"at-new"})"}, {401, R"({"error":{"message":"Invalid Credentials"}})"}}
        << authError(401, QStringLiteral("Invalid Credentials")) << 3;
    QTest::newRow("refresh revoked")
        << "video" << true << Replies{{401, "{}"}, {400, R"({"error":"invalid_grant"})"}}
        << authError(400, QStringLiteral("YouTube session revoked or expired (invalid_grant). Please re-connect in Settings."))
        << 2;
}

void YouTubeAuthManagerTest::uploadFailures()
{
    QFETCH(QString, file);
    QFETCH(bool, tokens);
    QFETCH(Replies, replies);
    QFETCH(QString, failure);
    QFETCH(int, requests);
    QString path = m_folder.filePath(QStringLiteral("absent.mp4"));
    if (file == QLatin1String("video"))
        path = writeFile(QStringLiteral("video.mp4"), "bytes");
    else if (file == QLatin1String("folder"))
        path = m_folder.path();
    if (tokens) {
        KeychainManager::shared().save(QStringLiteral("yt_access_") + alpha, "at-old");
        KeychainManager::shared().save(QStringLiteral("yt_refresh_") + alpha, "rt");
    }
    for (const auto &[status, body] : replies)
        m_peer->enqueue(FakeHttpPeer::Response::json(status, body));

    QCOMPARE(outcome(manager().uploadVideo(QUrl::fromLocalFile(path), QStringLiteral("t"), QString(),
                                           QStringLiteral("unlisted"), alpha)),
             failure);
    QCOMPARE(m_peer->requests().size(), requests);
    if (file == QLatin1String("missing"))
        QCOMPARE(m_lines, QStringList{QStringLiteral("[YT_UPLOAD] ERROR: File doesn't exist at path: ") + path});
}

QTEST_GUILESS_MAIN(YouTubeAuthManagerTest)

#include "tst_youtubeauthmanager.moc"
