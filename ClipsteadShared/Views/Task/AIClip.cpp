#include "ClipsteadShared/Views/Task/AIClip.h"

#include "ClipsteadShared/Views/Task/AIResultList.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

AIClip AIClip::fromJson(const JsonReader &json)
{
    AIClip clip;
    clip.title = json.member(QStringLiteral("title")).string();
    clip.description = json.member(QStringLiteral("description")).string();
    clip.startTime = json.member(QStringLiteral("startTime")).string();
    clip.endTime = json.member(QStringLiteral("endTime")).string();
    clip.duration = FlexString::fromJson(json.member(QStringLiteral("duration")).anyValue());
    clip.type = json.member(QStringLiteral("type")).string();
    if (const JsonReader isCreated = json.member(QStringLiteral("isCreated")); isCreated.isPresent())
        clip.isCreated = isCreated.boolean();
    return clip;
}

QJsonObject AIClip::toJson() const
{
    QJsonObject object{
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), description},
        {QStringLiteral("startTime"), startTime},
        {QStringLiteral("endTime"), endTime},
        {QStringLiteral("duration"), duration.toJson()},
        {QStringLiteral("type"), type},
    };
    if (isCreated)
        object.insert(QStringLiteral("isCreated"), *isCreated);
    return object;
}

QList<AIClip> AIClip::clips(const QString &propertyText)
{
    return AIResultList::decode<AIClip>(propertyText, QStringLiteral("AI Clips Decoding Error"));
}

std::optional<QString> AIClip::markedCreated(const QString &propertyText, const QString &id)
{
    QList<AIClip> all = clips(propertyText);
    const auto found = std::find_if(all.begin(), all.end(), [&id](const AIClip &clip) { return clip.id() == id; });
    if (found == all.end())
        return std::nullopt;
    found->isCreated = true;
    QJsonArray array;
    for (const AIClip &clip : all)
        array.append(clip.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
