#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// Paints a row of the AI clip list as a card: the title with the clip's type as a badge, the description, the
// start and end times, a "CLIPPED" badge once the clip became a project, and the "Create New" button, which
// is always enabled. The card's height follows its description at the list's width.
class AIClipCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static inline const QString createNewText = QStringLiteral("Create New");

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the "Create New" button of the row painted in `rowRect` lies.
    QRect createButtonRect(const QRect &rowRect, const QModelIndex &index) const;

signals:
    // "Create New" was clicked on a row.
    void createRequested(int row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    // The row whose button is held down.
    QPersistentModelIndex m_pressed;
};
