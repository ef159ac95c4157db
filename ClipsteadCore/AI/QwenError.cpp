#include "ClipsteadCore/AI/QwenError.h"

#include <utility>

QwenError::QwenError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
}

QwenError QwenError::apiError(QString message)
{
    return QwenError(Kind::apiError, std::move(message));
}

QwenError QwenError::invalidURL()
{
    return QwenError(Kind::invalidURL, {});
}

QwenError QwenError::invalidResponse()
{
    return QwenError(Kind::invalidResponse, {});
}

QString QwenError::description() const
{
    switch (m_kind) {
    case Kind::apiError:
        return QStringLiteral("Qwen API Error: ") + m_message;
    case Kind::invalidURL:
        return QStringLiteral("Invalid Qwen API URL.");
    case Kind::invalidResponse:
        return QStringLiteral("Received an invalid response from Qwen API.");
    }
    return {};
}
