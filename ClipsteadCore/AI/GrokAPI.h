#pragma once

#include "ClipsteadCore/Foundation/HttpClient.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

class CancellationToken;

// xAI's chat completions with the user's own key and model: a narrative summary of a transcript. Holds only
// where xAI is; make one for each use.
class GrokAPI
{
public:
    static inline const QString settingKey = QStringLiteral("xaiBaseURL");
    static constexpr auto environmentVariable = "CLIPSTEAD_XAI_BASE_URL";

    // xAI at the configured base address.
    GrokAPI();
    // `baseUrl` empty when no usable address is configured: every request then fails with invalidURL.
    explicit GrokAPI(QUrl baseUrl, HttpClient &http = HttpClient::shared());

    // The first choice's message, untrimmed. Throws GrokError (an empty key before any traffic, a refusal with
    // the peer's own message where it gives one), the transport error when no answer came, or a
    // JsonReader::Error when a 200 answer is not a chat completion. When `cancellation` fires, the request is
    // abandoned at once and HttpClient's cancellation error is thrown; the token must outlive the call.
    QCoro::Task<QString> summarize(QString transcript, QString apiKey, QString model,
                                   const CancellationToken *cancellation = nullptr);

private:
    QUrl m_baseUrl;
    HttpClient &m_http;
};
