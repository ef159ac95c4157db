#include "ClipsteadShared/Views/Task/UIComponent.h"

#include <QJsonArray>

#include <utility>

namespace {

using Kind = UIComponent::Kind;

constexpr std::pair<QLatin1StringView, Kind> kindsByType[] = {
    {QLatin1StringView("textField"), Kind::TextField},
    {QLatin1StringView("text"), Kind::Text},
    {QLatin1StringView("textPreview"), Kind::TextPreview},
    {QLatin1StringView("videoTrimmer"), Kind::VideoTrimmer},
    {QLatin1StringView("button"), Kind::Button},
    {QLatin1StringView("toggle"), Kind::Toggle},
    {QLatin1StringView("thumbnailPicker"), Kind::ThumbnailPicker},
    {QLatin1StringView("clipsList"), Kind::ClipsList},
    {QLatin1StringView("picker"), Kind::Picker},
    {QLatin1StringView("filePicker"), Kind::FilePicker},
};

const QString defaultOnValue = QStringLiteral("true");

std::optional<QString> optionalText(const JsonReader &json, const QString &key)
{
    const JsonReader member = json.member(key);
    if (!member.isPresent())
        return std::nullopt;
    return member.string();
}

void insertPresent(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

}

UIComponent::Kind UIComponent::kind() const
{
    for (const auto &[name, kind] : kindsByType) {
        if (type == name)
            return kind;
    }
    return Kind::Unknown;
}

UIComponent::ButtonAction UIComponent::buttonAction() const
{
    if (action == QLatin1String("execute"))
        return ButtonAction::Execute;
    if (action == QLatin1String("execute_native"))
        return ButtonAction::ExecuteNative;
    return ButtonAction::None;
}

QString UIComponent::buttonIconName() const
{
    switch (buttonAction()) {
    case ButtonAction::Execute:
        return QStringLiteral("play.fill");
    case ButtonAction::ExecuteNative:
        return QStringLiteral("cpu");
    case ButtonAction::None:
        break;
    }
    return {};
}

bool UIComponent::isToggleOn(const QString &propertyValue) const
{
    return propertyValue == onValue.value_or(defaultOnValue);
}

QString UIComponent::toggleValue(bool on) const
{
    return on ? onValue.value_or(defaultOnValue) : offValue.value_or(QString());
}

std::optional<qsizetype> UIComponent::selectedOptionIndex(const QString &propertyValue) const
{
    if (!options)
        return std::nullopt;
    for (qsizetype i = 0; i < options->size(); ++i) {
        if (options->at(i).value == propertyValue)
            return i;
    }
    return std::nullopt;
}

UIComponent UIComponent::fromJson(const JsonReader &json)
{
    UIComponent component;
    component.type = json.member(QStringLiteral("type")).string();
    component.label = json.member(QStringLiteral("label")).string();
    component.key = json.member(QStringLiteral("key")).string();
    component.action = optionalText(json, QStringLiteral("action"));
    component.nativeAction = optionalText(json, QStringLiteral("nativeAction"));
    component.onValue = optionalText(json, QStringLiteral("onValue"));
    component.offValue = optionalText(json, QStringLiteral("offValue"));
    if (const JsonReader options = json.member(QStringLiteral("options")); options.isPresent()) {
        component.options.emplace();
        for (const JsonReader &option : options.elements())
            component.options->append(PickerOption::fromJson(option));
    }
    return component;
}

QJsonObject UIComponent::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), type}, {QStringLiteral("label"), label}, {QStringLiteral("key"), key}};
    insertPresent(object, QStringLiteral("action"), action);
    insertPresent(object, QStringLiteral("nativeAction"), nativeAction);
    insertPresent(object, QStringLiteral("onValue"), onValue);
    insertPresent(object, QStringLiteral("offValue"), offValue);
    if (options) {
        QJsonArray array;
        for (const PickerOption &option : *options)
            array.append(option.toJson());
        object.insert(QStringLiteral("options"), array);
    }
    return object;
}
