#pragma once

#include "ClipsteadCore/Foundation/HttpClient.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class CancellationToken;

// The one way to Gemini: every request goes to the back end's AI proxy with the signed-in user's token. The
// proxy answers in Gemini's generate-content shape, picks the model, holds the key and charges credits.
//
// Every operation returns the text of the first part of the first candidate, untrimmed, and throws
// GeminiError (proxyRequired, unauthorized, apiError, noResponse, invalidResponse, invalidURL), the transport
// error when no answer came, or a JsonReader::Error when a 200 answer is not a generate-content response.
class GeminiAPI
{
public:
    struct ProxyConfiguration
    {
        QUrl url;
        QString token;
    };

    // One video frame offered for the thumbnail choice.
    struct Frame
    {
        QByteArray jpeg;
        QString timestamp;
    };

    // Receives the credits line with its newline; by default standard output.
    using OutputSink = std::function<void(const QByteArray &line)>;

    // The thumbnail prompt, also shown in the log by the thumbnail search.
    static const QString thumbnailPrompt;

    explicit GeminiAPI(HttpClient &http = HttpClient::shared(), OutputSink standardOutput = {});

    // Created on first use without a proxy configuration; the application state sets it while a user is
    // signed in. The configuration's token is a secret the log masks.
    static GeminiAPI &shared();

    std::optional<ProxyConfiguration> proxyConfig() const;
    void setProxyConfig(std::optional<ProxyConfiguration> configuration);

    // The operations below take the Gemini key and model of the settings because their callers hand over the
    // whole snapshot; neither is ever sent, since the proxy decides both. When `cancellation` fires, the
    // request is abandoned at once and the operation throws HttpClient's cancellation error; the token must
    // outlive the call.

    // The prompt, a blank line and the input.
    QCoro::Task<QString> generate(QString prompt, QString input, QString apiKey, QString model,
                                  const CancellationToken *cancellation = nullptr);
    // A narrative summary of the transcript; `features` (when not empty) names what the video shows.
    QCoro::Task<QString> summarize(QString transcript, std::optional<QString> features, QString apiKey,
                                   QString model, const CancellationToken *cancellation = nullptr);
    // Up to four "[timestamp] | [score] | [emotion]" lines, or NONE_MEET_THE_BAR; frames in showing order.
    QCoro::Task<QString> findBestThumbnailFrames(QList<Frame> frames, QString apiKey, QString model,
                                                 const CancellationToken *cancellation = nullptr);
    // A bare JSON array of clip suggestions for the SRT transcript, with the summary and chapters as context.
    QCoro::Task<QString> findClips(QString srt, std::optional<QString> summary, std::optional<QString> chapters,
                                   QString apiKey, QString model, const CancellationToken *cancellation = nullptr);

    // The common request: one content entry holding `parts` in order.
    QCoro::Task<QString> generateContent(QJsonArray parts, const CancellationToken *cancellation = nullptr);

private:
    HttpClient &m_http;
    OutputSink m_standardOutput;
    mutable QMutex m_mutex;
    std::optional<ProxyConfiguration> m_proxyConfig;
};
