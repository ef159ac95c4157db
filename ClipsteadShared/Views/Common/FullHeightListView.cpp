#include "ClipsteadShared/Views/Common/FullHeightListView.h"

#include <QResizeEvent>

FullHeightListView::FullHeightListView(QWidget *parent)
    : QListView(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FullHeightListView::sizeHint() const
{
    // The rows' heights depend on the width, so they are laid out before they are measured.
    const_cast<FullHeightListView *>(this)->executeDelayedItemsLayout();
    const int frame = 2 * frameWidth();
    return {QListView::sizeHint().width(), contentsSize().height() + frame};
}

QSize FullHeightListView::minimumSizeHint() const
{
    return {QListView::minimumSizeHint().width(), sizeHint().height()};
}

void FullHeightListView::updateGeometries()
{
    QListView::updateGeometries();
    updateGeometry();
}

void FullHeightListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}
