#include "ClipsteadCore/AI/GeminiError.h"

#include <utility>

GeminiError::GeminiError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
}

GeminiError GeminiError::apiError(QString message)
{
    return GeminiError(Kind::apiError, std::move(message));
}

GeminiError GeminiError::invalidURL()
{
    return GeminiError(Kind::invalidURL, {});
}

GeminiError GeminiError::invalidResponse()
{
    return GeminiError(Kind::invalidResponse, {});
}

GeminiError GeminiError::noResponse()
{
    return GeminiError(Kind::noResponse, {});
}

GeminiError GeminiError::proxyRequired()
{
    return GeminiError(Kind::proxyRequired, {});
}

GeminiError GeminiError::unauthorized()
{
    return GeminiError(Kind::unauthorized, {});
}

QString GeminiError::description() const
{
    switch (m_kind) {
    case Kind::apiError:
        return QStringLiteral("Gemini API Error: ") + m_message;
    case Kind::invalidURL:
        return QStringLiteral("Invalid Gemini API URL.");
    case Kind::invalidResponse:
        return QStringLiteral("Received an invalid response from Gemini API.");
    case Kind::noResponse:
        return QStringLiteral("No response received from Gemini API.");
    case Kind::proxyRequired:
        return QStringLiteral("Internal AI Proxy is required. Please sign in to your Clipstead account.");
    case Kind::unauthorized:
        return QStringLiteral("Session expired. Please sign in again.");
    }
    return {};
}
