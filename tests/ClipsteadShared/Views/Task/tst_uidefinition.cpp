#include "ClipsteadCore/Templates/TaskTemplate.h"
#include "ClipsteadShared/Views/Task/UIDefinition.h"

#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

class UIDefinitionTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesEveryBuiltinForm_data();
    void decodesEveryBuiltinForm();
    void dropsAFaultyDescriptionWhole_data();
    void dropsAFaultyDescriptionWhole();
    void keepsWhatItDoesNotDraw();
    void togglesReadAndWriteTheirValues_data();
    void togglesReadAndWriteTheirValues();
    void pickersSelectTheMatchingOption();
    void buttonsActByTheirAction_data();
    void buttonsActByTheirAction();
    void encodesOnlyPresentFields();
};

namespace {

// One component as "type:key", then its action, native action, toggle values and options when present.
QString describe(const UIComponent &component)
{
    QString text = component.type + u':' + component.key;
    if (component.action)
        text += u' ' + *component.action;
    if (component.nativeAction)
        text += u' ' + *component.nativeAction;
    if (component.onValue || component.offValue)
        text += u"[%1|%2]"_s.arg(component.onValue.value_or(u"-"_s), component.offValue.value_or(u"-"_s));
    if (component.options) {
        QStringList options;
        for (const PickerOption &option : *component.options)
            options.append(option.label + u'=' + option.value);
        text += u'{' + options.join(u',') + u'}';
    }
    return text;
}

const QString execute = u"button:execute_btn execute"_s;
const QString autocrop = u"button:autocrop_btn execute_native calculate_autocrop"_s;
const QString disable = u"toggle:is_disabled[true|]"_s;

// The controls each built-in form is known to hold, by template name.
const QHash<QString, QStringList> builtinForms = {
    {u"Import from Local File"_s, {execute}},
    {u"Import from YouTube"_s, {execute}},
    {u"Import from Spotify"_s,
     {u"textField:cs_uri"_s, u"textField:cs_artist"_s, u"textField:cs_track"_s, u"textField:cs_album"_s, execute}},
    {u"YouTube Search"_s,
     {u"textField:cs_artist"_s, u"textField:cs_track"_s, u"textField:cs_album"_s, u"textField:cs_uri"_s, execute}},
    {u"Get Metadata"_s, {execute}},
    {u"Convert to H.264"_s, {execute}},
    {u"Resize to 720p"_s, {execute}},
    {u"Identify Trim Points"_s, {u"videoTrimmer:trimmer"_s}},
    {u"Top and Tail"_s,
     {u"textField:cs_start"_s, u"textField:cs_end"_s, u"toggle:exact_trim[true|]"_s, execute}},
    {u"Transcribe"_s,
     {u"textField:model"_s, u"textField:max_line_width"_s, u"textField:max_line_count"_s, execute,
      u"textPreview:cs_transcript_txt"_s}},
    {u"Summarize with Gemini"_s,
     {u"textField:cs_summary_context"_s, u"toggle:cs_use_context"_s, execute, u"text:cs_summary"_s}},
    {u"Summarize with Grok"_s, {execute, u"text:cs_summary"_s}},
    {u"YouTube Chapters with Gemini"_s, {execute, u"text:cs_chapters"_s}},
    {u"Normalize Audio"_s, {u"textField:normalization_level"_s, execute}},
    {u"Remove Audio"_s, {execute}},
    {u"Convert to Mono"_s, {execute}},
    {u"Extract Thumbnail"_s, {execute}},
    {u"Find AI Thumbnail"_s,
     {u"textField:cs_start_time"_s, u"textField:cs_max_search_sec"_s, u"textField:cs_sample_rate"_s, execute,
      u"text:cs_thumb_status"_s, u"thumbnailPicker:thumb_picker"_s}},
    {u"AI Clips"_s, {execute, u"clipsList:cs_clips"_s}},
    {u"Convert to GIF"_s, {execute}},
    {u"Reverse Video"_s, {execute}},
    {u"Listen to YouTube Music"_s, {disable, u"textField:cs_uri"_s, execute}},
    {u"Set MP3 Metadata"_s, {u"textField:cs_artist"_s, u"textField:cs_track"_s, u"textField:cs_album"_s, execute}},
    {u"Burn-in Captions"_s,
     {u"toggle:is_clip_top"_s, u"textField:cs_height"_s, u"textField:cs_transcript_srt"_s, u"textField:banner_text"_s,
      u"textField:font_name"_s, u"textField:font_size"_s, u"textField:font_color"_s, u"textField:bar_opacity"_s,
      u"textField:bar_height_pct"_s, u"textField:margin_v"_s, execute}},
    {u"Auto-Center Speaker"_s, {u"textField:zoom_factor"_s, autocrop, u"text:cs_autocrop_filter"_s}},
    {u"Generate Short Form Output"_s,
     {u"textField:banner_text"_s, u"textField:line_height"_s, u"toggle:show_progress_bar"_s, u"textField:bar_color"_s,
      u"textField:bar_pixel_height"_s, execute}},
    {u"Viral Portrait Clip (All-in-One)"_s,
     {u"textField:banner_text"_s, u"textField:line_height"_s, u"textField:zoom_factor"_s, autocrop,
      u"toggle:show_progress_bar"_s, u"textField:bar_color"_s, u"textField:bar_pixel_height"_s, execute}},
    {u"Upscale Video"_s, {u"textField:width"_s, u"textField:height"_s, execute}},
    {u"Publish to Folder"_s, {disable, execute}},
    {u"Publish to YouTube"_s,
     {disable, u"picker:privacy{Public=public,Unlisted=unlisted,Private=private}"_s, execute}},
    {u"Publish as MP3"_s, {disable, u"textField:audio_bitrate"_s, execute}},
    {u"Transcript to Voice"_s, {execute}},
    {u"Clone my Voice"_s, {u"filePicker:cs_ref_audio"_s, u"textField:cs_ref_text"_s, execute}},
};

UIComponent toggle(std::optional<QString> onValue, std::optional<QString> offValue)
{
    UIComponent component{.type = u"toggle"_s, .label = u"Exact Trim"_s, .key = u"exact_trim"_s};
    component.onValue = std::move(onValue);
    component.offValue = std::move(offValue);
    return component;
}

}

