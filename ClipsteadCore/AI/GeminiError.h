#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A failure of the Gemini features: of the client, and of the actions built on it.
class GeminiError : public ClipsteadError
{
public:
    enum class Kind { apiError, invalidURL, invalidResponse, noResponse, proxyRequired, unauthorized };

    static GeminiError apiError(QString message);
    static GeminiError invalidURL();
    static GeminiError invalidResponse();
    static GeminiError noResponse();
    static GeminiError proxyRequired();
    // The back end refused the proxy token; the caller ends the session.
    static GeminiError unauthorized();

    Kind kind() const { return m_kind; }
    // The text an `apiError` carries; empty for the other kinds.
    const QString &message() const { return m_message; }
    QString description() const override;

private:
    GeminiError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
};
