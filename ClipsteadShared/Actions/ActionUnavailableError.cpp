#include "ClipsteadShared/Actions/ActionUnavailableError.h"

#include <utility>

ActionUnavailableError::ActionUnavailableError(QString action)
    : m_action(std::move(action))
{
}

QString ActionUnavailableError::description() const
{
    return QStringLiteral("The native action \"%1\" is not available in this build yet.").arg(m_action);
}
