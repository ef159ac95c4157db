#include "ClipsteadCore/Model/VideoEntry.h"

#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Model/PropertyCodec.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>

namespace {

const QString idKey = QStringLiteral("id");
const QString titleKey = QStringLiteral("title");
const QString urlKey = QStringLiteral("url");
const QString thumbnailUrlKey = QStringLiteral("thumbnail_url");
const QString durationKey = QStringLiteral("duration");
const QString viewCountKey = QStringLiteral("view_count");

// A member that holds text forming a URL; anything else is passed over without complaint.
std::optional<QUrl> urlMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || !Text::isValidUrl(value.toString()))
        return std::nullopt;
    return QUrl(value.toString(), QUrl::TolerantMode);
}

QUrl watchPageUrl(const QString &videoId)
{
    // The id is percent-encoded as a query value, so an id holding "&", "#" or a blank cannot change
    // or break the address; the ids the platform issues are left as they are.
    return QUrl(QStringLiteral("https://") + VideoEntry::watchPageHost + QStringLiteral("/watch?v=")
                    + QString::fromLatin1(QUrl::toPercentEncoding(videoId)),
                QUrl::StrictMode);
}

struct Thumbnail
{
    QString url;
    qint64 preference = 0;
    qint64 width = 0;
};

// An optional integer member of a thumbnail: missing or null counts as 0, any other non-integer spoils it.
bool readThumbnailRank(const QJsonObject &object, const QString &key, qint64 &rank)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    const auto whole = PropertyCodec<qint64>::exact(value);
    if (!whole)
        return false;
    rank = *whole;
    return true;
}

// yt-dlp's "thumbnails" list, used only when every element is well formed.
std::optional<QList<Thumbnail>> thumbnailList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<Thumbnail> thumbnails;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue url = object.value(urlKey);
        Thumbnail thumbnail;
        if (!url.isString() || !readThumbnailRank(object, QStringLiteral("preference"), thumbnail.preference)
            || !readThumbnailRank(object, QStringLiteral("width"), thumbnail.width))
            return std::nullopt;
        thumbnail.url = url.toString();
        thumbnails.append(thumbnail);
    }
    return thumbnails;
}

std::optional<QUrl> bestThumbnail(const QJsonValue &value)
{
    auto thumbnails = thumbnailList(value);
    if (!thumbnails || thumbnails->isEmpty())
        return std::nullopt;
    // Stable, so among equally ranked pictures the earliest in yt-dlp's list wins.
    std::stable_sort(thumbnails->begin(), thumbnails->end(), [](const Thumbnail &a, const Thumbnail &b) {
        return a.preference > b.preference || (a.preference == b.preference && a.width > b.width);
    });
    const QString &best = thumbnails->front().url;
    if (!Text::isValidUrl(best))
        return std::nullopt;
    return QUrl(best, QUrl::TolerantMode);
}

// The image host's "hqdefault" picture is a small letterboxed one; "maxresdefault" is the full frame.
QUrl upgradedThumbnail(const QUrl &picture)
{
    const QString text = picture.toString(QUrl::FullyEncoded);
    const QString smallName = QStringLiteral("hqdefault.jpg");
    if (!text.contains(VideoEntry::imageHostDomain) || !text.contains(smallName))
        return picture;
    const QString upgraded = QString(text).replace(smallName, QStringLiteral("maxresdefault.jpg"));
    if (!Text::isValidUrl(upgraded))
        return picture;
    return QUrl(upgraded, QUrl::TolerantMode);
}

}

VideoEntry::VideoEntry(QString id, QString title, QUrl url, std::optional<QUrl> thumbnailURL,
                       std::optional<double> duration, std::optional<qint64> viewCount)
    : m_id(std::move(id))
    , m_title(std::move(title))
    , m_url(std::move(url))
    , m_thumbnailURL(std::move(thumbnailURL))
    , m_duration(duration)
    , m_viewCount(viewCount)
{
}

VideoEntry VideoEntry::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        throw VideoEntryDecodingError(QString(), QStringLiteral("Expected a JSON object for a media-list entry"));
    const QJsonObject object = json.toObject();

    const QJsonValue title = object.value(titleKey);
    if (title.isUndefined())
        throw VideoEntryDecodingError(titleKey, QStringLiteral("No value for key 'title'"));
    if (!title.isString())
        throw VideoEntryDecodingError(titleKey, QStringLiteral("Expected text for key 'title'"));

    const QJsonValue id = object.value(idKey);
    std::optional<QUrl> url = urlMember(object, QStringLiteral("webpage_url"));
    if (!url)
        url = urlMember(object, QStringLiteral("original_url"));
    if (!url)
        url = urlMember(object, urlKey);
    if (!url && id.isString())
        url = watchPageUrl(id.toString());
    if (!url)
        throw VideoEntryDecodingError(urlKey, QStringLiteral("Missing 'webpage_url', 'url', and 'id' fields"));

    const QString entryId = id.isString() ? id.toString() : Text::md5(url->toString(QUrl::FullyEncoded));

    const QJsonValue duration = object.value(durationKey);
    const QJsonValue viewCount = object.value(viewCountKey);

    std::optional<QUrl> thumbnail = urlMember(object, thumbnailUrlKey);
    if (!thumbnail)
        thumbnail = urlMember(object, QStringLiteral("thumbnail"));
    if (!thumbnail)
        thumbnail = bestThumbnail(object.value(QStringLiteral("thumbnails")));
    if (thumbnail)
        thumbnail = upgradedThumbnail(*thumbnail);

    return VideoEntry(entryId, title.toString(), *url, thumbnail,
                      duration.isDouble() ? std::optional<double>(duration.toDouble()) : std::nullopt,
                      PropertyCodec<qint64>::exact(viewCount));
}

std::optional<QJsonObject> VideoEntry::toJson() const
{
    QJsonObject object;
    object.insert(idKey, m_id);
    object.insert(titleKey, m_title);
    const auto url = PropertyCodec<QUrl>::write(m_url);
    if (!url)
        return std::nullopt;
    object.insert(urlKey, *url);
    if (m_thumbnailURL) {
        const auto thumbnail = PropertyCodec<QUrl>::write(*m_thumbnailURL);
        if (!thumbnail)
            return std::nullopt;
        object.insert(thumbnailUrlKey, *thumbnail);
    }
    if (m_duration) {
        const auto duration = PropertyCodec<double>::write(*m_duration);
        if (!duration)
            return std::nullopt;
        object.insert(durationKey, *duration);
    }
    if (m_viewCount)
        object.insert(viewCountKey, *m_viewCount);
    return object;
}
