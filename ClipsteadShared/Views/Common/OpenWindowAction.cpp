#include "ClipsteadShared/Views/Common/OpenWindowAction.h"

OpenWindowAction &OpenWindowAction::shared()
{
    static OpenWindowAction *const action = new OpenWindowAction;
    return *action;
}

void OpenWindowAction::open(const QString &identifier, const std::optional<QUuid> &value)
{
    emit requested(identifier, value);
}
