#pragma once

#include "ClipsteadCore/Model/VideoEntry.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <concepts>
#include <optional>

// How one kind of value is read from and written to a property bag. `read` takes the stored JSON value
// and coerces it to the kind, or gives nothing; `write` gives the JSON value to store, or nothing when
// the value has no JSON form (the bag then keeps the key's old value).
template<class T>
struct PropertyCodec;

template<class T>
concept PropertyKind = requires(const QJsonValue &stored, const T &value) {
    { PropertyCodec<T>::read(stored) } -> std::same_as<std::optional<T>>;
    { PropertyCodec<T>::write(value) } -> std::same_as<std::optional<QJsonValue>>;
};

// A string as itself; a number (or flag, as 1 or 0) as its shortest decimal text.
template<>
struct PropertyCodec<QString>
{
    static std::optional<QString> read(const QJsonValue &stored);
    static std::optional<QJsonValue> write(const QString &value);
};

// A number truncated toward zero, or a string of an optional sign and digits; absent outside 64 bits.
template<>
struct PropertyCodec<qint64>
{
    static std::optional<qint64> read(const QJsonValue &stored);
    static std::optional<QJsonValue> write(qint64 value);

    // The stored value only when it is an integral JSON number within 64 bits: no truncation, no text.
    static std::optional<qint64> exact(const QJsonValue &stored);
};

// A number, or a string in the C locale's strtod form. Non-finite values are never stored; a whole value
// within 64 bits is stored as an integer.
template<>
struct PropertyCodec<double>
{
    static std::optional<double> read(const QJsonValue &stored);
    static std::optional<QJsonValue> write(double value);
};

// A flag, a number (non-zero is true), or the string "true", "false", "1" or "0" in any letter case.
template<>
struct PropertyCodec<bool>
{
    static std::optional<bool> read(const QJsonValue &stored);
    static std::optional<QJsonValue> write(bool value);
};

// Stored as the URL's fully encoded text; an invalid URL has no stored form.
template<>
struct PropertyCodec<QUrl>
{
    static std::optional<QUrl> read(const QJsonValue &stored);
    static std::optional<QJsonValue> write(const QUrl &value);
};

// Stored as the entry's own JSON object.
template<>
struct PropertyCodec<VideoEntry>
{
    static std::optional<VideoEntry> read(const QJsonValue &stored);
    static std::optional<QJsonValue> write(const VideoEntry &value);
};

// Stored as a JSON array of entries; one entry that cannot be read makes the whole list unreadable.
template<>
struct PropertyCodec<QList<VideoEntry>>
{
    static std::optional<QList<VideoEntry>> read(const QJsonValue &stored);
    static std::optional<QJsonValue> write(const QList<VideoEntry> &value);
};