void UIDefinitionTest::decodesEveryBuiltinForm_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("expected");
    const QList<TaskTemplate> &catalogue = TaskTemplate::allTemplates();
    QCOMPARE(catalogue.size(), 34);
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        const TaskTemplate &entry = catalogue[i];
        QVERIFY2(builtinForms.contains(entry.name()), qPrintable(entry.name()));
        QTest::addRow("%lld %s", qlonglong(i + 1), qPrintable(entry.name()))
            << entry.uiDefinitionJSON() << builtinForms.value(entry.name());
    }
}

void UIDefinitionTest::decodesEveryBuiltinForm()
{
    QFETCH(QString, description);
    QFETCH(QStringList, expected);

    const QList<UIComponent> components = UIDefinition::uiComponents(description);
    QStringList described;
    QSet<QString> ids;
    for (const UIComponent &component : components) {
        described.append(describe(component));
        QVERIFY2(component.kind() != UIComponent::Kind::Unknown, qPrintable(component.type));
        ids.insert(component.id());
    }
    QCOMPARE(described, expected);
    QCOMPARE(ids.size(), components.size());

    // Written and read again, the description is the same.
    const UIDefinition definition{components};
    const QString encoded = QString::fromUtf8(QJsonDocument(definition.toJson()).toJson(QJsonDocument::Compact));
    QCOMPARE(UIDefinition::decode(encoded), definition);
}

