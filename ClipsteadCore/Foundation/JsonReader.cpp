#include "ClipsteadCore/Foundation/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <utility>

JsonReader::Error::Error(QString message)
    : m_message(std::move(message))
{
}

JsonReader::JsonReader(QJsonValue value, QString path)
    : m_value(std::move(value))
    , m_path(std::move(path))
{
}

JsonReader JsonReader::parse(const QByteArray &data)
{
    const QJsonDocument parsed = document(data);
    return JsonReader(parsed.isObject() ? QJsonValue(parsed.object()) : QJsonValue(parsed.array()), {});
}

QJsonDocument JsonReader::document(const QByteArray &data)
{
    QJsonParseError error;
    QJsonDocument parsed = QJsonDocument::fromJson(data, &error);
    if (parsed.isNull()) {
        throw Error(
            QStringLiteral("The data couldn't be read because it isn't valid JSON (%1).").arg(error.errorString()));
    }
    return parsed;
}

bool JsonReader::isPresent() const
{
    return !m_value.isUndefined() && !m_value.isNull();
}

void JsonReader::fail(const QString &expected) const
{
    const QString where = m_path.isEmpty() ? QStringLiteral("the top level") : u'"' + m_path + u'"';
    if (m_value.isUndefined() || m_value.isNull())
        throw Error(QStringLiteral("The data couldn't be read because %1 is missing.").arg(where));
    throw Error(QStringLiteral("The data couldn't be read because %1 is not %2.").arg(where, expected));
}

JsonReader JsonReader::member(const QString &key) const
{
    if (!m_value.isObject())
        fail(QStringLiteral("an object"));
    const QString path = m_path.isEmpty() ? key : m_path + u'.' + key;
    return JsonReader(m_value.toObject().value(key), path);
}

QList<JsonReader> JsonReader::elements() const
{
    if (!m_value.isArray())
        fail(QStringLiteral("an array"));
    const QJsonArray array = m_value.toArray();
    QList<JsonReader> elements;
    elements.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        elements.append(JsonReader(array.at(i), m_path + u'[' + QString::number(i) + u']'));
    return elements;
}

QString JsonReader::string() const
{
    if (!m_value.isString())
        fail(QStringLiteral("a text"));
    return m_value.toString();
}

double JsonReader::number() const
{
    if (!m_value.isDouble())
        fail(QStringLiteral("a number"));
    return m_value.toDouble();
}

qint64 JsonReader::integer() const
{
    if (!m_value.isDouble())
        fail(QStringLiteral("an integer"));
    // Qt keeps integers written without fraction exactly; other numbers arrive as doubles.
    const QVariant variant = m_value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = m_value.toDouble();
    // 2^63 is exact as a double; everything below it in magnitude converts without overflow.
    if (number != std::trunc(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        fail(QStringLiteral("an integer"));
    return qint64(number);
}

bool JsonReader::boolean() const
{
    if (!m_value.isBool())
        fail(QStringLiteral("a Boolean"));
    return m_value.toBool();
}

QStringList JsonReader::strings() const
{
    QStringList strings;
    for (const JsonReader &element : elements())
        strings.append(element.string());
    return strings;
}

QJsonValue JsonReader::anyValue() const
{
    if (m_value.isUndefined())
        fail(QString());
    return m_value;
}
