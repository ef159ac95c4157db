#include "ClipsteadShared/Views/Task/FlexString.h"

#include "ClipsteadCore/Foundation/Numbers.h"

#include <cmath>

FlexString FlexString::fromJson(const QJsonValue &json)
{
    if (json.isString())
        return {json.toString()};
    if (!json.isDouble())
        return {};
    // Qt keeps a number written without fraction or exponent as an exact 64-bit integer.
    const QVariant number = json.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return {QString::number(number.toLongLong())};
    const double value = json.toDouble();
    if (value == std::trunc(value)) {
        if (const std::optional<qint64> whole = Numbers::truncatedWholeNumber(value))
            return {QString::number(*whole)};
    }
    return {Numbers::formatWithFraction(value)};
}
