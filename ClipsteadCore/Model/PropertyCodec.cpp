#include "ClipsteadCore/Model/PropertyCodec.h"

#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadCore/Foundation/Text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <cmath>

std::optional<QString> PropertyCodec<QString>::read(const QJsonValue &stored)
{
    if (stored.isString())
        return stored.toString();
    if (stored.isBool())
        return stored.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (stored.isDouble()) {
        if (const auto whole = PropertyCodec<qint64>::exact(stored))
            return QString::number(*whole);
        return Numbers::format(stored.toDouble());
    }
    return std::nullopt;
}

std::optional<QJsonValue> PropertyCodec<QString>::write(const QString &value)
{
    return QJsonValue(value);
}

std::optional<qint64> PropertyCodec<qint64>::read(const QJsonValue &stored)
{
    if (stored.isString())
        return Numbers::parseWholeNumber(stored.toString());
    if (stored.isBool())
        return stored.toBool() ? 1 : 0;
    if (stored.isDouble()) {
        if (const auto whole = PropertyCodec<qint64>::exact(stored))
            return whole;
        return Numbers::truncatedWholeNumber(stored.toDouble());
    }
    return std::nullopt;
}

std::optional<QJsonValue> PropertyCodec<qint64>::write(qint64 value)
{
    return QJsonValue(value);
}

std::optional<qint64> PropertyCodec<qint64>::exact(const QJsonValue &stored)
{
    // Qt holds a JSON number that is integral and fits 64 bits as an integer (beyond 2^53 only that
    // form is exact); every other number is a double.
    const QVariant variant = stored.toVariant();
    if (stored.isDouble() && variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    return std::nullopt;
}

std::optional<double> PropertyCodec<double>::read(const QJsonValue &stored)
{
    if (stored.isString())
        return Numbers::parseDouble(stored.toString());
    if (stored.isBool())
        return stored.toBool() ? 1.0 : 0.0;
    if (stored.isDouble())
        return stored.toDouble();
    return std::nullopt;
}

std::optional<QJsonValue> PropertyCodec<double>::write(double value)
{
    // JSON has no form for NaN or infinity, and Qt would quietly write them as null.
    if (!std::isfinite(value))
        return std::nullopt;
    // Qt writes a large whole double with an exponent ("1e+16") but reads that text back as an integer,
    // which it then writes out in full: the same value would change the bag's text at its next write.
    constexpr double twoToThe63 = 9223372036854775808.0;
    if (std::trunc(value) == value && value >= -twoToThe63 && value < twoToThe63)
        return QJsonValue(qint64(value));
    return QJsonValue(value);
}

std::optional<bool> PropertyCodec<bool>::read(const QJsonValue &stored)
{
    if (stored.isBool())
        return stored.toBool();
    if (stored.isDouble())
        return stored.toDouble() != 0;
    if (stored.isString()) {
        const QString text = stored.toString().toLower();
        if (text == u"true" || text == u"1")
            return true;
        if (text == u"false" || text == u"0")
            return false;
    }
    return std::nullopt;
}

std::optional<QJsonValue> PropertyCodec<bool>::write(bool value)
{
    return QJsonValue(value);
}

std::optional<QUrl> PropertyCodec<QUrl>::read(const QJsonValue &stored)
{
    if (!stored.isString() && !stored.isDouble() && !stored.isBool())
        return std::nullopt;
    // A number forms a URL from its decimal text, the same text a read as text gives.
    const QString text = *PropertyCodec<QString>::read(stored);
    if (!Text::isValidUrl(text))
        return std::nullopt;
    return QUrl(text, QUrl::TolerantMode);
}

std::optional<QJsonValue> PropertyCodec<QUrl>::write(const QUrl &value)
{
    if (!value.isValid())
        return std::nullopt;
    return QJsonValue(value.toString(QUrl::FullyEncoded));
}

std::optional<VideoEntry> PropertyCodec<VideoEntry>::read(const QJsonValue &stored)
{
    try {
        return VideoEntry::fromJson(stored);
    } catch (const VideoEntryDecodingError &) {
        return std::nullopt;
    }
}

std::optional<QJsonValue> PropertyCodec<VideoEntry>::write(const VideoEntry &value)
{
    const auto object = value.toJson();
    if (!object)
        return std::nullopt;
    return QJsonValue(*object);
}

std::optional<QList<VideoEntry>> PropertyCodec<QList<VideoEntry>>::read(const QJsonValue &stored)
{
    if (!stored.isArray())
        return std::nullopt;
    const QJsonArray array = stored.toArray();
    QList<VideoEntry> entries;
    entries.reserve(array.size());
    for (const QJsonValue element : array) {
        auto entry = PropertyCodec<VideoEntry>::read(element);
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}

std::optional<QJsonValue> PropertyCodec<QList<VideoEntry>>::write(const QList<VideoEntry> &value)
{
    QJsonArray array;
    for (const VideoEntry &entry : value) {
        const auto object = entry.toJson();
        if (!object)
            return std::nullopt;
        array.append(*object);
    }
    return QJsonValue(array);
}
