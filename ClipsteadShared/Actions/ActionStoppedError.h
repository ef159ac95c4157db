#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

// A native action gave up because its run was stopped. The queue drops whatever a stopped run ends with,
// so this only ends the action's own steps early.
class ActionStoppedError : public ClipsteadError
{
public:
    QString description() const override;
};
