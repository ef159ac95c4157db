#pragma once

#include "ClipsteadCore/Storage/PropertyItem.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

// A task's raw property bag as a table of two columns, "Name" and "Value", sorted by name. The keys that say
// what the task runs are left out; the pipeline's own values ("cs_" keys) are shown dimmed.
class TaskPropertyTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { nameColumn, valueColumn, columnCount_ };

    explicit TaskPropertyTableModel(QObject *parent = nullptr);

    // The rows of a bag text: one per key that is not hidden, its value as text, sorted by key in the order
    // of its characters' code points; none when the text is not a JSON object.
    static QList<PropertyItem> propertyItems(const QString &propertiesJSON);

    const QList<PropertyItem> &items() const { return m_items; }
    // Shows the rows of this bag text; a text with the same rows changes nothing.
    void setPropertiesJSON(const QString &propertiesJSON);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<PropertyItem> m_items;
};
