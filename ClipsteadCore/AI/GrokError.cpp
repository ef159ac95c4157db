#include "ClipsteadCore/AI/GrokError.h"

#include <utility>

GrokError::GrokError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
}

GrokError GrokError::apiError(QString message)
{
    return GrokError(Kind::apiError, std::move(message));
}

GrokError GrokError::invalidURL()
{
    return GrokError(Kind::invalidURL, {});
}

GrokError GrokError::invalidResponse()
{
    return GrokError(Kind::invalidResponse, {});
}

GrokError GrokError::noResponse()
{
    return GrokError(Kind::noResponse, {});
}

QString GrokError::description() const
{
    switch (m_kind) {
    case Kind::apiError:
        return QStringLiteral("Grok API Error: ") + m_message;
    case Kind::invalidURL:
        return QStringLiteral("Invalid Grok API URL.");
    case Kind::invalidResponse:
        return QStringLiteral("Received an invalid response from Grok API.");
    case Kind::noResponse:
        return QStringLiteral("No response received from Grok API.");
    }
    return {};
}
