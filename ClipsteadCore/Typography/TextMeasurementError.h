#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

// Text cannot be measured in this process: Qt's font metrics need a QGuiApplication, which a tool or test
// running on a plain QCoreApplication does not have.
class TextMeasurementError : public ClipsteadError
{
public:
    QString description() const override;
};
