/*
 * Drives the Gemini client against a loopback HTTP peer that plays the proxy, checking what each
 * operation sends and how each reply becomes an answer or an error. Fixture builds the peer, an
 * HttpClient, and a GeminiAPI whose print callback collects lines, then points the API at the
 * peer's proxy path with a bearer token. Each coroutine result is awaited with Coroutines::wait,
 * so failures surface as C++ exceptions that the cases catch by type. The expected prompt texts
 * are kept here word for word, so the text the client sends must match these strings character for
 * character.
 */
#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/AI/GeminiError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <functional>

namespace {

// The summary brief with its mission line as given.
QString summaryBrief(const char *missionLine)
{
    // Only the mission line differs between summary prompts; the rest of the brief is fixed text
    // compared exactly, trailing blanks after some sentences included.
    return QStringLiteral("ACT AS: A professional Content Editor and Summary Specialist.\n"
                          "\n")
        + QString::fromUtf8(missionLine)
        + QStringLiteral("\n"
                         "\n"
                         "STRUCTURE:\n"
                         "1.  **Overview**: A smooth, narrative opening describing the context and main theme.\n"
                         "2.  **Key Highlights/Features**: Use bold headers and/or bullet points to detail the core "
                         "value, features, or demonstrations shared.\n"
                         "3.  **Themes & Reflections**: Capture any deeper insights, personal stories, or \"human "
                         "moments\" shared by the host or participants.\n"
                         "4.  **Conclusion**: A brief wrap-up of the session's impact or next steps.\n"
                         "\n"
                         "QUALITY GUIDELINES:\n"
                         "- Use full, professional sentences. \n"
                         "- Avoid fragmented notes or shallow \"chitchat\" summaries unless they provide important "
                         "context.\n"
                         "- Be descriptive but maintain high readability.");
}

// Compared against GeminiAPI::thumbnailPrompt, and expected as the first part of every thumbnail
// request.
const QString thumbnailPrompt = QStringLiteral(
    "I have extracted several frames from a video. Your mission is to find the TOP 4 best frames to use as a "
    "professional YouTube thumbnail.\n"
    "\n"
    "CRITICAL AUDIT (PER-FRAME REQUIREMENTS):\n"
    "1. EYES: Must be WIDE OPEN and looking towards the viewer/camera. \n"
    "   - DISQUALIFY if eyes are closed, blinking, looking down, or looking away awkwardly.\n"
    "2. FOCUS: Face and hands must be TACT-SHARP. \n"
    "   - DISQUALIFY if there is any motion blur, soft focus, or compression artifacts on the face.\n"
    "3. MOUTH: Must look intentional.\n"
    "   - DISQUALIFY if the mouth is in a \"mid-sentence glitch\" shape (half-open, awkward \"O\" or \"U\").\n"
    "4. EXPRESSION: Favor high-energy, positive moment (smiling, laughing, strong confident point).\n"
    "\n"
    "FAILURE MODE:\n"
    "If NO frames pass the EYES/FOCUS audit above, you MUST return ONLY the word: NONE_MEET_THE_BAR\n"
    "\n"
    "INSTRUCTIONS FOR YOUR RESPONSE:\n"
    "1. List the 4 best unique candidates that PASSED the audit.\n"
    "2. Format each candidate on its own line: [timestamp] | [score] | [emotion]\n"
    "3. DO NOT use numbered lists (e.g., do not start lines with \"1.\", \"2.\"). Just the timestamp line.\n"
    "4. Keep the \"emotion\" words short (e.g. Smiling, Laughing, Confident).\n"
    "\n"
    "Frames available:");

// The clip prompt opens with this text, and the summary and chapter context follows directly after
// its closing 'CONTEXT:' line.
const QString clipBriefing = QStringLiteral(
    "ACT AS: A world-class Viral Content Strategist for Wrenfield (Host of Velmora).\n"
    "\n"
    "MISSION: Identify viral-ready \"Masterclass\" clips from the provided SRT transcript.\n"
    "\n"
    "CLIP CRITERIA (The \"Viral Audit\"):\n"
    "1. CONTENT: Look for high-impact insights, \"aha!\" moments, mindset shifts, or business growth strategies.\n"
    "2. DURATION: Each clip should be between 60 seconds and 15 minutes. \n"
    "3. SPEAKER: ONLY extract clips where the host is the primary speaker. \n"
    "CRITICAL SPELLING REQUIREMENT: If the host is mentioned by name, ensure it is spelled exactly \"Wrenfield\". "
    "Do not use any other spelling or variation of the name.\n"
    "4. FORMATS: \n"
    "   - \"Shorts/Tiktok Style\": Snappy, punchy insights (60s-3mins).\n"
    "   - \"Long Form Highlights\": Deeper teaching lessons or stories (3mins-15mins).\n"
    "\n"
    "I have provided an SRT file for timing and a high-level summary/chapters for context. \n"
    "\n"
    "CONTEXT:\n");

// Ends the clip prompt, after the transcript and a blank line.
const QString clipInstructions = QStringLiteral(
    "INSTRUCTIONS FOR YOUR RESPONSE:\n"
    "You MUST return a JSON array of objects.\n"
    "- DO NOT include any other text, markdown formatting, or preamble.\n"
    "- DO NOT wrap the response in markdown code blocks (no ```json).\n"
    "- RETURN ONLY the raw JSON string starting with [ and ending with ].\n"
    "\n"
    "JSON SCHEMA:\n"
    "[\n"
    "  {\n"
    "    \"title\": \"Compelling Clickworthy Title (< 55 chars)\",\n"
    "    \"description\": \"Short, engaging hook for the clip.\",\n"
    "    \"startTime\": \"HH:MM:SS.mmm\",\n"
    "    \"endTime\": \"HH:MM:SS.mmm\",\n"
    "    \"duration\": \"Duration in seconds\",\n"
    "    \"type\": \"Shorts OR Highlight\"\n"
    "  }\n"
    "]\n"
    "\n"
    "CRITICAL REQUIREMENT:\n"
    "- You MUST use a DOT (.) for the millisecond separator (e.g., 00:00:00.500).\n"
    "- DO NOT use a comma (,) as used in SRT files.\n"
    "- ALL clip titles MUST be less than 55 characters in total length.\n"
    "\n");

// A minimal success body whose single candidate holds one text part, 'the answer'.
const QByteArray answerBody = R"({"candidates":[{"content":{"parts":[{"text":"the answer"}]}}]})";

std::optional<QString> optionalText(const QVariant &value)
{
    // An invalid QVariant becomes an absent optional, while a valid empty QString becomes an
    // engaged empty string; this lets rows tell 'not given' apart from 'given but empty'.
    return value.isValid() ? std::optional(value.toString()) : std::nullopt;
}

// A proxy on a loopback peer and the lines the client prints.
struct Fixture
{
    FakeHttpPeer peer;
    HttpClient http;
    QList<QByteArray> printed;
    // Declared after http and printed, so it is built after both and destroyed before them; this
    // keeps the captured this and the collected lines valid for as long as api can print.
    GeminiAPI api{http, [this](const QByteArray &line) { printed.append(line); }};

