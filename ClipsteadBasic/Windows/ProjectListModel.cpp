#include "ClipsteadBasic/Windows/ProjectListModel.h"

#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"

ProjectListModel::ProjectListModel(AppState &appState, QObject *parent)
    : QAbstractListModel(parent)
    , m_appState(appState)
{
    connect(&appState, &AppState::rootItemsChanged, this, &ProjectListModel::reload);
    reload();
}

int ProjectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_projects.size());
}

QVariant ProjectListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_projects.size())
        return {};
    const AnyHierarchyItem &project = m_projects[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return project.base->name();
    case Qt::DecorationRole:
        return SymbolIcons::icon(QStringLiteral("folder"), ViewStyle::Tint::accent);
    case IdRole:
        return project.id;
    default:
        return {};
    }
}

std::optional<AnyHierarchyItem> ProjectListModel::item(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_projects.size())
        return std::nullopt;
    return m_projects[index.row()];
}

QModelIndex ProjectListModel::indexOf(const QUuid &id) const
{
    for (int row = 0; row < m_projects.size(); ++row) {
        if (m_projects[row].id == id)
            return index(row);
    }
    return {};
}

void ProjectListModel::reload()
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(m_nameConnections))
        disconnect(connection);
    m_nameConnections.clear();
    m_projects.clear();
    for (const AnyHierarchyItem &item : m_appState.rootItems()) {
        const auto project = item.as<Project>();
        if (!project)
            continue;
        m_projects.append(item);
        m_nameConnections.append(connect(project.get(), &Primitive::nameChanged, this, [this, id = item.id] {
            const QModelIndex changed = indexOf(id);
            emit dataChanged(changed, changed, {Qt::DisplayRole});
        }));
    }
    endResetModel();
}
