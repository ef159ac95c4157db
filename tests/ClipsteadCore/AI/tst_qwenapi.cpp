#include "ClipsteadCore/AI/QwenAPI.h"
#include "ClipsteadCore/AI/QwenError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QByteArray callAccepted = R"({"event_id":"ev42"})";
const QByteArray completed =
    "event: generating\ndata: null\n\nevent: complete\ndata: [{\"path\": \"/tmp/gradio/a.wav\"}]\n";

// The hosted application played by a loopback fake, polled every millisecond.
struct Fixture
{
    FakeHttpPeer peer;
    HttpClient http;
    QwenAPI api{peer.baseUrl(), http, 1ms};

    QString fileUrl(const QString &path) const
    {
        return peer.baseUrl().toString() + QStringLiteral("/gradio_api/file=") + path;
    }

    // The returned address, or the error's type and description.
    QString generate(const QString &text = QStringLiteral("Hello there."),
                     QwenAPI::TTSMode mode = QwenAPI::TTSMode::predefined, const QJsonObject &options = {},
                     const std::optional<QString> &token = std::nullopt)
    {
        try {
            return Coroutines::wait(api.generate(text, mode, options, token));
        } catch (const QwenError &error) {
            return QStringLiteral("QwenError: ") + error.description();
        } catch (const JsonReader::Error &error) {
            return QStringLiteral("JsonReader::Error: ") + error.description();
        } catch (const HttpClient::TransportError &) {
            return QStringLiteral("TransportError");
        }
    }
};

FakeHttpPeer::Response dropEverything(const FakeHttpPeer::Request &)
{
    return FakeHttpPeer::Response::closed();
}

QString longText(qsizetype characters)
{
    // An emoji counts as one character however many code units it takes.
    return QStringLiteral("👩‍🚀") + QString(characters - 1, u'a');
}

}

Q_DECLARE_METATYPE(QwenAPI::TTSMode)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(FakeHttpPeer::Response)

class QwenAPITest : public QObject
{
    Q_OBJECT

private slots:
    void callsTheModesEndpointWithItsInputs_data();
    void callsTheModesEndpointWithItsInputs();
    void sendsTheTokenOnlyWhenThereIsOne_data();
    void sendsTheTokenOnlyWhenThereIsOne();
    void readsTheCallReply_data();
    void readsTheCallReply();
    void readsTheEventStream_data();
    void readsTheEventStream();
    void givesUpAfterTheSixtiethPoll();
    void anUnusableAddressIsNotContacted();
};

void QwenAPITest::callsTheModesEndpointWithItsInputs_data()
{
    QTest::addColumn<QwenAPI::TTSMode>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QJsonObject>("options");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonArray>("inputs");

    const QString clone = QStringLiteral("/gradio_api/call/generate_voice_clone");
    const QString design = QStringLiteral("/gradio_api/call/generate_voice_design");
    const QString predefined = QStringLiteral("/gradio_api/call/generate_custom_voice");
    QTest::newRow("clone, defaults") << QwenAPI::TTSMode::clone << "Hi" << QJsonObject() << clone
                                     << QJsonArray{"", "", "Hi", "English", false, "1.7B"};
    QTest::newRow("clone, every option")
        << QwenAPI::TTSMode::clone << "Hi"
        << QJsonObject{{"ref_audio", "https://x.test/me.wav"}, {"ref_text", "It's me."}, {"language", "German"},
                       {"use_xvector_only", true}, {"model_size", "0.6B"}}
        << clone << QJsonArray{"https://x.test/me.wav", "It's me.", "Hi", "German", true, "0.6B"};
    QTest::newRow("clone, options of the wrong type")
        << QwenAPI::TTSMode::clone << "Hi"
        << QJsonObject{{"use_xvector_only", "true"}, {"language", 7}, {"ref_audio", QJsonValue::Null}} << clone
        << QJsonArray{"", "", "Hi", "English", false, "1.7B"};
    QTest::newRow("design, defaults") << QwenAPI::TTSMode::design << "Hi" << QJsonObject() << design
                                      << QJsonArray{"Hi", "English", "Professional male voice"};
    QTest::newRow("design, described") << QwenAPI::TTSMode::design << "Hi"
                                       << QJsonObject{{"voice_description", "A calm narrator"}} << design
                                       << QJsonArray{"Hi", "English", "A calm narrator"};
    QTest::newRow("predefined, defaults") << QwenAPI::TTSMode::predefined << "Hi" << QJsonObject() << predefined
                                          << QJsonArray{"Hi", "English", "Aiden", "Normal", "1.7B"};
    QTest::newRow("predefined keeps its model size")
        << QwenAPI::TTSMode::predefined << "Hi"
        << QJsonObject{{"speaker", "Ryan"}, {"instruct", "Excited"}, {"model_size", "0.6B"}} << predefined
        << QJsonArray{"Hi", "English", "Ryan", "Excited", "1.7B"};
    QTest::newRow("1000 characters go whole") << QwenAPI::TTSMode::design << longText(1000) << QJsonObject()
                                              << design
                                              << QJsonArray{longText(1000), "English", "Professional male voice"};
    QTest::newRow("1001 characters are cut")
        << QwenAPI::TTSMode::design << longText(1001) << QJsonObject() << design
        << QJsonArray{longText(1000) + QStringLiteral("..."), "English", "Professional male voice"};
}

