#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One connected channel of the video platform. The channel id identifies it; the title and the avatar
// address are kept as the platform last reported them.
struct YouTubeAccount
{
    QString id;
    QString title;
    std::optional<QString> thumbnailURL;

    // {"id", "title", "thumbnailURL"}, the last left out when there is none.
    QJsonObject toJson() const;
    // Needs a text "id" and "title"; "thumbnailURL" may be missing or null. None for anything else.
    static std::optional<YouTubeAccount> fromJson(const QJsonObject &object);

    // The stored form of the list of connected channels: a compact JSON array in the list's order.
    static QByteArray encodeList(const QList<YouTubeAccount> &accounts);
    // The whole list, or none when the data is not such an array or any element does not decode.
    static std::optional<QList<YouTubeAccount>> decodeList(const QByteArray &data);

    friend bool operator==(const YouTubeAccount &, const YouTubeAccount &) = default;
};
