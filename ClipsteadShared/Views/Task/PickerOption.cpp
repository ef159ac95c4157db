#include "ClipsteadShared/Views/Task/PickerOption.h"

PickerOption PickerOption::fromJson(const JsonReader &json)
{
    return {json.member(QStringLiteral("label")).string(), json.member(QStringLiteral("value")).string()};
}

QJsonObject PickerOption::toJson() const
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}
