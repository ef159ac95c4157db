#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Strict reading of a peer's JSON reply into records: every member asked for must be there with the
// asked type (a null counts as missing), other members are ignored. Any break in that contract is one
// `JsonReader::Error`, whose text names the member by its path ("candidates[0].content.parts").
class JsonReader
{
public:
    class Error : public ClipsteadError
    {
    public:
        explicit Error(QString message);
        QString description() const override { return m_message; }

    private:
        QString m_message;
    };

    // The document in `data`; throws when it is not JSON.
    static JsonReader parse(const QByteArray &data);
    // The same document for a lenient walk of its own; throws the same error.
    static QJsonDocument document(const QByteArray &data);

    // The member `key` of this object.
    JsonReader member(const QString &key) const;
    // The elements of this array, in order.
    QList<JsonReader> elements() const;

    // False when the member or element is missing or null: an optional field that was left out.
    bool isPresent() const;

    QString string() const;
    // Any finite number.
    double number() const;
    // A number without fraction within 64 bits.
    qint64 integer() const;
    // Only the JSON literals true and false.
    bool boolean() const;
    QStringList strings() const;
    // The value whatever its type, null included, for a field that reads any value leniently; only a
    // missing member fails.
    QJsonValue anyValue() const;

    // The value as it stands, for a lenient look of the caller's own.
    const QJsonValue &value() const { return m_value; }

private:
    JsonReader(QJsonValue value, QString path);
    [[noreturn]] void fail(const QString &expected) const;

    QJsonValue m_value;
    QString m_path;
};
