#pragma once

#include "ClipsteadCore/Model/AnyHierarchyItem.h"
#include "ClipsteadCore/Model/PropertyCodec.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

// An item of the project tree: a project, a job or a task. Besides its stored fields it carries a
// property bag, one JSON object kept as text in `propertiesJSON`. The text is the bag's only storage:
// every read parses it and every write parses it, changes it and serialises it again (pretty-printed,
// keys sorted), so the text never disagrees with a parsed copy.
//
// Setters notify only when the value changes. Items live on the main thread and are held by
// std::shared_ptr, top-down from the project.
class Primitive : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUuid id READ id CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QStringList tags READ tags WRITE setTags NOTIFY tagsChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QString propertiesJSON READ propertiesJSON WRITE setPropertiesJSON NOTIFY propertiesJSONChanged)
    Q_PROPERTY(QString statusValue READ statusValue WRITE setStatusValue NOTIFY statusValueChanged)

public:
    static constexpr QLatin1StringView reservedKeyPrefix{"cs_"};

    QUuid id() const { return m_id; }

    // The item's place in the one sequence of changes that every item shares: a new item, and every change
    // of what the store keeps of it (its name, tags, description, bag, status, or its place in its parent's
    // list), takes the sequence's next number. A save that notes `lastChangeNumber()` as it starts can later
    // tell every item changed since.
    quint64 changeNumber() const { return m_changeNumber; }
    static quint64 lastChangeNumber();
    // Takes the next number: for the setters, and for a parent whose list gave the item another place.
    void markChanged();

    QString name() const { return m_name; }
    void setName(const QString &name);

    QStringList tags() const { return m_tags; }
    void setTags(const QStringList &tags);

    QString description() const { return m_description; }
    void setDescription(const QString &description);

    QString propertiesJSON() const { return m_propertiesJSON; }
    void setPropertiesJSON(const QString &propertiesJSON);

    // Projects and jobs keep their status as free text; a task maps it onto its run state.
    virtual QString statusValue() const { return m_statusValue; }
    virtual void setStatusValue(const QString &statusValue);

    // Re-derives the fields an item mirrors into its bag, after the bag was loaded from storage.
    virtual void loadFromProperties() {}

    // A project's jobs or a job's tasks (an empty list when there are none); absent for a task.
    virtual std::optional<QList<AnyHierarchyItem>> children() const = 0;

    // The bag operations below hide QObject's dynamic-property accessors, which the model does not use.

    // The bag's value under `key` coerced to T; absent when the key is missing, the bag text is not a
    // JSON object, or the value cannot be read as T.
    template<PropertyKind T>
    std::optional<T> property(const QString &key) const
    {
        const auto stored = storedProperty(key);
        if (!stored)
            return std::nullopt;
        return PropertyCodec<T>::read(*stored);
    }

    // Stores `value` under `key`, or removes the key when the value is absent. A value without a JSON form
    // leaves the key as it was; the bag is rewritten either way.
    template<PropertyKind T>
    void setProperty(const std::optional<T> &value, const QString &key)
    {
        if (value)
            writeProperty(key, PropertyCodec<T>::write(*value));
        else
            removeProperty(key);
    }
    template<PropertyKind T>
    void setProperty(const T &value, const QString &key)
    {
        writeProperty(key, PropertyCodec<T>::write(value));
    }
    void setProperty(const char *value, const QString &key) { setProperty(QString::fromUtf8(value), key); }
    void setProperty(std::nullopt_t, const QString &key) { removeProperty(key); }
    void removeProperty(const QString &key);
    // Removes every key of `keys`, in one rewrite of the bag.
    void removeProperties(const QStringList &keys);

    // The entries whose key begins with "cs_" (case-sensitive), values unchanged.
    QJsonObject reservedProperties() const;

    // Stores each incoming entry whose key is missing from the bag, or every entry when `overwrite` is set.
    // The bag is rewritten even when nothing was added.
    void mergeProperties(const QJsonObject &incoming, bool overwrite);

signals:
    void nameChanged();
    void tagsChanged();
    void descriptionChanged();
    void propertiesJSONChanged();
    void statusValueChanged();

protected:
    Primitive(const QString &name, const QUuid &id);

    // The items of a child list from `from` on stand elsewhere in it now, so their rows change.
    template<class Item>
    static void markMovedFrom(const QList<std::shared_ptr<Item>> &items, qsizetype from)
    {
        for (qsizetype i = from; i < items.size(); ++i)
            items[i]->markChanged();
    }

private:
    // The bag read from its text, kept until the text changes: a form reads many values between two edits.
    const std::optional<QJsonObject> &parsedProperties() const;
    std::optional<QJsonValue> storedProperty(const QString &key) const;
    // `encoded` is absent when the value had no JSON form.
    void writeProperty(const QString &key, const std::optional<QJsonValue> &encoded);
    void assignProperties(const QJsonObject &properties);

    const QUuid m_id;
    quint64 m_changeNumber = 0;
    QString m_name;
    QStringList m_tags;
    QString m_description;
    QString m_propertiesJSON = QStringLiteral("{}");
    // Empty until the text is read; then the bag, or none when the text is not a JSON object.
    mutable std::optional<std::optional<QJsonObject>> m_parsedProperties;
    QString m_statusValue = QStringLiteral("Pending");
};
