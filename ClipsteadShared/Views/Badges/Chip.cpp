#include "ClipsteadShared/Views/Badges/Chip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

QSizeF Chip::size() const
{
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height()).grownBy(padding);
}

void Chip::paint(QPainter &painter, const QPointF &topLeft) const
{
    const QRectF ground(topLeft, size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(ground, cornerRadius, cornerRadius);
    if (outline) {
        painter.setPen(QPen(*outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ground.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
    painter.setPen(foreground);
    painter.setFont(font);
    painter.drawText(ground.marginsRemoved(padding), Qt::AlignCenter, text);
    painter.restore();
}
