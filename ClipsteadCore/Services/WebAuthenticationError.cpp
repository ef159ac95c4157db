#include "ClipsteadCore/Services/WebAuthenticationError.h"

WebAuthenticationError::WebAuthenticationError(Kind kind)
    : m_kind(kind)
{
}

QString WebAuthenticationError::description() const
{
    switch (m_kind) {
    case Kind::badURL:
        return QStringLiteral("The sign-in page's address could not be formed.");
    case Kind::badServerResponse:
        return QStringLiteral("The sign-in page returned no authorisation code.");
    case Kind::cancelled:
        return QStringLiteral("The sign-in was cancelled.");
    case Kind::timedOut:
        return QStringLiteral("The sign-in timed out: the browser did not return in time.");
    }
    return {};
}
