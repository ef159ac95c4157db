#include "ClipsteadCore/AI/GeminiAPI.h"

#include "ClipsteadCore/AI/GeminiError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QStringList>

#include <cstdio>
#include <utility>

namespace {

QStringList summaryPromptLines()
{
    return QStringList()
        << QStringLiteral("ACT AS: A professional Content Editor and Summary Specialist.")
        << QStringLiteral("")
        << QStringLiteral("MISSION: Create a high-quality, narrative summary of the provided video transcript.")
        << QStringLiteral("")
        << QStringLiteral("STRUCTURE:")
        << QStringLiteral("1.  **Overview**: A smooth, narrative opening describing the context and main theme.")
        << QStringLiteral("2.  **Key Highlights/Features**: Use bold headers and/or bullet points to detail the core "
                          "value, features, or demonstrations shared.")
        << QStringLiteral("3.  **Themes & Reflections**: Capture any deeper insights, personal stories, or \"human "
                          "moments\" shared by the host or participants.")
        << QStringLiteral("4.  **Conclusion**: A brief wrap-up of the session's impact or next steps.")
        << QStringLiteral("")
        << QStringLiteral("QUALITY GUIDELINES:")
        << QStringLiteral("- Use full, professional sentences. ")
        << QStringLiteral("- Avoid fragmented notes or shallow \"chitchat\" summaries unless they provide important "
                          "context.")
        << QStringLiteral("- Be descriptive but maintain high readability.");
}

QStringList thumbnailPromptLines()
{
    return QStringList()
        << QStringLiteral("I have extracted several frames from a video. Your mission is to find the TOP 4 best frames "
                          "to use as a professional YouTube thumbnail.")
        << QStringLiteral("")
        << QStringLiteral("CRITICAL AUDIT (PER-FRAME REQUIREMENTS):")
        << QStringLiteral("1. EYES: Must be WIDE OPEN and looking towards the viewer/camera. ")
        << QStringLiteral("   - DISQUALIFY if eyes are closed, blinking, looking down, or looking away awkwardly.")
        << QStringLiteral("2. FOCUS: Face and hands must be TACT-SHARP. ")
        << QStringLiteral("   - DISQUALIFY if there is any motion blur, soft focus, or compression artifacts on the "
                          "face.")
        << QStringLiteral("3. MOUTH: Must look intentional.")
        << QStringLiteral("   - DISQUALIFY if the mouth is in a \"mid-sentence glitch\" shape (half-open, awkward "
                          "\"O\" or \"U\").")
        << QStringLiteral("4. EXPRESSION: Favor high-energy, positive moment (smiling, laughing, strong confident "
                          "point).")
        << QStringLiteral("")
        << QStringLiteral("FAILURE MODE:")
        << QStringLiteral("If NO frames pass the EYES/FOCUS audit above, you MUST return ONLY the word: "
                          "NONE_MEET_THE_BAR")
        << QStringLiteral("")
        << QStringLiteral("INSTRUCTIONS FOR YOUR RESPONSE:")
        << QStringLiteral("1. List the 4 best unique candidates that PASSED the audit.")
        << QStringLiteral("2. Format each candidate on its own line: [timestamp] | [score] | [emotion]")
        << QStringLiteral("3. DO NOT use numbered lists (e.g., do not start lines with \"1.\", \"2.\"). Just the "
                          "timestamp line.")
        << QStringLiteral("4. Keep the \"emotion\" words short (e.g. Smiling, Laughing, Confident).")
        << QStringLiteral("")
        << QStringLiteral("Frames available:");
}

QStringList clipPromptLines()
{
    return QStringList()
        << QStringLiteral("ACT AS: A world-class Viral Content Strategist for Wrenfield (Host of Velmora).")
        << QStringLiteral("")
        << QStringLiteral("MISSION: Identify viral-ready \"Masterclass\" clips from the provided SRT transcript.")
        << QStringLiteral("")
        << QStringLiteral("CLIP CRITERIA (The \"Viral Audit\"):")
        << QStringLiteral("1. CONTENT: Look for high-impact insights, \"aha!\" moments, mindset shifts, or business "
                          "growth strategies.")
        << QStringLiteral("2. DURATION: Each clip should be between 60 seconds and 15 minutes. ")
        << QStringLiteral("3. SPEAKER: ONLY extract clips where the host is the primary speaker. ")
        << QStringLiteral("CRITICAL SPELLING REQUIREMENT: If the host is mentioned by name, ensure it is spelled "
                          "exactly \"Wrenfield\". Do not use any other spelling or variation of the name.")
        << QStringLiteral("4. FORMATS: ")
        << QStringLiteral("   - \"Shorts/Tiktok Style\": Snappy, punchy insights (60s-3mins).")
        << QStringLiteral("   - \"Long Form Highlights\": Deeper teaching lessons or stories (3mins-15mins).")
        << QStringLiteral("")
        << QStringLiteral("I have provided an SRT file for timing and a high-level summary/chapters for context. ")
        << QStringLiteral("")
        << QStringLiteral("CONTEXT:")
        << QStringLiteral("INSTRUCTIONS FOR YOUR RESPONSE:")
        << QStringLiteral("You MUST return a JSON array of objects.")
        << QStringLiteral("- DO NOT include any other text, markdown formatting, or preamble.")
        << QStringLiteral("- DO NOT wrap the response in markdown code blocks (no ```json).")
        << QStringLiteral("- RETURN ONLY the raw JSON string starting with [ and ending with ].")
        << QStringLiteral("")
        << QStringLiteral("JSON SCHEMA:")
        << QStringLiteral("[")
        << QStringLiteral("  {")
        << QStringLiteral("    \"title\": \"Compelling Clickworthy Title (< 55 chars)\",")
        << QStringLiteral("    \"description\": \"Short, engaging hook for the clip.\",")
        << QStringLiteral("    \"startTime\": \"HH:MM:SS.mmm\",")
        << QStringLiteral("    \"endTime\": \"HH:MM:SS.mmm\",")
        << QStringLiteral("    \"duration\": \"Duration in seconds\",")
        << QStringLiteral("    \"type\": \"Shorts OR Highlight\"")
        << QStringLiteral("  }")
        << QStringLiteral("]")
        << QStringLiteral("")
        << QStringLiteral("CRITICAL REQUIREMENT:")
        << QStringLiteral("- You MUST use a DOT (.) for the millisecond separator (e.g., 00:00:00.500).")
        << QStringLiteral("- DO NOT use a comma (,) as used in SRT files.")
        << QStringLiteral("- ALL clip titles MUST be less than 55 characters in total length.");
}

QJsonObject textPart(const QString &text)
{
    return QJsonObject{{QStringLiteral("text"), text}};
}

QJsonObject imagePart(const QByteArray &jpeg)
{
    return QJsonObject{{QStringLiteral("inline_data"),
                        QJsonObject{{QStringLiteral("mime_type"), QStringLiteral("image/jpeg")},
                                    {QStringLiteral("data"), QString::fromLatin1(jpeg.toBase64())}}}};
}

QString summaryText(const QString &transcript, const std::optional<QString> &features)
{
    constexpr qsizetype missionLine = 2;
    QStringList lines = summaryPromptLines();
    if (features && !features->isEmpty())
        lines[missionLine] += QStringLiteral(" This video features: ") + *features + u'.';
    return lines.join(u'\n') + QStringLiteral("\n\n") + transcript;
}

QJsonArray thumbnailParts(const QList<GeminiAPI::Frame> &frames)
{
    QJsonArray parts{textPart(GeminiAPI::thumbnailPrompt)};
    for (const GeminiAPI::Frame &frame : frames) {
        parts.append(textPart(QStringLiteral("Image at timestamp ") + frame.timestamp + u':'));
        parts.append(imagePart(frame.jpeg));
    }
    parts.append(textPart(QStringLiteral("\nSelect the 4 best frames and provide the list as specified.")));
    return parts;
}

QString clipText(const QString &srt, const std::optional<QString> &summary, const std::optional<QString> &chapters)
{
    const QStringList lines = clipPromptLines();
    // The context follows the line "CONTEXT:"; the instructions come after the transcript.
    const qsizetype contextLines = lines.indexOf(QStringLiteral("CONTEXT:")) + 1;
    QString text;
    for (const QString &line : lines.first(contextLines))
        text += line + u'\n';
    if (summary && !summary->isEmpty())
        text += QStringLiteral("\nOVERALL SUMMARY:\n") + *summary + u'\n';
    if (chapters && !chapters->isEmpty())
        text += QStringLiteral("\nYOUTUBE CHAPTERS:\n") + *chapters + u'\n';
    text += QStringLiteral("\n\nSRT TRANSCRIPT:\n") + srt;
    text += QStringLiteral("\n\n") + lines.sliced(contextLines).join(u'\n') + QStringLiteral("\n\n");
    return text;
}

HttpClient::Request proxyRequest(const GeminiAPI::ProxyConfiguration &configuration, const QJsonArray &parts)
{
    const QJsonObject content{{QStringLiteral("parts"), parts}};
    HttpClient::Request request;
    request.method = "POST";
    request.url = configuration.url;
    request.setJsonBody(QJsonObject{{QStringLiteral("contents"), QJsonArray{content}}});
    request.headers.append({"Authorization", "Bearer " + configuration.token.toUtf8()});
    return request;
}

// The message of a refusal: the text at "error" then "message", else the status.
QString refusalMessage(const QByteArray &body, int statusCode)
{
    const QJsonValue message = QJsonDocument::fromJson(body).object().value(QStringLiteral("error"))
                                   .toObject()
                                   .value(QStringLiteral("message"));
    return message.isString() ? message.toString() : QStringLiteral("HTTP ") + QString::number(statusCode);
}

QString firstAnswerText(const QByteArray &body)
{
    // Every candidate is read in full: a malformed later part fails the answer as a malformed first one does.
    std::optional<QString> answer;
    bool isFirstCandidate = true;
    for (const JsonReader &candidate : JsonReader::parse(body).member(QStringLiteral("candidates")).elements()) {
        const JsonReader content = candidate.member(QStringLiteral("content"));
        const QList<JsonReader> parts = content.member(QStringLiteral("parts")).elements();
        for (const JsonReader &part : parts) {
            const QString text = part.member(QStringLiteral("text")).string();
            if (isFirstCandidate && !answer)
                answer = text;
        }
        isFirstCandidate = false;
    }
    if (!answer)
        throw GeminiError::noResponse();
    return *answer;
}

}