    Fixture()
    {
        // Every fixture starts with a usable proxy; cases about a missing or bad proxy replace it
        // afterwards.
        api.setProxyConfig(GeminiAPI::ProxyConfiguration{peer.url(QStringLiteral("/api/gemini/proxy")), "proxy-token"});
    }

    // The parts of the one request the peer received.
    QJsonArray sentParts() const
    {
        // Any request count other than one yields an empty array, so a case that sent nothing, or
        // sent twice, fails its comparison.
        if (peer.requests().size() != 1)
            return {};
        const QJsonObject body = peer.requests().first().json().object();
        // Reads contents[0].parts from the body; a missing key along the way gives an empty array
        // rather than a crash.
        return body[QStringLiteral("contents")][0][QStringLiteral("parts")].toArray();
    }

    // The one text part of the one request.
    QString sentText() const
    {
        const QJsonArray parts = sentParts();
        // A placeholder that can never equal a real prompt makes a request with several parts fail
        // the comparison visibly.
        return parts.size() == 1 ? parts[0][QStringLiteral("text")].toString() : QStringLiteral("<not one part>");
    }
};

using Operation = std::function<QCoro::Task<QString>(GeminiAPI &)>;

// One entry per public operation, each with trivial arguments, so one case can assert a rule for
// all five at once; generateContent is the only one given no key or model.
QList<QPair<const char *, Operation>> everyOperation(const QString &apiKey, const QString &model)
{
    return {
        {"generate",
         [=](GeminiAPI &api) { return api.generate(QStringLiteral("p"), QStringLiteral("i"), apiKey, model); }},
        {"summarize",
         [=](GeminiAPI &api) { return api.summarize(QStringLiteral("t"), QStringLiteral("f"), apiKey, model); }},
        {"thumbnails",
         [=](GeminiAPI &api) {
             // One frame of short placeholder bytes with its caption.
             return api.findBestThumbnailFrames({{"\xff\xd8jpeg", QStringLiteral("00:01")}}, apiKey, model);
         }},
        {"clips",
         [=](GeminiAPI &api) {
             return api.findClips(QStringLiteral("srt"), QStringLiteral("s"), QStringLiteral("c"), apiKey, model);
         }},
        {"content", [](GeminiAPI &api) { return api.generateContent(QJsonArray{QJsonObject{{"text", "x"}}}); }},
    };
}

}

