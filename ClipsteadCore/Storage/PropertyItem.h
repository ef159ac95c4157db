#pragma once

#include <QString>

// One row of a task's raw property table: the key's id, its name and its value as text.
struct PropertyItem
{
    QString id;
    QString name;
    QString value;

    friend bool operator==(const PropertyItem &, const PropertyItem &) = default;
};
