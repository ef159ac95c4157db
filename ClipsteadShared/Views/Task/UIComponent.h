#pragma once

#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadShared/Views/Task/PickerOption.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One control of a task's form: its type, its caption and the task property it reads and writes, plus the
// fields only some types use. Which fields a type uses, and what it shows, is the form's business; this
// record holds the description as written and the rules that follow from it alone.
struct UIComponent
{
    // The control a type names. Types are matched exactly, letter case included; any other type is kept
    // in the form as Unknown and draws nothing.
    enum class Kind {
        TextField,
        Text,
        TextPreview,
        VideoTrimmer,
        Button,
        Toggle,
        ThumbnailPicker,
        ClipsList,
        Picker,
        FilePicker,
        Unknown,
    };

    // What a button's click starts.
    enum class ButtonAction {
        None,
        // The task's own run, by the same route as a run of its job.
        Execute,
        // The component's `nativeAction`, queued at once; a button without one does nothing.
        ExecuteNative,
    };

    QString type;
    QString label;
    QString key;
    std::optional<QString> action{};
    std::optional<QString> nativeAction{};
    std::optional<QString> onValue{};
    std::optional<QString> offValue{};
    std::optional<QList<PickerOption>> options{};

    // Key, label and type joined without a separator: what keeps a form's rows stable between drawings.
    QString id() const { return key + label + type; }

    Kind kind() const;

    ButtonAction buttonAction() const;
    // The symbol beside a button's caption: "play.fill", "cpu", or empty for a button that does nothing.
    QString buttonIconName() const;

    // A toggle is on only while the property holds its on value ("true" unless the form names another).
    bool isToggleOn(const QString &propertyValue) const;
    // What switching writes: the on value, or the off value ("" unless named). The key is never removed.
    QString toggleValue(bool on) const;

    // The option whose value the property holds, first match; absent when none does (the menu then
    // shows no selection) or the picker has no options.
    std::optional<qsizetype> selectedOptionIndex(const QString &propertyValue) const;

    // "type", "label" and "key" must be texts; the optional fields, when present and not null, must be
    // texts and "options" an array of options. Throws JsonReader::Error otherwise.
    static UIComponent fromJson(const JsonReader &json);
    // The three required members always, each optional one only when present.
    QJsonObject toJson() const;

    friend bool operator==(const UIComponent &, const UIComponent &) = default;
};
