#include "ClipsteadShared/Engine/FilterValueError.h"

#include <utility>

FilterValueError::FilterValueError(QString key, QString requirement)
    : m_key(std::move(key))
    , m_requirement(std::move(requirement))
{
}

QString FilterValueError::description() const
{
    return QStringLiteral("The value of %1 cannot go into the ffmpeg filter: it must be %2.").arg(m_key, m_requirement);
}
