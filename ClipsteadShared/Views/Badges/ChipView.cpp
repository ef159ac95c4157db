#include "ClipsteadShared/Views/Badges/ChipView.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

ChipView::ChipView(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ChipView::sizeHint() const
{
    const std::optional<Chip> shown = chip();
    if (!shown)
        return QSize(0, 0);
    const QSizeF size = shown->size();
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void ChipView::chipChanged()
{
    // Hidden, a view leaves no gap in its layout. A view without a parent is a window: whoever made it shows it.
    if (!chip())
        hide();
    else if (parentWidget())
        show();
    updateGeometry();
    update();
}

void ChipView::paintEvent(QPaintEvent *)
{
    if (const std::optional<Chip> shown = chip()) {
        QPainter painter(this);
        shown->paint(painter, QPointF(0, 0));
    }
}

void ChipView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        chipChanged();
    QWidget::changeEvent(event);
}
