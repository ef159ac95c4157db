#pragma once

#include "ClipsteadCore/Model/AnyHierarchyItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>

#include <optional>

class AppState;

// The projects at the top of the tree, one row each, in the tree's order: the name beside a folder. Follows
// the tree and every project's name.
class ProjectListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit ProjectListModel(AppState &appState, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The tree item of a row.
    std::optional<AnyHierarchyItem> item(const QModelIndex &index) const;
    // The row of a project; invalid when no row shows it.
    QModelIndex indexOf(const QUuid &id) const;

private:
    void reload();

    AppState &m_appState;
    QList<AnyHierarchyItem> m_projects;
    QList<QMetaObject::Connection> m_nameConnections;
};
