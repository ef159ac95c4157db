#include "ClipsteadCore/Services/OAuth.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>

#include <array>

namespace OAuth {

QByteArray formEncoded(const QList<Field> &fields)
{
    QByteArray text;
    for (const Field &field : fields) {
        if (!text.isEmpty())
            text += '&';
        text += field.first.toUtf8().toPercentEncoding() + '=' + field.second.toUtf8().toPercentEncoding();
    }
    return text;
}

QList<QueryItem> queryItems(const QByteArray &rawQuery)
{
    QList<QueryItem> items;
    if (rawQuery.isEmpty())
        return items;
    for (const QByteArray &part : rawQuery.split('&')) {
        const qsizetype equals = part.indexOf('=');
        if (equals < 0) {
            items.append({QUrl::fromPercentEncoding(part), std::nullopt});
        } else {
            items.append({QUrl::fromPercentEncoding(part.left(equals)), QUrl::fromPercentEncoding(part.mid(equals + 1))});
        }
    }
    return items;
}

std::optional<QueryItem> firstItem(const QList<QueryItem> &items, const QString &name)
{
    for (const QueryItem &item : items) {
        if (item.name == name)
            return item;
    }
    return std::nullopt;
}

namespace {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomToken()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return base64Url(QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)));
}

}

QByteArray makeCodeVerifier()
{
    return randomToken();
}

QByteArray codeChallenge(const QByteArray &verifier)
{
    return base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
}

QByteArray makeState()
{
    return randomToken();
}

}
