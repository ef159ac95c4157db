#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <utility>

const char *ClipsteadError::what() const noexcept
{
    try {
        m_what = description().toUtf8();
    } catch (...) {
        return "ClipsteadError";
    }
    return m_what.constData();
}

DomainError::DomainError(QString domain, int code, QString message)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_message(std::move(message))
{
}
