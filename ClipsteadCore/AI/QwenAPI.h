#pragma once

#include "ClipsteadCore/Foundation/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

// The hosted Qwen3-TTS application, reached over the Gradio call-and-poll protocol: one synthesis job is
// submitted, its event stream polled until it reports the audio file, and that file's address returned.
// Holds only where the application is; make one for each use.
class QwenAPI
{
public:
    static inline const QString settingKey = QStringLiteral("qwenTTSBaseURL");
    static constexpr auto environmentVariable = "CLIPSTEAD_QWEN_TTS_BASE_URL";

    // What the job does; each mode is one endpoint of the application.
    enum class TTSMode {
        // Speaks in the voice of a reference recording.
        clone,
        // Speaks in a voice described in words.
        design,
        // Speaks with one of the model's built-in speakers.
        predefined,
    };

    // The endpoint's name, with its leading "/": "/generate_voice_clone" and so on.
    static QString rawValue(TTSMode mode);

    // The application at the configured base address.
    QwenAPI();
    // `spaceURL` empty when no usable address is configured: every call then fails with invalidURL.
    // `pollInterval` is the wait between two looks at the event stream.
    explicit QwenAPI(QUrl spaceURL, HttpClient &http = HttpClient::shared(),
                     std::chrono::milliseconds pollInterval = std::chrono::seconds(2));

    // Synthesises `text` (cut to 1000 characters and "..." when longer) and returns the address of the audio
    // file the application made. `parameters` holds the mode's options by name; an option missing or of the
    // wrong type takes its default. `token`, when given and not empty, is sent as the bearer.
    // Throws QwenError (a refused call, a failed poll, an error event, no result after the last poll), the
    // transport error when no answer came, or a JsonReader::Error for a malformed call reply or completion.
    QCoro::Task<QString> generate(QString text, TTSMode mode, QJsonObject parameters, std::optional<QString> token);

private:
    QCoro::Task<QString> pollResult(QString eventID, QUrl callURL, std::optional<QString> token);
    // The file a poll reply reports as made; none while the job runs. Throws for an error event.
    std::optional<QString> completedFile(const QByteArray &body) const;

    QUrl m_spaceURL;
    HttpClient &m_http;
    std::chrono::milliseconds m_pollInterval;
};