void UIDefinitionTest::dropsAFaultyDescriptionWhole_data()
{
    QTest::addColumn<QString>("description");
    // -1: the description is at fault; otherwise the number of controls it lists.
    QTest::addColumn<int>("expected");

    const QString good = uR"({"type":"textField","label":"Model","key":"model"},)"
                         uR"({"type":"toggle","label":"Exact","key":"exact","onValue":"yes"},)"
                         uR"({"type":"button","label":"Run","key":"execute_btn","action":"execute"})"_s;
    const auto withFourth = [&good](const QString &fourth) {
        return u"{\"components\":["_s + good + u',' + fourth + u"]}"_s;
    };
    QTest::newRow("four good components") << withFourth(uR"({"type":"text","label":"Out","key":"out"})"_s) << 4;
    QTest::newRow("empty list") << u"{\"components\":[]}"_s << 0;
    QTest::newRow("empty object") << u"{}"_s << -1;
    QTest::newRow("empty text") << u""_s << -1;
    QTest::newRow("not JSON") << u"{\"components\":["_s << -1;
    QTest::newRow("components null") << u"{\"components\":null}"_s << -1;
    QTest::newRow("components an object") << u"{\"components\":{}}"_s << -1;
    QTest::newRow("array at the top") << u"[{\"components\":[]}]"_s << -1;
    QTest::newRow("null at the top") << u"null"_s << -1;
    QTest::newRow("element not an object") << u"{\"components\":[\"textField\"]}"_s << -1;
    QTest::newRow("one without a label") << withFourth(uR"({"type":"text","key":"out"})"_s) << -1;
    QTest::newRow("label a number") << withFourth(uR"({"type":"text","label":5,"key":"out"})"_s) << -1;
    QTest::newRow("type null") << withFourth(uR"({"type":null,"label":"Out","key":"out"})"_s) << -1;
    QTest::newRow("onValue a Boolean")
        << withFourth(uR"({"type":"toggle","label":"On","key":"on","onValue":true})"_s) << -1;
    QTest::newRow("action a number")
        << withFourth(uR"({"type":"button","label":"Go","key":"go","action":1})"_s) << -1;
    QTest::newRow("options an object")
        << withFourth(uR"({"type":"picker","label":"P","key":"p","options":{}})"_s) << -1;
    QTest::newRow("option a text")
        << withFourth(uR"({"type":"picker","label":"P","key":"p","options":["public"]})"_s) << -1;
    QTest::newRow("option without a value")
        << withFourth(uR"({"type":"picker","label":"P","key":"p","options":[{"label":"A"}]})"_s) << -1;
    QTest::newRow("option value a number")
        << withFourth(uR"({"type":"picker","label":"P","key":"p","options":[{"label":"A","value":1}]})"_s) << -1;
    QTest::newRow("optional fields null")
        << withFourth(
               uR"({"type":"button","label":"Go","key":"go","action":null,"nativeAction":null,"options":null})"_s)
        << 4;
    QTest::newRow("unknown members ignored")
        << uR"({"version":2,"components":[{"type":"text","label":"Out","key":"out","colour":"red"}]})"_s << 1;
}

void UIDefinitionTest::dropsAFaultyDescriptionWhole()
{
    QFETCH(QString, description);
    QFETCH(int, expected);

    const std::optional<UIDefinition> definition = UIDefinition::decode(description);
    QCOMPARE(definition.has_value(), expected >= 0);
    QCOMPARE(UIDefinition::uiComponents(description).size(), qMax(expected, 0));
}

void UIDefinitionTest::keepsWhatItDoesNotDraw()
{
    const QList<UIComponent> components = UIDefinition::uiComponents(
        uR"({"components":[{"type":"textField","label":"A","key":"a"},{"type":"TextField","label":"B","key":"b"},)"
        uR"({"type":"button","label":"Go","key":"go","action":null}]})"_s);
    QCOMPARE(components.size(), 3);
    QCOMPARE(components[0].kind(), UIComponent::Kind::TextField);
    QCOMPARE(components[1].kind(), UIComponent::Kind::Unknown);
    QCOMPARE(components[2].kind(), UIComponent::Kind::Button);
    QCOMPARE(components[2].action, std::nullopt);
    QCOMPARE(components[1].id(), u"bBTextField"_s);
}

void UIDefinitionTest::togglesReadAndWriteTheirValues_data()
{
    QTest::addColumn<UIComponent>("component");
    QTest::addColumn<QString>("propertyValue");
    QTest::addColumn<bool>("isOn");
    QTest::addColumn<QString>("onWrites");
    QTest::addColumn<QString>("offWrites");

    QTest::newRow("defaults, true") << toggle({}, {}) << u"true"_s << true << u"true"_s << u""_s;
    QTest::newRow("defaults, false") << toggle({}, {}) << u"false"_s << false << u"true"_s << u""_s;
    QTest::newRow("defaults, 1") << toggle({}, {}) << u"1"_s << false << u"true"_s << u""_s;
    QTest::newRow("defaults, empty") << toggle({}, {}) << u""_s << false << u"true"_s << u""_s;
    QTest::newRow("named on value, true") << toggle(u"yes"_s, {}) << u"true"_s << false << u"yes"_s << u""_s;
    QTest::newRow("named on value, yes") << toggle(u"yes"_s, {}) << u"yes"_s << true << u"yes"_s << u""_s;
    QTest::newRow("named off value") << toggle({}, u"no"_s) << u"no"_s << false << u"true"_s << u"no"_s;
}