Q_DECLARE_METATYPE(GeminiError::Kind)

class GeminiAPITest : public QObject
{
    Q_OBJECT

private slots:
    void withoutProxyNothingIsSent();
    void anUnusableProxyAddressIsNotContacted();
    void sendsOneContentEntryToTheProxy();
    void keyAndModelStayHome();
    void summaryPrompt_data();
    void summaryPrompt();
    void clipPrompt_data();
    void clipPrompt();
    void thumbnailRequestShowsEachFrameAfterItsCaption();
    void answers_data();
    void answers();
    void transportFailuresPassThrough();
};

void GeminiAPITest::withoutProxyNothingIsSent()
{
    Fixture fixture;
    // With the proxy cleared, every operation must throw proxyRequired without contacting the
    // peer.
    fixture.api.setProxyConfig(std::nullopt);
    for (const auto &[name, operation] : everyOperation(QStringLiteral("key"), QStringLiteral("model"))) {
        try {
            Coroutines::wait(operation(fixture.api));
            // Reached only if the operation returned normally; the entry's name shows which one
            // did.
            QFAIL(name);
        } catch (const GeminiError &error) {
            QCOMPARE(error.kind(), GeminiError::Kind::proxyRequired);
            QCOMPARE(error.description(),
                     QStringLiteral("Internal AI Proxy is required. Please sign in to your Clipstead account."));
        }
    }
    QCOMPARE(fixture.peer.requests().size(), 0);
}

void GeminiAPITest::anUnusableProxyAddressIsNotContacted()
{
    Fixture fixture;
    // An empty URL with a valid token is refused with its own message, and nothing is sent.
    fixture.api.setProxyConfig(GeminiAPI::ProxyConfiguration{QUrl(), QStringLiteral("proxy-token")});
    try {
        // Empty key and model are enough here, since keyAndModelStayHome shows neither reaches the
        // proxy.
        Coroutines::wait(fixture.api.generate(QStringLiteral("p"), QStringLiteral("i"), {}, {}));
        QFAIL("no error");
    } catch (const GeminiError &error) {
        QCOMPARE(error.description(), QStringLiteral("Invalid Gemini API URL."));
    }
    QCOMPARE(fixture.peer.requests().size(), 0);
}

void GeminiAPITest::sendsOneContentEntryToTheProxy()
{
    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(200, answerBody));
    const QString answer = Coroutines::wait(
        fixture.api.generate(QStringLiteral("Write chapters."), QStringLiteral("1\n00:00:01,000 --> x"), {}, {}));
    QCOMPARE(answer, QStringLiteral("the answer"));

    QCOMPARE(fixture.peer.requests().size(), 1);
    const FakeHttpPeer::Request &request = fixture.peer.requests().first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.path(), QStringLiteral("/api/gemini/proxy"));
    QCOMPARE(request.header("Content-Type"), "application/json");
    QCOMPARE(request.header("Authorization"), "Bearer proxy-token");
    // The prompt and the input are joined by a blank line into one text part, inside a single
    // contents entry.
    const QJsonArray parts{QJsonObject{{"text", "Write chapters.\n\n1\n00:00:01,000 --> x"}}};
    const QJsonObject expected{{"contents", QJsonArray{QJsonObject{{"parts", parts}}}}};
    QCOMPARE(request.json().object(), expected);
}

