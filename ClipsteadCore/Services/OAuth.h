#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The small pieces of an OAuth 2.0 authorisation-code sign-in with a loopback redirect: form and query
// encoding, the reading of the redirect's query, and the PKCE and `state` values that bind the answer to
// the request that asked for it.
namespace OAuth {

using Field = QPair<QString, QString>;

// "name=value&..." in the given order, every byte of a name or value outside the unreserved characters
// (letters, digits, "-", ".", "_", "~") percent-encoded, so no value can add or change a field. Serves both
// a form body and a query.
QByteArray formEncoded(const QList<Field> &fields);

// One item of a query: an item written without "=" has no value, "name=" has an empty one.
struct QueryItem
{
    QString name;
    std::optional<QString> value;
};

// The items of a raw (still percent-encoded) query, in order; names and values percent-decoded, "+" kept.
QList<QueryItem> queryItems(const QByteArray &rawQuery);

// The first item named `name`; none when there is no such item.
std::optional<QueryItem> firstItem(const QList<QueryItem> &items, const QString &name);

// A fresh PKCE code verifier: 32 random bytes from the system's secure source, base64url without padding.
QByteArray makeCodeVerifier();
// The S256 challenge of a verifier: base64url of its SHA-256, without padding.
QByteArray codeChallenge(const QByteArray &verifier);
// A fresh `state` value, as unguessable as a verifier.
QByteArray makeState();

}