void UIDefinitionTest::togglesReadAndWriteTheirValues()
{
    QFETCH(UIComponent, component);
    QFETCH(QString, propertyValue);
    QFETCH(bool, isOn);
    QFETCH(QString, onWrites);
    QFETCH(QString, offWrites);

    QCOMPARE(component.isToggleOn(propertyValue), isOn);
    QCOMPARE(component.toggleValue(true), onWrites);
    QCOMPARE(component.toggleValue(false), offWrites);
    // What a switch writes reads back as the state it was switched to.
    QVERIFY(component.isToggleOn(component.toggleValue(true)));
    QVERIFY(!component.isToggleOn(component.toggleValue(false)));
}

void UIDefinitionTest::pickersSelectTheMatchingOption()
{
    UIComponent picker{.type = u"picker"_s, .label = u"Privacy Status"_s, .key = u"privacy"_s};
    QCOMPARE(picker.selectedOptionIndex(u"public"_s), std::nullopt);
    picker.options = QList<PickerOption>{{u"Public"_s, u"public"_s}, {u"Unlisted"_s, u"unlisted"_s},
                                         {u"Also unlisted"_s, u"unlisted"_s}};
    QCOMPARE(picker.selectedOptionIndex(u"public"_s), 0);
    QCOMPARE(picker.selectedOptionIndex(u"unlisted"_s), 1);
    QCOMPARE(picker.selectedOptionIndex(u"Public"_s), std::nullopt);
    QCOMPARE(picker.selectedOptionIndex(u""_s), std::nullopt);
    QCOMPARE(picker.options->at(1).id(), u"unlisted"_s);
}

void UIDefinitionTest::buttonsActByTheirAction_data()
{
    QTest::addColumn<std::optional<QString>>("action");
    QTest::addColumn<UIComponent::ButtonAction>("expected");
    QTest::addColumn<QString>("icon");

    using Action = UIComponent::ButtonAction;
    QTest::newRow("execute") << std::optional(u"execute"_s) << Action::Execute << u"play.fill"_s;
    QTest::newRow("execute_native") << std::optional(u"execute_native"_s) << Action::ExecuteNative << u"cpu"_s;
    QTest::newRow("absent") << std::optional<QString>() << Action::None << u""_s;
    QTest::newRow("other letter case") << std::optional(u"Execute"_s) << Action::None << u""_s;
    QTest::newRow("unknown") << std::optional(u"launch"_s) << Action::None << u""_s;
}

void UIDefinitionTest::buttonsActByTheirAction()
{
    QFETCH(std::optional<QString>, action);
    QFETCH(UIComponent::ButtonAction, expected);
    QFETCH(QString, icon);

    UIComponent button{.type = u"button"_s, .label = u"Run"_s, .key = u"execute_btn"_s};
    button.action = action;
    QCOMPARE(button.buttonAction(), expected);
    QCOMPARE(button.buttonIconName(), icon);
}

void UIDefinitionTest::encodesOnlyPresentFields()
{
    UIComponent plain{.type = u"text"_s, .label = u"Out"_s, .key = u"out"_s};
    QCOMPARE(plain.toJson(), (QJsonObject{{u"type"_s, u"text"_s}, {u"label"_s, u"Out"_s}, {u"key"_s, u"out"_s}}));

    UIComponent full = toggle(u"true"_s, u""_s);
    full.action = u"execute"_s;
    full.nativeAction = u"calculate_autocrop"_s;
    full.options = QList<PickerOption>{{u"A"_s, u"a"_s}};
    const QJsonObject encoded = full.toJson();
    QCOMPARE(encoded.keys(), (QStringList{u"action"_s, u"key"_s, u"label"_s, u"nativeAction"_s, u"offValue"_s,
                                          u"onValue"_s, u"options"_s, u"type"_s}));
    QCOMPARE(encoded.value(u"offValue"_s), u""_s);
    QCOMPARE(UIComponent::fromJson(JsonReader::parse(QJsonDocument(encoded).toJson())), full);
}

QTEST_GUILESS_MAIN(UIDefinitionTest)
#include "tst_uidefinition.moc"