void QwenAPITest::callsTheModesEndpointWithItsInputs()
{
    QFETCH(QwenAPI::TTSMode, mode);
    QFETCH(QString, text);
    QFETCH(QJsonObject, options);
    QFETCH(QString, path);
    QFETCH(QJsonArray, inputs);

    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(200, callAccepted));
    fixture.peer.enqueue(FakeHttpPeer::Response::text(200, completed));

    QCOMPARE(fixture.generate(text, mode, options), fixture.fileUrl(QStringLiteral("/tmp/gradio/a.wav")));

    QCOMPARE(fixture.peer.requests().size(), 2);
    const FakeHttpPeer::Request &call = fixture.peer.requests()[0];
    QCOMPARE(call.method, "POST");
    QCOMPARE(call.path(), path);
    QCOMPARE(call.header("Content-Type"), "application/json");
    QCOMPARE(call.json().object(), QJsonObject({{"data", inputs}}));
    const FakeHttpPeer::Request &poll = fixture.peer.requests()[1];
    QCOMPARE(poll.method, "GET");
    QCOMPARE(poll.path(), path + QStringLiteral("/ev42"));
}

void QwenAPITest::sendsTheTokenOnlyWhenThereIsOne_data()
{
    QTest::addColumn<std::optional<QString>>("token");
    QTest::addColumn<std::optional<QByteArray>>("header");

    QTest::newRow("none") << std::optional<QString>() << std::optional<QByteArray>();
    QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QByteArray>();
    QTest::newRow("given") << std::optional<QString>(QStringLiteral("hf_abc"))
                           << std::optional<QByteArray>("Bearer hf_abc");
}

void QwenAPITest::sendsTheTokenOnlyWhenThereIsOne()
{
    QFETCH(std::optional<QString>, token);
    QFETCH(std::optional<QByteArray>, header);

    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(200, callAccepted));
    fixture.peer.enqueue(FakeHttpPeer::Response::text(200, ""));
    fixture.peer.enqueue(FakeHttpPeer::Response::text(200, completed));
    fixture.generate(QStringLiteral("Hi"), QwenAPI::TTSMode::predefined, {}, token);

    QCOMPARE(fixture.peer.requests().size(), 3);
    for (const FakeHttpPeer::Request &request : fixture.peer.requests())
        QCOMPARE(request.header("Authorization"), header);
}

void QwenAPITest::readsTheCallReply_data()
{
    QTest::addColumn<FakeHttpPeer::Response>("reply");
    QTest::addColumn<QString>("outcome"); // "<file>" for the completed job's address

    QTest::newRow("200") << FakeHttpPeer::Response::json(200, callAccepted) << "<file>";
    QTest::newRow("201") << FakeHttpPeer::Response::json(201, callAccepted) << "<file>";
    QTest::newRow("401") << FakeHttpPeer::Response::json(401, R"({"error":"Invalid token"})")
                         << "QwenError: Qwen API Error: Initial call failed with status 401. Please check your "
                            "Hugging Face token in Settings.";
    QTest::newRow("503") << FakeHttpPeer::Response::text(503, "busy")
                         << "QwenError: Qwen API Error: Initial call failed with status 503. Please check your "
                            "Hugging Face token in Settings.";
    QTest::newRow("no event id") << FakeHttpPeer::Response::json(200, R"({"id":"ev42"})")
                                 << "JsonReader::Error: The data couldn't be read because \"event_id\" is missing.";
    QTest::newRow("not JSON") << FakeHttpPeer::Response::text(200, "<html>") << "JsonReader::Error";
    QTest::newRow("connection dropped") << FakeHttpPeer::Response::closed() << "TransportError";
}

void QwenAPITest::readsTheCallReply()
{
    QFETCH(FakeHttpPeer::Response, reply);
    QFETCH(QString, outcome);

    Fixture fixture;
    fixture.peer.enqueue(reply);
    // The network layer tries a dropped request once more; it must fail again.
    if (reply.closeWithoutAnswer)
        fixture.peer.setHandler(dropEverything);
    else
        fixture.peer.enqueue(FakeHttpPeer::Response::text(200, completed));
    const QString result = fixture.generate();

    if (outcome == u"<file>") {
        QCOMPARE(result, fixture.fileUrl(QStringLiteral("/tmp/gradio/a.wav")));
        QCOMPARE(fixture.peer.requests().size(), 2);
    } else {
        QVERIFY2(result.startsWith(outcome), qPrintable(result));
        // No poll follows a failed call.
        QVERIFY(!fixture.peer.requests().constLast().target.contains("ev42"));
    }
}

