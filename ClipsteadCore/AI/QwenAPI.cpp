#include "ClipsteadCore/AI/QwenAPI.h"

#include "ClipsteadCore/AI/QwenError.h"
#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Settings/ServiceAddress.h"
#include "ClipsteadCore/Settings/UserDefaults.h"

#include <QJsonArray>
#include <QStringDecoder>
#include <QStringList>

#include <QCoro/QCoroTimer>

#include <utility>

namespace {

// The longest text the application is sent whole, in user-perceived characters.
constexpr qsizetype textLimit = 1000;
// Polls of one job's event stream before it counts as lost.
constexpr int maxPolls = 60;

QString limitedText(const QString &text)
{
    if (Text::graphemeCount(text) <= textLimit)
        return text;
    return text.left(Text::graphemeOffset(text, textLimit)) + QStringLiteral("...");
}

// The endpoint's inputs in the order it takes them.
QJsonArray inputs(const QString &text, QwenAPI::TTSMode mode, const QJsonObject &options)
{
    const auto option = [&options](const char *key, const char *fallback) -> QJsonValue {
        const QJsonValue value = options.value(QLatin1String(key));
        return value.isString() ? value : QJsonValue(QLatin1String(fallback));
    };
    switch (mode) {
    case QwenAPI::TTSMode::clone: {
        const QJsonValue xvectorOnly = options.value(QStringLiteral("use_xvector_only"));
        return QJsonArray{option("ref_audio", ""),
                          option("ref_text", ""),
                          text,
                          option("language", "English"),
                          xvectorOnly.isBool() ? xvectorOnly : QJsonValue(false),
                          option("model_size", "1.7B")};
    }
    case QwenAPI::TTSMode::design:
        return QJsonArray{text, option("language", "English"),
                          option("voice_description", "Professional male voice")};
    case QwenAPI::TTSMode::predefined:
        // The model size is fixed for the built-in speakers.
        return QJsonArray{text, option("language", "English"), option("speaker", "Aiden"),
                          option("instruct", "Normal"), QStringLiteral("1.7B")};
    }
    return {};
}

void authorize(HttpClient::Request &request, const std::optional<QString> &token)
{
    if (token && !token->isEmpty())
        request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
}

}

QString QwenAPI::rawValue(TTSMode mode)
{
    switch (mode) {
    case TTSMode::clone:
        return QStringLiteral("/generate_voice_clone");
    case TTSMode::design:
        return QStringLiteral("/generate_voice_design");
    case TTSMode::predefined:
        return QStringLiteral("/generate_custom_voice");
    }
    return {};
}

QwenAPI::QwenAPI()
    : QwenAPI(ServiceAddress::baseUrl(settingKey, environmentVariable, UserDefaults::shared()))
{
}

QwenAPI::QwenAPI(QUrl spaceURL, HttpClient &http, std::chrono::milliseconds pollInterval)
    : m_spaceURL(std::move(spaceURL))
    , m_http(http)
    , m_pollInterval(pollInterval)
{
}

QCoro::Task<QString> QwenAPI::generate(QString text, TTSMode mode, QJsonObject parameters,
                                       std::optional<QString> token)
{
    const QUrl callURL = ServiceAddress::endpoint(m_spaceURL, QStringLiteral("/gradio_api/call") + rawValue(mode));
    if (!callURL.isValid() || callURL.isEmpty())
        throw QwenError::invalidURL();

    HttpClient::Request request;
    request.method = "POST";
    request.url = callURL;
    request.setJsonBody(QJsonObject{{QStringLiteral("data"), inputs(limitedText(text), mode, parameters)}});
    authorize(request, token);
    const HttpClient::Response response = co_await m_http.send(std::move(request));
    if (!response.statusCode)
        throw QwenError::invalidResponse();
    if (*response.statusCode < 200 || *response.statusCode > 299) {
        throw QwenError::apiError(QStringLiteral("Initial call failed with status %1. Please check your Hugging Face "
                                                 "token in Settings.")
                                      .arg(*response.statusCode));
    }
    const QString eventID = JsonReader::parse(response.body).member(QStringLiteral("event_id")).string();
    co_return co_await pollResult(eventID, callURL, std::move(token));
}

QCoro::Task<QString> QwenAPI::pollResult(QString eventID, QUrl callURL, std::optional<QString> token)
{
    const QUrl pollURL = ServiceAddress::appendingPathSegment(callURL, eventID);
    for (int attempt = 0;; ++attempt) {
        HttpClient::Request request;
        request.url = pollURL;
        authorize(request, token);
        const HttpClient::Response response = co_await m_http.send(std::move(request));
        if (response.statusCode.value_or(0) != 200) {
            throw QwenError::apiError(
                QStringLiteral("Polling connection failed (HTTP %1)").arg(response.statusCode.value_or(0)));
        }
        if (const std::optional<QString> file = completedFile(response.body))
            co_return *file;
        co_await QCoro::sleepFor(m_pollInterval);
        if (attempt == maxPolls - 1)
            throw QwenError::apiError(QStringLiteral("Generation timed out. The server might be under heavy load."));
    }
}

std::optional<QString> QwenAPI::completedFile(const QByteArray &body) const
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        text.clear();
    const QStringList lines = text.split(u'\n');
    // The events are read in order: whichever of a completion and an error comes first decides.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1String("event: error"))) {
            throw QwenError::apiError(
                QStringLiteral("The AI service reported an error. This usually happens with very long texts (try a "
                               "smaller clip) or if the server is overloaded."));
        }
        if (!line.startsWith(QLatin1String("event: complete")) || i + 1 == lines.size()
            || !lines[i + 1].startsWith(QLatin1String("data: ")))
            continue;
        const QList<JsonReader> data = JsonReader::parse(lines[i + 1].mid(6).toUtf8()).elements();
        if (data.isEmpty())
            continue;
        const QJsonValue path = data.first().value().toObject().value(QStringLiteral("path"));
        if (path.isString()) {
            QString base = m_spaceURL.toString(QUrl::FullyEncoded);
            while (base.endsWith(u'/'))
                base.chop(1);
            return base + QStringLiteral("/gradio_api/file=") + path.toString();
        }
    }
    return std::nullopt;
}
