#include "ClipsteadCore/AI/GrokAPI.h"

#include "ClipsteadCore/AI/GrokError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Settings/ServiceAddress.h"
#include "ClipsteadCore/Settings/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <utility>

namespace {

QStringList promptLines()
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
        << QStringLiteral("CRITICAL SPELLING REQUIREMENT:")
        << QStringLiteral("If the host/speaker is mentioned, ensure the name is spelled exactly \"Wrenfield\". "
                          "Do not use any other spelling or variation of the name.")
        << QStringLiteral("")
        << QStringLiteral("QUALITY GUIDELINES:")
        << QStringLiteral("- Use full, professional sentences. ")
        << QStringLiteral("- Avoid fragmented notes or shallow \"chitchat\" summaries unless they provide important "
                          "context.")
        << QStringLiteral("- Be descriptive but maintain high readability.");
}

HttpClient::Request completionRequest(const QUrl &endpoint, const QString &transcript, const QString &apiKey,
                                      const QString &model)
{
    QString userMessage;
    for (const QString &line : promptLines())
        userMessage += line + u'\n';
    userMessage += u'\n' + transcript;

    const auto message = [](const QString &role, const QString &content) {
        return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
    };
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{message(QStringLiteral("system"),
                            QStringLiteral("You are a helpful assistant that summarizes video transcripts.")),
                    message(QStringLiteral("user"), userMessage)}},
        {QStringLiteral("stream"), false},
    };
    HttpClient::Request request;
    request.method = "POST";
    request.url = endpoint;
    request.setJsonBody(body);
    request.headers.append({"Authorization", "Bearer " + apiKey.toUtf8()});
    return request;
}

// The peer's own words for a refusal, searched in the order OpenAI-style services put them.
QString refusalMessage(const QByteArray &body, int statusCode)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue candidates[] = {
        object.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")),
        object.value(QStringLiteral("message")),
        object.value(QStringLiteral("content")),
    };
    for (const QJsonValue &candidate : candidates) {
        if (candidate.isString())
            return candidate.toString();
    }
    return QStringLiteral("HTTP ") + QString::number(statusCode);
}

QString firstChoiceText(const QByteArray &body)
{
    // Every choice is read in full, so a malformed later choice fails the answer too.
    QStringList contents;
    for (const JsonReader &choice : JsonReader::parse(body).member(QStringLiteral("choices")).elements())
        contents.append(choice.member(QStringLiteral("message")).member(QStringLiteral("content")).string());
    if (contents.isEmpty())
        throw GrokError::noResponse();
    return contents.first();
}

}

GrokAPI::GrokAPI()
    : GrokAPI(ServiceAddress::baseUrl(settingKey, environmentVariable, UserDefaults::shared()))
{
}

GrokAPI::GrokAPI(QUrl baseUrl, HttpClient &http)
    : m_baseUrl(std::move(baseUrl))
    , m_http(http)
{
}

QCoro::Task<QString> GrokAPI::summarize(QString transcript, QString apiKey, QString model,
                                        const CancellationToken *cancellation)
{
    // The settings snapshot trims the key; a key of blanks is the user's to keep.
    if (apiKey.isEmpty())
        throw GrokError::apiError(QStringLiteral("X.ai API Key is missing. Please set it in Settings."));
    const QUrl endpoint = ServiceAddress::endpoint(m_baseUrl, QStringLiteral("/v1/chat/completions"));
    if (!endpoint.isValid() || endpoint.isEmpty())
        throw GrokError::invalidURL();

    const HttpClient::Response response =
        co_await m_http.send(completionRequest(endpoint, transcript, apiKey, model), cancellation);
    if (!response.statusCode)
        throw GrokError::invalidResponse();
    if (*response.statusCode != 200)
        throw GrokError::apiError(refusalMessage(response.body, *response.statusCode));
    co_return firstChoiceText(response.body);
}