const QString GeminiAPI::thumbnailPrompt = thumbnailPromptLines().join(u'\n');

GeminiAPI::GeminiAPI(HttpClient &http, OutputSink standardOutput)
    : m_http(http)
    , m_standardOutput(std::move(standardOutput))
{
    if (!m_standardOutput) {
        m_standardOutput = [](const QByteArray &line) {
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        };
    }
}

GeminiAPI &GeminiAPI::shared()
{
    static GeminiAPI *const api = new GeminiAPI;
    return *api;
}

std::optional<GeminiAPI::ProxyConfiguration> GeminiAPI::proxyConfig() const
{
    const QMutexLocker locker(&m_mutex);
    return m_proxyConfig;
}

void GeminiAPI::setProxyConfig(std::optional<ProxyConfiguration> configuration)
{
    ConsoleLogger::setSecret(QStringLiteral("proxyToken"), configuration ? configuration->token : QString());
    const QMutexLocker locker(&m_mutex);
    m_proxyConfig = std::move(configuration);
}

QCoro::Task<QString> GeminiAPI::generate(QString prompt, QString input, QString, QString,
                                         const CancellationToken *cancellation)
{
    return generateContent(QJsonArray{textPart(prompt + QStringLiteral("\n\n") + input)}, cancellation);
}

