#include "ClipsteadShared/Engine/UnsafePlaceholderError.h"

#include <utility>

UnsafePlaceholderError::UnsafePlaceholderError(QString key)
    : m_key(std::move(key))
{
}

QString UnsafePlaceholderError::description() const
{
    return QStringLiteral("The value of {{%1}} cannot be written safely where the command template puts it. "
                          "Put the placeholder between double quotes.")
        .arg(m_key);
}