void GeminiAPITest::keyAndModelStayHome()
{
    Fixture fixture;
    // A handler answers however many requests arrive, so all five operations can succeed against
    // one fixture.
    fixture.peer.setHandler([](const FakeHttpPeer::Request &) {
        return FakeHttpPeer::Response::json(200, answerBody);
    });
    const QByteArray key = "AIzaSy-user-secret-key";
    const QByteArray model = "gemini-chosen-model";
    for (const auto &[name, operation] : everyOperation(QString::fromLatin1(key), QString::fromLatin1(model)))
        QCOMPARE(Coroutines::wait(operation(fixture.api)), QStringLiteral("the answer"));

    QCOMPARE(fixture.peer.requests().size(), 5);
    for (const FakeHttpPeer::Request &request : fixture.peer.requests()) {
        // The target, the body and every header name and value are joined so that one search finds
        // the key or the model anywhere in a request.
        QByteArray everything = request.target + request.body;
        for (const FakeHttpPeer::Header &header : request.headers)
            everything += header.first + header.second;
        QVERIFY(!everything.contains(key));
        QVERIFY(!everything.contains(model));
        // The body must carry contents alone, with no other top-level field.
        QCOMPARE(request.json().object().keys(), QStringList{QStringLiteral("contents")});
    }
}

void GeminiAPITest::summaryPrompt_data()
{
    QTest::addColumn<QVariant>("features");
    QTest::addColumn<QString>("expected");

    const QString plain = summaryBrief(
        "MISSION: Create a high-quality, narrative summary of the provided video transcript.");
    // An absent feature text and an empty one both give the plain mission line; only non-empty
    // text adds 'This video features:' and the text with a closing period.
    QTest::newRow("no features") << QVariant() << plain;
    QTest::newRow("empty features") << QVariant(QString()) << plain;
    QTest::newRow("features") << QVariant(QStringLiteral("a live cooking demo"))
                              << summaryBrief("MISSION: Create a high-quality, narrative summary of the provided "
                                               "video transcript. This video features: a live cooking demo.");
}

void GeminiAPITest::summaryPrompt()
{
    QFETCH(QVariant, features);
    QFETCH(QString, expected);
    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(200, answerBody));
    Coroutines::wait(fixture.api.summarize(QStringLiteral("Hello there.\nLine two."), optionalText(features), {}, {}));
    // The transcript follows the brief after a blank line.
    QCOMPARE(fixture.sentText(), expected + QStringLiteral("\n\nHello there.\nLine two."));
}

void GeminiAPITest::clipPrompt_data()
{
    QTest::addColumn<QVariant>("summary");
    QTest::addColumn<QVariant>("chapters");
    QTest::addColumn<QString>("context");

    // A section is added only for non-empty text, starting with a newline and ending with one;
    // when both are given the summary comes first. For example, 'A talk.' yields a newline,
    // 'OVERALL SUMMARY:', a newline, 'A talk.' and a final newline.
    QTest::newRow("neither") << QVariant() << QVariant(QString()) << "";
    QTest::newRow("summary") << QVariant(QStringLiteral("A talk.")) << QVariant()
                             << "\nOVERALL SUMMARY:\nA talk.\n";
    QTest::newRow("chapters") << QVariant(QString()) << QVariant(QStringLiteral("00:00 Intro"))
                              << "\nYOUTUBE CHAPTERS:\n00:00 Intro\n";
    QTest::newRow("both, summary first") << QVariant(QStringLiteral("A talk."))
                                         << QVariant(QStringLiteral("00:00 Intro"))
                                         << "\nOVERALL SUMMARY:\nA talk.\n\nYOUTUBE CHAPTERS:\n00:00 Intro\n";
}

