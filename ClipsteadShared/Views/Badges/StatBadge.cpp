#include "ClipsteadShared/Views/Badges/StatBadge.h"

#include "ClipsteadShared/Views/Style/Contrast.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QMarginsF padding(10, 4, 10, 4);
constexpr qreal spacing = 6;
constexpr qreal cornerRadius = 6;

QFont valueFont()
{
    return ViewStyle::systemFont(14, QFont::Bold);
}

QFont labelFont()
{
    return ViewStyle::systemFont(12, QFont::Medium);
}

}

StatBadge::StatBadge(const QString &label, const QString &value, ViewStyle::Tint color, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(value)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatBadge::sizeHint() const
{
    const QFontMetricsF valueMetrics(valueFont());
    const QFontMetricsF labelMetrics(labelFont());
    const QSizeF content(valueMetrics.horizontalAdvance(m_value) + spacing + labelMetrics.horizontalAdvance(m_label),
                         std::max(valueMetrics.height(), labelMetrics.height()));
    const QSizeF size = content.grownBy(padding);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void StatBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = ViewStyle::color(m_color, palette());
    const QColor background = ViewStyle::withOpacity(color, 0.1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Both texts read as text on the tinted ground, where a tint as the desktop has it (red reads at 2.7:1 in the
    // light appearance) and the secondary colour can fall short.
    const auto readable = [this, &background](const QColor &text) {
        return Contrast::readableOn(text, background, palette().color(backgroundRole()));
    };

    // Both texts centred on one line through the middle of the badge.
    const QRectF content = QRectF(rect()).marginsRemoved(padding);
    painter.setFont(valueFont());
    painter.setPen(readable(color));
    const qreal valueWidth = QFontMetricsF(valueFont()).horizontalAdvance(m_value);
    painter.drawText(QRectF(content.left(), content.top(), valueWidth, content.height()), Qt::AlignCenter, m_value);
    painter.setFont(labelFont());
    painter.setPen(readable(ViewStyle::color(ViewStyle::Tint::secondary, palette())));
    painter.drawText(QRectF(content.left() + valueWidth + spacing, content.top(),
                            content.width() - valueWidth - spacing, content.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_label);
}
