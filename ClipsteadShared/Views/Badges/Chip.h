#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

// A short text on a tinted, rounded ground: the look of the status and role badges and the tag chips. A
// delegate paints it into a row as it is; ChipView shows one as a widget.
struct Chip
{
    QString text;
    QFont font;
    // Between the text and the edge of the ground.
    QMarginsF padding;
    QColor foreground;
    QColor background;
    qreal cornerRadius = 4;
    // A line just inside the edge, when set.
    std::optional<QColor> outline;

    QSizeF size() const;
    void paint(QPainter &painter, const QPointF &topLeft) const;
};
