#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A native action this build cannot run yet: the task fails with a plain statement of that, so nobody
// mistakes a missing capability for a finished step.
class ActionUnavailableError : public ClipsteadError
{
public:
    explicit ActionUnavailableError(QString action);

    const QString &action() const { return m_action; }
    QString description() const override;

private:
    QString m_action;
};
