// The sign-in apart from its drawing: the login exchange with the back end, what each answer shows or hands to
// the application state, and what is never logged.

#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadShared/Views/Account/AuthResponse.h"
#include "ClipsteadShared/Views/Account/LoginForm.h"
#include "support/AppStateFixture.h"
#include "support/FakeBackend.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

using Response = FakeHttpPeer::Response;

const QString typedEmail = QStringLiteral(" ada@example.com ");
const QString typedPassword = QStringLiteral("correct horse");
const QString token = QStringLiteral("tok-5f1d9c2e7a");

const QString attemptLine = QStringLiteral("[INFO] 🔐 Attempting login for  ada@example.com ...");

}

class TestLoginForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { KeychainManager::shared().remove(u"proxyToken"_qs); }
    void cleanupTestCase() { KeychainManager::shared().remove(u"proxyToken"_qs); }

    void signInNeedsBothFieldsAsTyped();
    void successHandsTheUserToTheApplication();
    void failuresShowAndChangeNothing_data();
    void failuresShowAndChangeNothing();
    void successAfterTheSheetClosedStillSignsIn();
    void userName_data();
    void userName();
};

void TestLoginForm::signInNeedsBothFieldsAsTyped()
{
    AppStateFixture fixture;
    LoginForm form(fixture.appState());
    QVERIFY(!form.canSignIn());
    form.setEmail(u"   "_qs);
    QVERIFY(!form.canSignIn());
    // Blanks are text.
    form.setPassword(u" "_qs);
    QVERIFY(form.canSignIn());
    form.setEmail(QString());
    QVERIFY(!form.canSignIn());
}

void TestLoginForm::successHandsTheUserToTheApplication()
{
    FakeHttpPeer peer;
    FakeBackend::serveAccount(peer, Response::json(200, QStringLiteral(R"({"token": "%1", "email": "Ada@Example.com", "firstName": "Ada",
                                                       "lastName": "Lovelace", "plan": "pro"})")
                                            .arg(token)
                                            .toUtf8()));
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    state.setIsShowingLogin(true);
    const auto form = std::make_shared<LoginForm>(state);
    QSignalSpy dismissed(form.get(), &LoginForm::dismissed);
    form->setEmail(typedEmail);
    form->setPassword(typedPassword);

    form->login();
    QVERIFY(form->isLoading());
    QCOMPARE(form->password(), QString());
    QVERIFY(!form->canSignIn());
    QCOMPARE(form->errorMessage(), std::nullopt);

    QTRY_COMPARE(dismissed.count(), 1);
    QVERIFY(!form->isLoading());
    QCOMPARE(state.proxyToken(), token);
    // The address the back end knows, not the one typed.
    QCOMPARE(state.userEmail(), u"Ada@Example.com"_qs);
    QCOMPARE(state.userName(), u"Ada Lovelace"_qs);
    QVERIFY(state.isMember());
    QVERIFY(!state.isShowingLogin());
    QCOMPARE(KeychainManager::shared().load(u"proxyToken"_qs), token.toUtf8());
    QCOMPARE(fixture.defaults().value(u"userEmail"_qs), QVariant(u"Ada@Example.com"_qs));
    QCOMPARE(fixture.defaults().value(u"isMember"_qs), QVariant(true));

    // One request with the fields as typed, and no header but its content type.
    const FakeHttpPeer::Request &login = peer.requests().first();
    QCOMPARE(login.method, QByteArray("POST"));
    QCOMPARE(login.path(), u"/api/auth/login"_qs);
    QCOMPARE(login.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(login.header("Authorization"), std::nullopt);
    QCOMPARE(login.json().object(),
             (QJsonObject{{u"email"_qs, typedEmail}, {u"password"_qs, typedPassword}}));

    // The new session asks for its balance and syncs the account.
    QTRY_COMPARE(state.aiBalance(), qint64(40));
    QTRY_COMPARE(peer.requests().size(), 3);
    QCOMPARE(peer.requests()[1].path(), u"/api/gemini/balance"_qs);
    QCOMPARE(peer.requests()[2].path(), u"/api/sync/verify"_qs);
    QCOMPARE(peer.requests()[2].json()[u"email"_qs].toString(), u"Ada@Example.com"_qs);
    // The sync's answer is taken before the test ends, so nothing of this session outlives its fixture.
    QTRY_COMPARE(fixture.stateLines().filter(u"CloudSync: Sync successful"_qs).size(), 1);

    QTRY_VERIFY(fixture.stateLines().contains(u"[INFO] ✅ Login successful for Ada@Example.com. Token received."_qs));
    const QStringList lines = fixture.stateLines();
    QCOMPARE(lines.first(), attemptLine);
    // Neither the password nor the reply, which holds the token, reaches the log.
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(typedPassword), qPrintable(line));
        QVERIFY2(!line.contains(token) && !line.contains(u"firstName"), qPrintable(line));
    }
}

