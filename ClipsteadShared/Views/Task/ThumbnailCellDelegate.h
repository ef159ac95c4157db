#pragma once

#include <QStyledItemDelegate>

// Paints a cell of the thumbnail grid: the frame filling a rounded 140 by 80 box (outlined in green, with a
// check mark, when it is the chosen one; "No Image" when its file is gone), and below it the caption
// "score - emotion" and the frame's time. The cell spans its column of the grid.
class ThumbnailCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr QSize frameSize{140, 80};
    static inline const QString noImageText = QStringLiteral("No Image");

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The height of a cell's content, without the space below it.
    static int contentHeight();
    // Where the frame of the cell painted in `cellRect` lies.
    static QRect frameRect(const QRect &cellRect);
};