void GeminiAPITest::clipPrompt()
{
    QFETCH(QVariant, summary);
    QFETCH(QVariant, chapters);
    QFETCH(QString, context);
    Fixture fixture;
    fixture.peer.enqueue(FakeHttpPeer::Response::json(200, answerBody));
    const QString srt = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    Coroutines::wait(fixture.api.findClips(srt, optionalText(summary), optionalText(chapters), {}, {}));
    // The full order is briefing, context, a blank line, the SRT heading and text, a blank line,
    // then the instructions.
    QCOMPARE(fixture.sentText(), clipBriefing + context + QStringLiteral("\n\nSRT TRANSCRIPT:\n") + srt
                                     + QStringLiteral("\n\n") + clipInstructions);
}

void GeminiAPITest::thumbnailRequestShowsEachFrameAfterItsCaption()
{
    // The client's prompt constant must equal the copy kept here.
    QCOMPARE(GeminiAPI::thumbnailPrompt, thumbnailPrompt);
    const QJsonObject closing{{"text", "\nSelect the 4 best frames and provide the list as specified."}};
    const auto image = [](const QByteArray &jpeg) {
        // Each frame is sent inline as Base64 on a single line, labelled image/jpeg.
        const QJsonObject data{{"mime_type", "image/jpeg"}, {"data", QString::fromLatin1(jpeg.toBase64())}};
        return QJsonObject{{"inline_data", data}};
    };
    // Longer than one 76-column line, so Base64 written with line breaks would differ.
    const QByteArray first = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(200, '\x7f');
    const QByteArray second = QByteArray("\xff\xd8\x00\x01", 4);

    Fixture fixture;
    fixture.peer.setHandler([](const FakeHttpPeer::Request &) {
        return FakeHttpPeer::Response::json(200, answerBody);
    });
    Coroutines::wait(fixture.api.findBestThumbnailFrames(
        {{first, QStringLiteral("00:00:12")}, {second, QStringLiteral("00:01:05.5")}}, {}, {}));
    // The parts are the prompt, then each frame's caption followed by its image in the order
    // given, then the closing text.
    const QJsonArray expected{QJsonObject{{"text", thumbnailPrompt}},
                              QJsonObject{{"text", "Image at timestamp 00:00:12:"}},
                              image(first),
                              QJsonObject{{"text", "Image at timestamp 00:01:05.5:"}},
                              image(second),
                              closing};
    QCOMPARE(fixture.sentParts(), expected);

    // With no frames, the request is still sent, holding only the prompt and the closing part.
    Fixture empty;
    empty.peer.enqueue(FakeHttpPeer::Response::json(200, answerBody));
    Coroutines::wait(empty.api.findBestThumbnailFrames({}, {}, {}));
    QCOMPARE(empty.sentParts(), (QJsonArray{QJsonObject{{"text", thumbnailPrompt}}, closing}));
}

