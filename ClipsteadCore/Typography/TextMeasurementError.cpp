#include "ClipsteadCore/Typography/TextMeasurementError.h"

QString TextMeasurementError::description() const
{
    return QStringLiteral("Banner text can only be measured inside the graphical application: this process has "
                          "no QGuiApplication.");
}