QCoro::Task<QString> GeminiAPI::summarize(QString transcript, std::optional<QString> features, QString, QString,
                                          const CancellationToken *cancellation)
{
    return generateContent(QJsonArray{textPart(summaryText(transcript, features))}, cancellation);
}

QCoro::Task<QString> GeminiAPI::findBestThumbnailFrames(QList<Frame> frames, QString, QString,
                                                        const CancellationToken *cancellation)
{
    return generateContent(thumbnailParts(frames), cancellation);
}

QCoro::Task<QString> GeminiAPI::findClips(QString srt, std::optional<QString> summary,
                                          std::optional<QString> chapters, QString, QString,
                                          const CancellationToken *cancellation)
{
    return generateContent(QJsonArray{textPart(clipText(srt, summary, chapters))}, cancellation);
}

QCoro::Task<QString> GeminiAPI::generateContent(QJsonArray parts, const CancellationToken *cancellation)
{
    // Read once: a sign-out during the request does not change where it goes.
    const std::optional<ProxyConfiguration> configuration = proxyConfig();
    if (!configuration)
        throw GeminiError::proxyRequired();
    if (!configuration->url.isValid() || configuration->url.isEmpty())
        throw GeminiError::invalidURL();

    const HttpClient::Response response = co_await m_http.send(proxyRequest(*configuration, parts), cancellation);
    if (!response.statusCode)
        throw GeminiError::invalidResponse();
    if (*response.statusCode == 200) {
        // Printed before the body is read: the credits are spent even when the answer is unusable.
        if (const std::optional<QByteArray> credits = response.header("X-AI-Credits"))
            m_standardOutput("💰 AI Usage: Deducted " + *credits + " credits.\n");
        co_return firstAnswerText(response.body);
    }
    if (*response.statusCode == 401)
        throw GeminiError::unauthorized();
    throw GeminiError::apiError(refusalMessage(response.body, *response.statusCode));
}
