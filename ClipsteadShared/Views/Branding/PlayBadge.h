#pragma once

#include <QMarginsF>
#include <QRectF>

class QPainter;

// The product's play badge: a circle in the badge colour with a soft shadow below it, and a play triangle cut
// out of it, through which whatever lies behind the badge shows. The welcome view and the logo draw it.
namespace PlayBadge {

// How far the shadow reaches beyond the circle; it does not scale with the badge.
QMarginsF shadowMargins();

// Draws the badge whose circle fills `circle` (a square). The shadow falls outside it, within shadowMargins().
void paint(QPainter &painter, const QRectF &circle);

}
