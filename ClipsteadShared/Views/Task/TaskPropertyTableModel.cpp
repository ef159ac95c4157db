#include "ClipsteadShared/Views/Task/TaskPropertyTableModel.h"

#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadCore/Model/Primitive.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace {

// What a task runs and how: the template's fields, and their twins with the pipeline's prefix.
bool isHiddenKey(const QString &key)
{
    static const QStringList keys = QStringList()
        << QStringLiteral("command_template") << QStringLiteral("ui_definition") << QStringLiteral("native_action")
        << QStringLiteral("role") << QStringLiteral("status") << QStringLiteral("cs_command_template")
        << QStringLiteral("cs_ui_definition") << QStringLiteral("cs_native_action") << QStringLiteral("cs_role")
        << QStringLiteral("cs_status");
    return keys.contains(key);
}

bool isPipelineKey(const QString &key)
{
    return key.startsWith(Primitive::reservedKeyPrefix);
}

QString compactText(const QJsonValue &value)
{
    // A document holds only arrays and objects, so a single value is written as the one element of an array
    // and the brackets are taken off again.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array: {
        QStringList elements;
        for (const QJsonValue &element : value.toArray())
            elements.append(compactText(element));
        return u'[' + elements.join(QLatin1String(", ")) + u']';
    }
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return Numbers::format(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Null:
        return QStringLiteral("<null>");
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

// Code point by code point: UTF-16 order would put characters beyond the first plane before some within it.
bool comesBefore(const PropertyItem &a, const PropertyItem &b)
{
    const QList<uint> left = a.name.toUcs4();
    const QList<uint> right = b.name.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

}

TaskPropertyTableModel::TaskPropertyTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QList<PropertyItem> TaskPropertyTableModel::propertyItems(const QString &propertiesJSON)
{
    const QJsonDocument document = QJsonDocument::fromJson(propertiesJSON.toUtf8());
    if (!document.isObject())
        return {};
    const QJsonObject properties = document.object();
    QList<PropertyItem> items;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (!isHiddenKey(it.key()))
            items.append({it.key(), it.key(), valueText(it.value())});
    }
    std::stable_sort(items.begin(), items.end(), comesBefore);
    return items;
}

void TaskPropertyTableModel::setPropertiesJSON(const QString &propertiesJSON)
{
    QList<PropertyItem> items = propertyItems(propertiesJSON);
    if (items == m_items)
        return;
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int TaskPropertyTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int TaskPropertyTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant TaskPropertyTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const PropertyItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == nameColumn ? item.name : item.value;
    case Qt::FontRole:
        return isPipelineKey(item.name) ? ViewStyle::systemFont(11) : ViewStyle::font(ViewStyle::TextStyle::body);
    case Qt::ForegroundRole:
        if (isPipelineKey(item.name)) {
            // Half-strength secondary, on the table's ground, yet never too faint to read.
            const QPalette palette = QGuiApplication::palette();
            return Contrast::faded(ViewStyle::color(ViewStyle::Tint::secondary, palette), 0.5,
                                   palette.color(QPalette::Base));
        }
        return {};
    default:
        return {};
    }
}

QVariant TaskPropertyTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == nameColumn ? QStringLiteral("Name") : QStringLiteral("Value");
}