void QwenAPITest::readsTheEventStream_data()
{
    QTest::addColumn<QList<FakeHttpPeer::Response>>("polls");
    QTest::addColumn<QString>("outcome"); // "<file>" for "/f.wav" on the application
    QTest::addColumn<int>("pollsMade");

    const auto ok = [](const QByteArray &body) { return FakeHttpPeer::Response::text(200, body); };
    const QByteArray done = "event: complete\ndata: [{\"path\": \"/f.wav\"}]";
    const QString serviceError = QStringLiteral(
        "QwenError: Qwen API Error: The AI service reported an error. This usually happens with very long texts (try "
        "a smaller clip) or if the server is overloaded.");

    QTest::newRow("done at once") << QList{ok(done)} << "<file>" << 1;
    QTest::newRow("no events yet, then done") << QList{ok("event: heartbeat\ndata: null\n"), ok(""), ok(done)}
                                              << "<file>" << 3;
    QTest::newRow("a body that is not UTF-8 counts as empty")
        << QList{ok("event: complete\ndata: [{\"path\": \"/\xff.wav\"}]"), ok(done)} << "<file>" << 2;
    QTest::newRow("202") << QList{FakeHttpPeer::Response::text(202, done)}
                         << "QwenError: Qwen API Error: Polling connection failed (HTTP 202)" << 1;
    QTest::newRow("500 after a wait") << QList{ok(""), FakeHttpPeer::Response::text(500, "")}
                                      << "QwenError: Qwen API Error: Polling connection failed (HTTP 500)" << 2;
    QTest::newRow("connection dropped") << QList{FakeHttpPeer::Response::closed()} << "TransportError" << 1;
    QTest::newRow("error event") << QList{ok("event: error\ndata: null\n")} << serviceError << 1;
    QTest::newRow("the earlier error decides") << QList{ok("event: error\ndata: null\n" + done)} << serviceError << 1;
    QTest::newRow("the earlier completion decides") << QList{ok(done + "\nevent: error\ndata: null")} << "<file>" << 1;
    QTest::newRow("a completion without a path lets a later error decide")
        << QList{ok("event: complete\ndata: [null]\nevent: error\ndata: null")} << serviceError << 1;
    QTest::newRow("completions without a usable path wait for the next poll")
        << QList{ok("event: complete\ndata: []\nevent: complete\ndata: [{\"path\": 3}]\nevent: complete"), ok(done)}
        << "<file>" << 2;
    QTest::newRow("a completion not followed by its data")
        << QList{ok("event: complete\nevent: heartbeat\ndata: [{\"path\": \"/x.wav\"}]"), ok(done)} << "<file>" << 2;
    QTest::newRow("data that is not an array") << QList{ok("event: complete\ndata: {\"path\": \"/f.wav\"}")}
                                               << "JsonReader::Error" << 1;
    QTest::newRow("data that is not JSON") << QList{ok("event: complete\ndata: done")} << "JsonReader::Error" << 1;
}

void QwenAPITest::readsTheEventStream()
{
    QFETCH(QList<FakeHttpPeer::Response>, polls);
    QFETCH(QString, outcome);
    QFETCH(int, pollsMade);

    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(200, callAccepted));
    for (const FakeHttpPeer::Response &poll : polls)
        fixture.peer.enqueue(poll);
    if (polls.constLast().closeWithoutAnswer)
        fixture.peer.setHandler(dropEverything);
    const QString result = fixture.generate();

    if (outcome == u"<file>")
        QCOMPARE(result, fixture.fileUrl(QStringLiteral("/f.wav")));
    else
        QVERIFY2(result.startsWith(outcome), qPrintable(result));
    if (!polls.constLast().closeWithoutAnswer)
        QCOMPARE(fixture.peer.requests().size(), 1 + pollsMade);
}

void QwenAPITest::givesUpAfterTheSixtiethPoll()
{
    Fixture fixture;
    // The event id travels in the poll's path as one segment, whatever it holds.
    fixture.peer.enqueue(FakeHttpPeer::Response::json(200, R"({"event_id":"a/b?c"})"));
    fixture.peer.setHandler([](const FakeHttpPeer::Request &) { return FakeHttpPeer::Response::text(200, ""); });

    QCOMPARE(fixture.generate(),
             QStringLiteral("QwenError: Qwen API Error: Generation timed out. The server might be under heavy load."));
    QCOMPARE(fixture.peer.requests().size(), 1 + 60);
    QCOMPARE(fixture.peer.requests().last().target, "/gradio_api/call/generate_custom_voice/a%2Fb%3Fc");
}

void QwenAPITest::anUnusableAddressIsNotContacted()
{
    HttpClient http;
    QwenAPI api(QUrl(), http);
    try {
        Coroutines::wait(api.generate(QStringLiteral("Hi"), QwenAPI::TTSMode::design, {}, std::nullopt));
        QFAIL("no error");
    } catch (const QwenError &error) {
        QCOMPARE(error.kind(), QwenError::Kind::invalidURL);
        QCOMPARE(error.description(), QStringLiteral("Invalid Qwen API URL."));
    }
}

QTEST_GUILESS_MAIN(QwenAPITest)
#include "tst_qwenapi.moc"
