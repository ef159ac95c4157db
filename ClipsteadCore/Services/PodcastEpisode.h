#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// One episode of a podcast feed, identified by `id`.
struct PodcastEpisode
{
    // The item's guid, or the audio address's text when the item has none.
    QString id;
    QString title;
    QString description;
    QUrl audioURL;
    // In UTC; absent when the item has no date, or one that is not an RFC 822 date.
    std::optional<QDateTime> pubDate;

    friend bool operator==(const PodcastEpisode &, const PodcastEpisode &) = default;
};
