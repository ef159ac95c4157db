#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

// A sign-in through the system browser that ended without an authorisation code.
class WebAuthenticationError : public ClipsteadError
{
public:
    enum class Kind {
        // The sign-in page's address could not be formed.
        badURL,
        // The browser came back without a code (the user refused, or the answer was malformed).
        badServerResponse,
        // The user stopped waiting for the browser.
        cancelled,
        // The browser did not come back in time.
        timedOut,
    };

    explicit WebAuthenticationError(Kind kind);

    Kind kind() const { return m_kind; }
    QString description() const override;

private:
    Kind m_kind;
};
