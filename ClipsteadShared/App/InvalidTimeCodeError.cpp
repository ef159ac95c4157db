#include "ClipsteadShared/App/InvalidTimeCodeError.h"

#include <utility>

InvalidTimeCodeError::InvalidTimeCodeError(QString field, QString text)
    : m_field(std::move(field))
    , m_text(std::move(text))
{
}

QString InvalidTimeCodeError::description() const
{
    return QStringLiteral("The clip's %1 \"%2\" is not a time code such as 00:01:02.500.").arg(m_field, m_text);
}
