#pragma once

#include "ClipsteadCore/Model/VideoEntryDecodingError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QUrl>

#include <optional>

// One entry of a media listing: a video of a web playlist, a track of a music playlist or a local file.
// Entries are equal when their ids are, whatever their other fields hold.
class VideoEntry
{
public:
    // The video platform's web host (watch pages are built on it) and the domain of its image host.
    static constexpr QLatin1StringView watchPageHost{"www.youtube.com"};
    static constexpr QLatin1StringView imageHostDomain{"ytimg.com"};

    VideoEntry(QString id, QString title, QUrl url, std::optional<QUrl> thumbnailURL = std::nullopt,
               std::optional<double> duration = std::nullopt, std::optional<qint64> viewCount = std::nullopt);

    // Reads the entry's own stored form or the object yt-dlp prints for one video, filling what yt-dlp
    // leaves out from its other members. Throws VideoEntryDecodingError without a title or an address.
    static VideoEntry fromJson(const QJsonValue &json);

    // The stored form: "id", "title" and "url", then "thumbnail_url", "duration" and "view_count" when
    // present. Absent when a field has no JSON form (a non-finite duration, an invalid URL).
    std::optional<QJsonObject> toJson() const;

    const QString &id() const { return m_id; }
    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    const QUrl &url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    const std::optional<QUrl> &thumbnailURL() const { return m_thumbnailURL; }
    void setThumbnailURL(const std::optional<QUrl> &thumbnailURL) { m_thumbnailURL = thumbnailURL; }
    std::optional<double> duration() const { return m_duration; }
    void setDuration(std::optional<double> duration) { m_duration = duration; }
    std::optional<qint64> viewCount() const { return m_viewCount; }
    void setViewCount(std::optional<qint64> viewCount) { m_viewCount = viewCount; }

    friend bool operator==(const VideoEntry &a, const VideoEntry &b) { return a.m_id == b.m_id; }

private:
    QString m_id;
    QString m_title;
    QUrl m_url;
    std::optional<QUrl> m_thumbnailURL;
    std::optional<double> m_duration;
    std::optional<qint64> m_viewCount;
};
