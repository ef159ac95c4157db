#include "ClipsteadShared/Views/Task/ThumbnailCellDelegate.h"

#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"
#include "ClipsteadShared/Views/Task/ThumbnailCandidateListModel.h"

#include <QFontDatabase>
#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace {

using ViewStyle::Tint;

// Room above the frame for the check mark, which stands out of its corner.
constexpr int badgeOverhang = 5;
constexpr int badgeSize = 20;
constexpr int frameToCaption = 8;
constexpr int captionToTime = 2;
constexpr int outlineWidth = 3;

QFont captionFont()
{
    return ViewStyle::systemFont(11, QFont::Bold);
}

QFont timestampFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    return font;
}

// The image scaled to cover `size`, its middle part cut out.
QImage filling(const QImage &image, const QSize &size)
{
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy(QRect(QPoint((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2), size));
}

}

int ThumbnailCellDelegate::contentHeight()
{
    return badgeOverhang + frameSize.height() + frameToCaption + QFontMetrics(captionFont()).height() + captionToTime
           + QFontMetrics(timestampFont()).height();
}

QRect ThumbnailCellDelegate::frameRect(const QRect &cellRect)
{
    return QRect(QPoint(cellRect.center().x() - frameSize.width() / 2, cellRect.top() + badgeOverhang), frameSize);
}

void ThumbnailCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QPalette &palette = option.palette;
    const QColor green = ViewStyle::color(Tint::green, palette);
    const bool selected = index.data(ThumbnailCandidateListModel::IsSelectedRole).toBool();
    const QImage image = index.data(ThumbnailCandidateListModel::ImageRole).value<QImage>();
    const QRect frame = frameRect(option.rect);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, 8, 8);
    if (image.isNull()) {
        painter->fillPath(rounded, ViewStyle::withOpacity(ViewStyle::color(Tint::gray, palette), 0.1));
        painter->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2));
        painter->setPen(ViewStyle::color(Tint::primary, palette));
        painter->drawText(frame, Qt::AlignCenter, noImageText);
    } else {
        const qreal ratio = painter->device()->devicePixelRatioF();
        QImage shown = filling(image, frame.size() * ratio);
        shown.setDevicePixelRatio(ratio);
        painter->setClipPath(rounded);
        painter->drawImage(frame.topLeft(), shown);
        painter->setClipping(false);
        if (selected) {
            // Stroked inside the box, as an outline of the same rounded shape.
            QPainterPath outline;
            const qreal inset = outlineWidth / 2.0;
            outline.addRoundedRect(QRectF(frame).adjusted(inset, inset, -inset, -inset), 8 - inset, 8 - inset);
            painter->strokePath(outline, QPen(green, outlineWidth));
        }
    }
    if (selected) {
        const QRect badge(frame.right() + 1 - badgeSize + badgeOverhang, frame.top() - badgeOverhang, badgeSize,
                          badgeSize);
        painter->setBrush(Qt::white);
        painter->setPen(Qt::NoPen);
        painter->drawEllipse(badge.adjusted(1, 1, -1, -1));
        SymbolIcons::icon(QStringLiteral("checkmark.circle.fill"), green).paint(painter, badge);
    }

    const QFontMetrics captionMetrics(captionFont());
    const QRect caption(option.rect.left(), frame.bottom() + 1 + frameToCaption, option.rect.width(),
                        captionMetrics.height());
    painter->setFont(captionFont());
    painter->setPen(selected ? green : ViewStyle::color(Tint::primary, palette));
    painter->drawText(caption, Qt::AlignHCenter | Qt::AlignTop,
                      captionMetrics.elidedText(index.data().toString(), Qt::ElideRight, caption.width()));
    const QRect timestamp(option.rect.left(), caption.bottom() + 1 + captionToTime, option.rect.width(),
                          QFontMetrics(timestampFont()).height());
    painter->setFont(timestampFont());
    painter->setPen(ViewStyle::color(Tint::secondary, palette));
    painter->drawText(timestamp, Qt::AlignHCenter | Qt::AlignTop,
                      index.data(ThumbnailCandidateListModel::TimestampRole).toString());
    painter->restore();
}

QSize ThumbnailCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // A cell fills its place in the grid; the grid's rows are spaced by the view.
    const auto *view = qobject_cast<const QListView *>(option.widget);
    if (view && view->gridSize().isValid())
        return view->gridSize();
    return {frameSize.width(), contentHeight()};
}
