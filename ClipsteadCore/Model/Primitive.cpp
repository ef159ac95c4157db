#include "ClipsteadCore/Model/Primitive.h"

#include "ClipsteadCore/Foundation/JsonValues.h"

#include <QJsonDocument>

#include <atomic>

namespace {

// Items are made on any thread (templates make tasks, loads build trees), so the sequence is shared safely.
std::atomic<quint64> changeSequence = 0;

}

Primitive::Primitive(const QString &name, const QUuid &id)
    : m_id(id)
    , m_name(name)
{
    markChanged();
}

quint64 Primitive::lastChangeNumber()
{
    return changeSequence.load(std::memory_order_relaxed);
}

void Primitive::markChanged()
{
    m_changeNumber = changeSequence.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Primitive::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    markChanged();
    emit nameChanged();
}

void Primitive::setTags(const QStringList &tags)
{
    if (tags == m_tags)
        return;
    m_tags = tags;
    markChanged();
    emit tagsChanged();
}

void Primitive::setDescription(const QString &description)
{
    if (description == m_description)
        return;
    m_description = description;
    markChanged();
    emit descriptionChanged();
}

void Primitive::setPropertiesJSON(const QString &propertiesJSON)
{
    if (propertiesJSON == m_propertiesJSON)
        return;
    m_propertiesJSON = propertiesJSON;
    m_parsedProperties.reset();
    markChanged();
    emit propertiesJSONChanged();
}

void Primitive::setStatusValue(const QString &statusValue)
{
    if (statusValue == m_statusValue)
        return;
    m_statusValue = statusValue;
    markChanged();
    emit statusValueChanged();
}

const std::optional<QJsonObject> &Primitive::parsedProperties() const
{
    if (!m_parsedProperties) {
        // Qt's reader takes only an array or an object at the top level; of those only an object is a bag.
        const QJsonDocument document = QJsonDocument::fromJson(m_propertiesJSON.toUtf8());
        m_parsedProperties.emplace(document.isObject() ? std::optional(document.object()) : std::nullopt);
    }
    return *m_parsedProperties;
}

std::optional<QJsonValue> Primitive::storedProperty(const QString &key) const
{
    const std::optional<QJsonObject> &properties = parsedProperties();
    if (!properties)
        return std::nullopt;
    const auto found = properties->constFind(key);
    if (found == properties->constEnd())
        return std::nullopt;
    return *found;
}

void Primitive::assignProperties(const QJsonObject &properties)
{
    // QJsonObject keeps its keys sorted, and the indented form of an object read back from it is the same
    // text again, so rewriting an unchanged bag changes nothing and notifies nobody.
    setPropertiesJSON(QString::fromUtf8(QJsonDocument(properties).toJson(QJsonDocument::Indented)));
}

void Primitive::writeProperty(const QString &key, const std::optional<QJsonValue> &encoded)
{
    QJsonObject properties = parsedProperties().value_or(QJsonObject());
    if (encoded)
        properties.insert(key, *encoded);
    assignProperties(properties);
}

void Primitive::removeProperty(const QString &key)
{
    removeProperties({key});
}

void Primitive::removeProperties(const QStringList &keys)
{
    QJsonObject properties = parsedProperties().value_or(QJsonObject());
    for (const QString &key : keys)
        properties.remove(key);
    assignProperties(properties);
}

QJsonObject Primitive::reservedProperties() const
{
    QJsonObject reserved;
    const QJsonObject properties = parsedProperties().value_or(QJsonObject());
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (it.key().startsWith(reservedKeyPrefix))
            reserved.insert(it.key(), it.value());
    }
    return reserved;
}

void Primitive::mergeProperties(const QJsonObject &incoming, bool overwrite)
{
    const QJsonObject properties = parsedProperties().value_or(QJsonObject());
    // Inserting a key moves every key after it, so the smaller object's entries go into the larger one.
    const bool intoIncoming = incoming.size() > properties.size();
    QJsonObject merged = intoIncoming ? incoming : properties;
    if (intoIncoming) {
        // Qt would write a non-finite number as null: a value holding one is not stored. (The codecs refuse
        // them before a typed write gets here.)
        QStringList unstorable;
        // A text always has a JSON form, and is not copied to be asked.
        for (auto it = incoming.begin(); it != incoming.end(); ++it) {
            if (!it.value().isString() && !JsonValues::hasJsonForm(it.value()))
                unstorable.append(it.key());
        }
        for (const QString &key : std::as_const(unstorable))
            merged.remove(key);
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            if (!overwrite || !merged.contains(it.key()))
                merged.insert(it.key(), it.value());
        }
    } else {
        for (auto it = incoming.begin(); it != incoming.end(); ++it) {
            if ((overwrite || !merged.contains(it.key())) && JsonValues::hasJsonForm(it.value()))
                merged.insert(it.key(), it.value());
        }
    }
    assignProperties(merged);
}
