#include "ClipsteadShared/Views/Library/TemplateListModel.h"

TemplateListModel::TemplateListModel(QList<TaskTemplate> templates, QObject *parent)
    : QAbstractListModel(parent)
    , m_templates(std::move(templates))
{
}

int TemplateListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_templates.size());
}

QVariant TemplateListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const TaskTemplate &entry = m_templates[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return entry.name();
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return entry.description();
    default:
        return {};
    }
}

int TemplateListModel::row(const QUuid &templateID) const
{
    for (qsizetype row = 0; row < m_templates.size(); ++row) {
        if (m_templates[row].id() == templateID)
            return int(row);
    }
    return -1;
}
