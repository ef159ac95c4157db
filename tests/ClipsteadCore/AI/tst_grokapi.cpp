#include "ClipsteadCore/AI/GrokAPI.h"
#include "ClipsteadCore/AI/GrokError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

const QString grokPrompt = QStringLiteral(
    "ACT AS: A professional Content Editor and Summary Specialist.\n"
    "\n"
    "MISSION: Create a high-quality, narrative summary of the provided video transcript.\n"
    "\n"
    "STRUCTURE:\n"
    "1.  **Overview**: A smooth, narrative opening describing the context and main theme.\n"
    "2.  **Key Highlights/Features**: Use bold headers and/or bullet points to detail the core value, features, or "
    "demonstrations shared.\n"
    "3.  **Themes & Reflections**: Capture any deeper insights, personal stories, or \"human moments\" shared by the "
    "host or participants.\n"
    "4.  **Conclusion**: A brief wrap-up of the session's impact or next steps.\n"
    "\n"
    "CRITICAL SPELLING REQUIREMENT:\n"
    "If the host/speaker is mentioned, ensure the name is spelled exactly \"Wrenfield\". Do not use any other "
    "spelling or variation of the name.\n"
    "\n"
    "QUALITY GUIDELINES:\n"
    "- Use full, professional sentences. \n"
    "- Avoid fragmented notes or shallow \"chitchat\" summaries unless they provide important context.\n"
    "- Be descriptive but maintain high readability.\n");

struct Fixture
{
    FakeHttpPeer peer;
    HttpClient http;
    GrokAPI api{peer.baseUrl(), http};

    QString summarize(const QString &apiKey = QStringLiteral("xai-key"))
    {
        return Coroutines::wait(api.summarize(QStringLiteral("transcript"), apiKey, QStringLiteral("grok-4")));
    }
};

}

class GrokAPITest : public QObject
{
    Q_OBJECT

private slots:
    void anEmptyKeyFailsBeforeAnyTraffic_data();
    void anEmptyKeyFailsBeforeAnyTraffic();
    void anUnusableAddressIsNotContacted();
    void sendsOneChatCompletion();
    void answers_data();
    void answers();
    void transportFailuresPassThrough();
};

void GrokAPITest::anEmptyKeyFailsBeforeAnyTraffic_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("requests");

    QTest::newRow("empty") << "" << 0;
    // The settings snapshot trims keys; what arrives here is sent as it is.
    QTest::newRow("blanks") << "  " << 1;
}

void GrokAPITest::anEmptyKeyFailsBeforeAnyTraffic()
{
    QFETCH(QString, key);
    QFETCH(int, requests);
    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(401, R"({"error":{"message":"Incorrect API key"}})"));
    try {
        fixture.summarize(key);
        QFAIL("no error");
    } catch (const GrokError &error) {
        QCOMPARE(error.kind(), GrokError::Kind::apiError);
        QCOMPARE(error.description(), requests ? QStringLiteral("Grok API Error: Incorrect API key")
                                               : QStringLiteral("Grok API Error: X.ai API Key is missing. Please set "
                                                                "it in Settings."));
    }
    QCOMPARE(fixture.peer.requests().size(), requests);
}

void GrokAPITest::anUnusableAddressIsNotContacted()
{
    HttpClient http;
    GrokAPI api(QUrl(), http);
    try {
        Coroutines::wait(api.summarize(QStringLiteral("t"), QStringLiteral("key"), QStringLiteral("m")));
        QFAIL("no error");
    } catch (const GrokError &error) {
        QCOMPARE(error.description(), QStringLiteral("Invalid Grok API URL."));
    }
}

