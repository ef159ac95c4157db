#pragma once

#include "ClipsteadShared/Views/Task/UIComponent.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A task's form description, the JSON object its "ui_definition" property holds: the controls of its Task
// tab from top to bottom.
struct UIDefinition
{
    QList<UIComponent> components;

    // The description in `text`, or absent when anything in it is at fault: text that is not JSON, a top
    // level that is not an object, a missing or null "components", an element that is not a well-formed
    // component. A form is never read in part.
    static std::optional<UIDefinition> decode(const QString &text);

    // The controls a task's form shows: the decoded components in order, or none when the description is
    // at fault or empty. Nothing is reported either way; the form then shows its placeholder.
    static QList<UIComponent> uiComponents(const QString &text);

    QJsonObject toJson() const;

    friend bool operator==(const UIDefinition &, const UIDefinition &) = default;
};
