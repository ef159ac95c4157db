#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A failure of the Grok summary: of the client, and of the action built on it.
class GrokError : public ClipsteadError
{
public:
    enum class Kind { apiError, invalidURL, invalidResponse, noResponse };

    static GrokError apiError(QString message);
    static GrokError invalidURL();
    static GrokError invalidResponse();
    static GrokError noResponse();

    Kind kind() const { return m_kind; }
    // The text an `apiError` carries; empty for the other kinds.
    const QString &message() const { return m_message; }
    QString description() const override;

private:
    GrokError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
};