void GrokAPITest::sendsOneChatCompletion()
{
    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(200, R"({"choices":[{"message":{"content":"Summary."}}]})"));
    const QString transcript = QStringLiteral("Welcome back.\nToday: knives.");
    QCOMPARE(Coroutines::wait(fixture.api.summarize(transcript, QStringLiteral("xai-k3y"), QString())),
             QStringLiteral("Summary."));

    QCOMPARE(fixture.peer.requests().size(), 1);
    const FakeHttpPeer::Request &request = fixture.peer.requests().first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.path(), QStringLiteral("/v1/chat/completions"));
    QCOMPARE(request.header("Content-Type"), "application/json");
    QCOMPARE(request.header("Authorization"), "Bearer xai-k3y");
    const QJsonObject expected{
        {"model", ""},
        {"messages",
         QJsonArray{QJsonObject{{"role", "system"},
                                {"content", "You are a helpful assistant that summarizes video transcripts."}},
                    QJsonObject{{"role", "user"}, {"content", grokPrompt + u'\n' + transcript}}}},
        {"stream", false},
    };
    QCOMPARE(request.json().object(), expected);
}

void GrokAPITest::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // "answer", "grok" (a GrokError with this description) or "decoding" (the reader's error).
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first of two choices")
        << 200 << QByteArray(R"({"id":"x","choices":[{"message":{"content":" One\n"}},{"message":{"content":"Two"}}]})")
        << "answer" << " One\n";
    QTest::newRow("no choices") << 200 << QByteArray(R"({"choices":[]})") << "grok"
                                << "No response received from Grok API.";
    QTest::newRow("null content") << 200 << QByteArray(R"({"choices":[{"message":{"content":null}}]})") << "decoding"
                                  << "choices[0].message.content";
    QTest::newRow("a later choice without message")
        << 200 << QByteArray(R"({"choices":[{"message":{"content":"A"}},{"index":1}]})") << "decoding"
        << "choices[1].message";
    QTest::newRow("not JSON") << 200 << QByteArray("data: {}") << "decoding" << "isn't valid JSON";
    QTest::newRow("error message") << 400 << QByteArray(R"({"error":{"message":"Bad model"},"message":"other"})")
                                   << "grok" << "Grok API Error: Bad model";
    QTest::newRow("top-level message") << 400 << QByteArray(R"({"message":"Rate limited"})") << "grok"
                                       << "Grok API Error: Rate limited";
    QTest::newRow("error without message, then content")
        << 400 << QByteArray(R"({"error":{"code":"x"},"content":"Model not found"})") << "grok"
        << "Grok API Error: Model not found";
    QTest::newRow("message not a text falls through")
        << 422 << QByteArray(R"({"error":{"message":7},"message":3,"content":"Invalid body"})") << "grok"
        << "Grok API Error: Invalid body";
    QTest::newRow("HTML") << 400 << QByteArray("<html><body>Bad Request</body></html>") << "grok"
                          << "Grok API Error: HTTP 400";
    QTest::newRow("object without texts") << 500 << QByteArray(R"({"error":"boom"})") << "grok"
                                          << "Grok API Error: HTTP 500";
    QTest::newRow("401 is an ordinary refusal") << 401 << QByteArray(R"({"error":{"message":"Invalid key"}})")
                                                << "grok" << "Grok API Error: Invalid key";
}

void GrokAPITest::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(QString, expected);
    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(status, body));

    try {
        const QString answer = fixture.summarize();
        QCOMPARE(outcome, QStringLiteral("answer"));
        QCOMPARE(answer, expected);
    } catch (const GrokError &error) {
        QCOMPARE(outcome, QStringLiteral("grok"));
        QCOMPARE(error.description(), expected);
    } catch (const JsonReader::Error &error) {
        QCOMPARE(outcome, QStringLiteral("decoding"));
        QVERIFY2(error.description().contains(expected), qPrintable(error.description()));
    }
}

void GrokAPITest::transportFailuresPassThrough()
{
    Fixture fixture;
    fixture.peer.setHandler([](const FakeHttpPeer::Request &) { return FakeHttpPeer::Response::closed(); });
    QVERIFY_THROWS_EXCEPTION(HttpClient::TransportError, fixture.summarize());
}

QTEST_GUILESS_MAIN(GrokAPITest)
#include "tst_grokapi.moc"