void GeminiAPITest::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("credits");
    QTest::addColumn<QByteArray>("body");
    // "answer", "gemini" (a GeminiError with this description) or "decoding" (the reader's error).
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("expected");

    const QByteArray none;
    // The answer text is returned untouched, leading blanks and trailing newline included.
    QTest::newRow("answer with credits") << 200 << QByteArray("3")
                                         << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"  Hi\n"}]}}]})")
                                         << "answer" << "  Hi\n";
    QTest::newRow("answer without credits") << 200 << none << answerBody << "answer" << "the answer";
    // Only the first part of the first candidate is returned; later parts, later candidates and
    // unknown top-level keys are ignored.
    QTest::newRow("first of two parts")
        << 200 << none << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"one"},{"text":"two"}]}}]})")
        << "answer" << "one";
    QTest::newRow("first of two candidates")
        << 200 << none
        << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"A"}]}},)"
                      R"({"content":{"parts":[{"text":"B"}]}}],"x":1})")
        << "answer" << "A";
    // An empty candidate list, or a first candidate with no parts, raises a GeminiError even when
    // a later candidate has text.
    QTest::newRow("no candidates") << 200 << QByteArray("2") << QByteArray(R"({"candidates":[]})") << "gemini"
                                   << "No response received from Gemini API.";
    QTest::newRow("first candidate without parts")
        << 200 << none
        << QByteArray(R"({"candidates":[{"content":{"parts":[]}},{"content":{"parts":[{"text":"B"}]}}]})")
        << "gemini" << "No response received from Gemini API.";
    // A part without text fails decoding even though the first part has text, so every part is
    // read; the reader's message gives the full path to the bad field.
    QTest::newRow("a part without text")
        << 200 << none << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"A"},{"inline_data":{}}]}}]})")
        << "decoding" << "candidates[0].content.parts[1].text";
    QTest::newRow("candidates missing") << 200 << none << QByteArray(R"({"promptFeedback":{}})") << "decoding"
                                        << "candidates";
    // The credits line is printed before the body is decoded, so a 200 reply with the header still
    // prints it when decoding then fails.
    QTest::newRow("not JSON, credits still printed") << 200 << QByteArray("7") << QByteArray("<html>")
                                                     << "decoding" << "isn't valid JSON";
    // Status 401 maps to the sign-in message whatever the body says.
    QTest::newRow("401 whatever the body") << 401 << none << QByteArray(R"({"error":{"message":"nope"}})")
                                           << "gemini" << "Session expired. Please sign in again.";
    // For other failures, the message is taken only from an object body whose error is an object
    // with a text message; every other shape falls back to the HTTP status, as the rows below
    // show.
    QTest::newRow("429 with message") << 429 << none << QByteArray(R"({"error":{"message":"Quota exhausted"}})")
                                      << "gemini" << "Gemini API Error: Quota exhausted";
    // A 201 with a valid answer and credits is still an error and prints no credits, so only 200
    // counts as success.
    QTest::newRow("200 is the only success") << 201 << QByteArray("3") << answerBody << "gemini"
                                             << "Gemini API Error: HTTP 201";
    QTest::newRow("502 not JSON") << 502 << none << QByteArray("Bad gateway") << "gemini"
                                  << "Gemini API Error: HTTP 502";
    QTest::newRow("error is a text") << 500 << none << QByteArray(R"({"error":"boom"})") << "gemini"
                                     << "Gemini API Error: HTTP 500";
    QTest::newRow("message not a text") << 400 << none << QByteArray(R"({"error":{"message":5}})") << "gemini"
                                        << "Gemini API Error: HTTP 400";
    QTest::newRow("array body") << 503 << none << QByteArray(R"([{"error":{"message":"x"}}])") << "gemini"
                                << "Gemini API Error: HTTP 503";
}

void GeminiAPITest::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, credits);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(QString, expected);
    Fixture fixture;
    QList<FakeHttpPeer::Header> headers;
    // Null credits means the header is left out entirely, which differs from a header with an
    // empty value.
    if (!credits.isNull())
        headers.append({"X-AI-Credits", credits});
    fixture.peer.enqueue(FakeHttpPeer::Response::json(status, body, headers));

    try {
        const QString answer = Coroutines::wait(fixture.api.generate(QStringLiteral("p"), QStringLiteral("i"), {}, {}));
        QCOMPARE(outcome, QStringLiteral("answer"));
        QCOMPARE(answer, expected);
    } catch (const GeminiError &error) {
        QCOMPARE(outcome, QStringLiteral("gemini"));
        QCOMPARE(error.description(), expected);
    } catch (const JsonReader::Error &error) {
        QCOMPARE(outcome, QStringLiteral("decoding"));
        QVERIFY2(error.description().contains(expected), qPrintable(error.description()));
    }

    // A credits line is expected only when the status is 200 and the header is present, whatever
    // the decoding outcome.
    const QList<QByteArray> expectedLines = status == 200 && !credits.isNull()
        ? QList<QByteArray>{"💰 AI Usage: Deducted " + credits + " credits.\n"}
        : QList<QByteArray>{};
    QCOMPARE(fixture.printed, expectedLines);
}

void GeminiAPITest::transportFailuresPassThrough()
{
    Fixture fixture;
    fixture.peer.setHandler([](const FakeHttpPeer::Request &) { return FakeHttpPeer::Response::closed(); });
    // A connection closed without a response must surface as the HTTP client's own TransportError,
    // not as a GeminiError.
    QVERIFY_THROWS_EXCEPTION(HttpClient::TransportError,
                             Coroutines::wait(fixture.api.generate(QStringLiteral("p"), QStringLiteral("i"), {}, {})));
}

QTEST_GUILESS_MAIN(GeminiAPITest)
#include "tst_geminiapi.moc"
