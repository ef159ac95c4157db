#pragma once

#include "ClipsteadCore/Foundation/JsonReader.h"

#include <QJsonObject>
#include <QString>

// One choice of a picker in a task's form: the text the menu shows and the value the property gets.
struct PickerOption
{
    QString label;
    QString value;

    // Options are told apart by the value they write.
    const QString &id() const { return value; }

    // Both members must be texts; throws JsonReader::Error otherwise.
    static PickerOption fromJson(const JsonReader &json);
    QJsonObject toJson() const;

    friend bool operator==(const PickerOption &, const PickerOption &) = default;
};
