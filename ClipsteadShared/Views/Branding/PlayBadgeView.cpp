#include "ClipsteadShared/Views/Branding/PlayBadgeView.h"

#include "ClipsteadShared/Views/Branding/PlayBadge.h"

#include <QPainter>

PlayBadgeView::PlayBadgeView(qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(QRectF(0, 0, size, size).marginsAdded(PlayBadge::shadowMargins()).size().toSize());
}

void PlayBadgeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QMarginsF margins = PlayBadge::shadowMargins();
    PlayBadge::paint(painter, QRectF(margins.left(), margins.top(), m_size, m_size));
}
