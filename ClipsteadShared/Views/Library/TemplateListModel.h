#pragma once

#include "ClipsteadCore/Templates/TaskTemplate.h"

#include <QAbstractListModel>
#include <QList>

// The templates the task library offers, one row each: the name to show, the description as the row's
// help, and the template itself for the row's drawing and for adding it.
class TemplateListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int templateRole = Qt::UserRole;

    explicit TemplateListModel(QList<TaskTemplate> templates, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const TaskTemplate &templateAt(int row) const { return m_templates[row]; }
    // The row of the template with this id; -1 when none has it.
    int row(const QUuid &templateID) const;

private:
    QList<TaskTemplate> m_templates;
};
