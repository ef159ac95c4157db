#pragma once

#include <QJsonValue>

// Rules for JSON values held in memory.
namespace JsonValues {

// False when the value is, or holds at any depth, a non-finite number: JSON has no text for one, and Qt's
// writer would put null in its place.
bool hasJsonForm(const QJsonValue &value);

}
