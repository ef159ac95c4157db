#include "ClipsteadShared/Actions/ActionStoppedError.h"

QString ActionStoppedError::description() const
{
    return QStringLiteral("The action was stopped.");
}
