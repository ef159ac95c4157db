#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A failure of speech synthesis: of the hosted speech client, and of the local voice action.
class QwenError : public ClipsteadError
{
public:
    enum class Kind { apiError, invalidURL, invalidResponse };

    static QwenError apiError(QString message);
    static QwenError invalidURL();
    static QwenError invalidResponse();

    Kind kind() const { return m_kind; }
    // The text an `apiError` carries; empty for the other kinds.
    const QString &message() const { return m_message; }
    QString description() const override;

private:
    QwenError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
};
