#pragma once

#include <QString>
#include <QUrl>

class UserDefaults;

// Where the outside peers (the back end, xAI, ...) are reached. Each peer's base address is a setting whose
// default is the peer's public address; the environment variable `CLIPSTEAD_<PEER>_BASE_URL` overrides the
// setting for one run (a staging back end, a local fake) without touching what the user stored.
namespace ServiceAddress {

// The base address of the peer with the setting `settingKey`: the environment variable when it is set and not
// empty, else the setting. An empty QUrl when that text is not a usable base address (see `parse`).
QUrl baseUrl(const QString &settingKey, const char *environmentVariable, const UserDefaults &defaults);

// `text` as a base address: an https address, or an http one on this computer's loopback interface (tokens
// and keys travel with the requests, and must not cross a network in the clear), with no user, query or
// fragment. An empty QUrl for anything else.
QUrl parse(const QString &text);

// `path` ("/api/x") below the base address, which may itself carry a path prefix. Empty for an empty base.
QUrl endpoint(const QUrl &base, const QString &path);

// `url` with `segment` as one more path segment, percent-encoded so that a "/", "?" or "#" in it (an id a
// peer or a user gave) stays inside the segment. Empty for an empty `url`.
QUrl appendingPathSegment(const QUrl &url, const QString &segment);

}
