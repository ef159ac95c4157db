#include "ClipsteadShared/Views/Branding/PlayBadge.h"

#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace PlayBadge {

namespace {

constexpr qreal shadowRadius = 10;
constexpr qreal shadowOffsetY = 5;
constexpr qreal shadowOpacity = 0.1;
// The play symbol fits a square of this share of the badge, moved right by the second share so the triangle
// looks centred.
constexpr qreal symbolShare = 0.35;
constexpr qreal symbolShiftShare = 0.03;
// The symbol's width to its height, and how round its corners are.
constexpr qreal triangleAspect = 0.82;
constexpr qreal cornerShare = 0.09;

// A triangle pointing right, centred in `box` at the largest size that fits, with rounded corners.
QPainterPath playTriangle(const QRectF &box)
{
    const qreal height = std::min(box.height(), box.width() / triangleAspect);
    const qreal width = height * triangleAspect;
    const QPointF topLeft(box.center().x() - width / 2, box.center().y() - height / 2);
    const QPointF corners[] = {topLeft, QPointF(topLeft.x(), topLeft.y() + height),
                               QPointF(topLeft.x() + width, topLeft.y() + height / 2)};
    const qreal rounding = cornerShare * height;
    const auto toward = [rounding](const QPointF &from, const QPointF &to) {
        const QPointF direction = to - from;
        const qreal length = std::hypot(direction.x(), direction.y());
        return from + direction * (rounding / length);
    };
    QPainterPath path;
    for (int i = 0; i < 3; ++i) {
        const QPointF &previous = corners[(i + 2) % 3];
        const QPointF &corner = corners[i];
        const QPointF &next = corners[(i + 1) % 3];
        if (i == 0)
            path.moveTo(toward(corner, previous));
        else
            path.lineTo(toward(corner, previous));
        path.quadTo(corner, toward(corner, next));
    }
    path.closeSubpath();
    return path;
}

// Three box blurs of the alpha channel, close to a Gaussian blur of the given radius.
void blurAlpha(QImage &image, qreal radius)
{
    const int box = std::max(1, int(std::lround(radius / 2)));
    const int width = image.width();
    const int height = image.height();
    std::vector<int> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * width + x] = qAlpha(line[x]);
    }
    std::vector<int> pass(alpha.size());
    const auto blurLine = [box](const int *in, int *out, int count, int stride) {
        int sum = 0;
        for (int i = -box; i <= box; ++i)
            sum += in[std::clamp(i, 0, count - 1) * stride];
        for (int i = 0; i < count; ++i) {
            out[i * stride] = sum / (2 * box + 1);
            sum += in[std::clamp(i + box + 1, 0, count - 1) * stride] - in[std::clamp(i - box, 0, count - 1) * stride];
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < height; ++y)
            blurLine(&alpha[size_t(y) * width], &pass[size_t(y) * width], width, 1);
        for (int x = 0; x < width; ++x)
            blurLine(&pass[x], &alpha[x], height, width);
    }
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgba(0, 0, 0, alpha[size_t(y) * width + x]);
    }
}

}

QMarginsF shadowMargins()
{
    return QMarginsF(shadowRadius, shadowRadius - shadowOffsetY, shadowRadius, shadowRadius + shadowOffsetY);
}

void paint(QPainter &painter, const QRectF &circle)
{
    // Drawn as one group on a layer of its own, so the triangle cuts through the circle and its shadow only.
    const QRectF area = circle.marginsAdded(shadowMargins());
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    const QRectF local = circle.translated(-area.topLeft());
    {
        QImage shadow(layer.size(), QImage::Format_ARGB32);
        shadow.setDevicePixelRatio(scale);
        shadow.fill(Qt::transparent);
        QPainter shadowPainter(&shadow);
        shadowPainter.setRenderHint(QPainter::Antialiasing);
        shadowPainter.setPen(Qt::NoPen);
        shadowPainter.setBrush(QColor(0, 0, 0, qRound(255 * shadowOpacity)));
        shadowPainter.drawEllipse(local.translated(0, shadowOffsetY));
        shadowPainter.end();
        blurAlpha(shadow, shadowRadius * scale);

        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        layerPainter.drawImage(QPointF(0, 0), shadow);
        layerPainter.setPen(Qt::NoPen);
        layerPainter.setBrush(ViewStyle::badgeColor);
        layerPainter.drawEllipse(local);
        const qreal side = circle.width() * symbolShare;
        QRectF symbolBox(0, 0, side, side);
        symbolBox.moveCenter(local.center() + QPointF(circle.width() * symbolShiftShare, 0));
        layerPainter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        layerPainter.setBrush(Qt::black);
        layerPainter.drawPath(playTriangle(symbolBox));
    }
    painter.drawImage(area.topLeft(), layer);
}

}
