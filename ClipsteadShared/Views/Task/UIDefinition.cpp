#include "ClipsteadShared/Views/Task/UIDefinition.h"

#include <QJsonArray>

std::optional<UIDefinition> UIDefinition::decode(const QString &text)
{
    try {
        const JsonReader root = JsonReader::parse(text.toUtf8());
        UIDefinition definition;
        for (const JsonReader &component : root.member(QStringLiteral("components")).elements())
            definition.components.append(UIComponent::fromJson(component));
        return definition;
    } catch (const JsonReader::Error &) {
        return std::nullopt;
    }
}

QList<UIComponent> UIDefinition::uiComponents(const QString &text)
{
    return decode(text).value_or(UIDefinition()).components;
}

QJsonObject UIDefinition::toJson() const
{
    QJsonArray array;
    for (const UIComponent &component : components)
        array.append(component.toJson());
    return {{QStringLiteral("components"), array}};
}
