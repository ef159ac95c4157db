#include "ClipsteadShared/Views/Task/ThumbnailCandidate.h"

#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadShared/Views/Task/AIResultList.h"

#include <algorithm>
#include <cmath>

double ThumbnailCandidate::scoreValue() const
{
    const std::optional<double> number = Numbers::parseDouble(score.value);
    if (!number || std::isnan(*number))
        return 0;
    return *number;
}

ThumbnailCandidate ThumbnailCandidate::fromJson(const JsonReader &json)
{
    ThumbnailCandidate candidate;
    candidate.path = json.member(QStringLiteral("path")).string();
    candidate.timestamp = json.member(QStringLiteral("timestamp")).string();
    candidate.score = FlexString::fromJson(json.member(QStringLiteral("score")).anyValue());
    candidate.emotion = json.member(QStringLiteral("emotion")).string();
    return candidate;
}

QJsonObject ThumbnailCandidate::toJson() const
{
    return {
        {QStringLiteral("path"), path},
        {QStringLiteral("timestamp"), timestamp},
        {QStringLiteral("score"), score.toJson()},
        {QStringLiteral("emotion"), emotion},
    };
}

QList<ThumbnailCandidate> ThumbnailCandidate::candidates(const QString &propertyText)
{
    return AIResultList::decode<ThumbnailCandidate>(propertyText, QStringLiteral("Thumbnail Decoding Error"));
}

std::optional<QString> ThumbnailCandidate::autoSelectBest(const QString &selectedPath,
                                                          const QList<ThumbnailCandidate> &candidates)
{
    const auto isSelected = [&selectedPath](const ThumbnailCandidate &candidate) {
        return candidate.path == selectedPath;
    };
    if (candidates.isEmpty())
        return std::nullopt;
    if (!selectedPath.isEmpty() && std::any_of(candidates.begin(), candidates.end(), isSelected))
        return std::nullopt;
    // The first of the highest scores is what a stable sort, highest first, puts in front.
    const auto best = std::max_element(candidates.begin(), candidates.end(),
                                       [](const ThumbnailCandidate &a, const ThumbnailCandidate &b) {
                                           return a.scoreValue() < b.scoreValue();
                                       });
    return best->path;
}
