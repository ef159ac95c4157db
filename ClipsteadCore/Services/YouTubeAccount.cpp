#include "ClipsteadCore/Services/YouTubeAccount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

const QString idKey = QStringLiteral("id");
const QString titleKey = QStringLiteral("title");
const QString thumbnailKey = QStringLiteral("thumbnailURL");

}

QJsonObject YouTubeAccount::toJson() const
{
    QJsonObject object{{idKey, id}, {titleKey, title}};
    if (thumbnailURL)
        object.insert(thumbnailKey, *thumbnailURL);
    return object;
}

std::optional<YouTubeAccount> YouTubeAccount::fromJson(const QJsonObject &object)
{
    const QJsonValue id = object.value(idKey);
    const QJsonValue title = object.value(titleKey);
    const QJsonValue thumbnail = object.value(thumbnailKey);
    if (!id.isString() || !title.isString())
        return std::nullopt;
    YouTubeAccount account{id.toString(), title.toString(), std::nullopt};
    if (thumbnail.isString())
        account.thumbnailURL = thumbnail.toString();
    else if (!thumbnail.isUndefined() && !thumbnail.isNull())
        return std::nullopt;
    return account;
}

QByteArray YouTubeAccount::encodeList(const QList<YouTubeAccount> &accounts)
{
    QJsonArray array;
    for (const YouTubeAccount &account : accounts)
        array.append(account.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<YouTubeAccount>> YouTubeAccount::decodeList(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<YouTubeAccount> accounts;
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        std::optional<YouTubeAccount> account = fromJson(element.toObject());
        if (!account)
            return std::nullopt;
        accounts.append(std::move(*account));
    }
    return accounts;
}