void TestLoginForm::failuresShowAndChangeNothing_data()
{
    QTest::addColumn<Response>("answer");
    QTest::addColumn<QString>("message"); // empty: the transport's own description
    QTest::addColumn<bool>("refused");    // the back end refused, rather than the exchange failing

    QTest::newRow("refusal in the back end's words")
        << Response::json(401, R"({"error": "Invalid email or password"})") << "Invalid email or password" << true;
    QTest::newRow("refusal with an empty text") << Response::json(401, R"({"error": ""})") << "" << true;
    QTest::newRow("error that is no text") << Response::json(403, R"({"error": {"code": 7}})") << "Login failed (403)"
                                           << true;
    QTest::newRow("error page") << Response::text(502, "<html>Bad gateway</html>") << "Login failed (502)" << true;
    QTest::newRow("created is no sign-in")
        << Response::json(201, R"({"token": "t", "email": "a@b.c"})") << "Login failed (201)" << true;
    QTest::newRow("token missing") << Response::json(200, R"({"email": "a@b.c"})")
                                   << R"(The data couldn't be read because "token" is missing.)" << false;
    QTest::newRow("e-mail a number") << Response::json(200, R"({"token": "t", "email": 5})")
                                     << R"(The data couldn't be read because "email" is not a text.)" << false;
    QTest::newRow("first name a number") << Response::json(200, R"({"token": "t", "email": "a@b.c", "firstName": 1})")
                                         << R"(The data couldn't be read because "firstName" is not a text.)" << false;
    QTest::newRow("no answer") << Response::closed() << "" << false;
}

void TestLoginForm::failuresShowAndChangeNothing()
{
    QFETCH(Response, answer);
    QFETCH(QString, message);
    QFETCH(bool, refused);

    FakeHttpPeer peer;
    FakeBackend::serveAccount(peer, answer);
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    if (message.isEmpty() && !refused) {
        try {
            Coroutines::wait(fixture.backend().logIn(typedEmail, typedPassword));
            QFAIL("an answer came");
        } catch (const ClipsteadError &error) {
            message = error.description();
        }
        QVERIFY(!message.isEmpty());
    }
    state.setIsShowingLogin(true);
    const auto form = std::make_shared<LoginForm>(state);
    QSignalSpy dismissed(form.get(), &LoginForm::dismissed);
    form->setEmail(typedEmail);
    form->setPassword(typedPassword);

    form->login();
    QTRY_VERIFY(!form->isLoading());
    QCOMPARE(form->errorMessage(), message);
    QCOMPARE(form->email(), typedEmail);
    QCOMPARE(form->password(), QString());
    QVERIFY(!form->canSignIn());
    QCOMPARE(dismissed.count(), 0);
    QVERIFY(state.isShowingLogin());
    QVERIFY(!state.isMember());
    QCOMPARE(state.proxyToken(), std::nullopt);
    QCOMPARE(state.userEmail(), QString());
    QCOMPARE(KeychainManager::shared().load(u"proxyToken"_qs), std::nullopt);

    const QString failureLine = refused ? u"[ERROR] ❌ Login failed: "_qs : u"[ERROR] ❌ Network error during login: "_qs;
    QTRY_COMPARE(fixture.stateLines(), (QStringList{attemptLine, failureLine + message}));
}

void TestLoginForm::successAfterTheSheetClosedStillSignsIn()
{
    FakeHttpPeer peer;
    Response late = Response::json(200, R"({"token": "late-token", "email": "ada@example.com", "firstName": null})");
    late.delay = std::chrono::milliseconds(200);
    FakeBackend::serveAccount(peer, late);
    AppStateFixture fixture(peer.baseUrl());
    AppState &state = fixture.appState();
    {
        const auto form = std::make_shared<LoginForm>(state);
        form->setEmail(typedEmail);
        form->setPassword(typedPassword);
        form->login();
    }
    // The sheet and its form are gone; the request is not.
    QTRY_VERIFY(state.isMember());
    QCOMPARE(state.proxyToken(), u"late-token"_qs);
    QCOMPARE(state.userEmail(), u"ada@example.com"_qs);
    QCOMPARE(state.userName(), QString());
    QTRY_COMPARE(fixture.stateLines().filter(u"CloudSync: Sync successful"_qs).size(), 1);
}

void TestLoginForm::userName_data()
{
    QTest::addColumn<QByteArray>("names"); // the name members of the answer
    QTest::addColumn<QString>("userName");

    QTest::newRow("both") << QByteArray(R"("firstName": "Ada", "lastName": "Lovelace")") << "Ada Lovelace";
    QTest::newRow("first alone") << QByteArray(R"("firstName": "Ada")") << "Ada";
    QTest::newRow("last alone") << QByteArray(R"("lastName": "Lovelace")") << "Lovelace";
    QTest::newRow("none") << QByteArray() << "";
    QTest::newRow("null is none") << QByteArray(R"("firstName": null, "lastName": "Lovelace")") << "Lovelace";
    QTest::newRow("blanks and tabs at the ends go")
        << QByteArray(R"("firstName": "\t Ada ", "lastName": "Lovelace\u00a0\t")") << "Ada  Lovelace";
    QTest::newRow("line breaks stay") << QByteArray(R"("firstName": "Ada\n")") << "Ada\n";
}

void TestLoginForm::userName()
{
    QFETCH(QByteArray, names);
    QFETCH(QString, userName);

    const QByteArray body = R"({"token": "t", "email": "a@b.c")" + (names.isEmpty() ? "" : ", " + names) + "}";
    QCOMPARE(AuthResponse::fromJson(body).userName(), userName);
}

QTEST_GUILESS_MAIN(TestLoginForm)
#include "tst_loginform.moc"
