#pragma once

#include <QStyledItemDelegate>

class QListView;
class TemplateListModel;

// Draws one template of the library: its symbol in the accent colour on a tinted square, its name, and a dot
// in the colour of its role for every role but a plain task's. The description is the row's help, not drawn.
class TemplateRow : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Each row spans the width of `view`.
    TemplateRow(const TemplateListModel &model, QListView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    const TemplateListModel &m_model;
    QListView *m_view;
};
