#include "ClipsteadShared/Views/Task/AIClipCardDelegate.h"

#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"
#include "ClipsteadShared/Views/Task/AIClipListModel.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

using ViewStyle::Tint;

constexpr int padding = 12;
constexpr int rowSpacing = 8;
// Between one card and the next.
constexpr int cardSpacing = 12;
constexpr int bottomRowSpacing = 16;
constexpr int iconSize = 12;
constexpr int iconSpacing = 4;
constexpr QMargins badgePadding(6, 2, 6, 2);
constexpr QMargins buttonPadding(10, 5, 10, 5);

QFont badgeFont(QFont::Weight weight)
{
    return ViewStyle::systemFont(9, weight);
}

QFont buttonFont()
{
    return ViewStyle::systemFont(11, QFont::Bold);
}

QSize badgeSize(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    return QSize(metrics.horizontalAdvance(text), metrics.height()).grownBy(badgePadding);
}

QString typeBadgeText(const QModelIndex &index)
{
    return index.data(AIClipListModel::TypeRole).toString().toUpper();
}

// The finder's short clips stand out; every other type, whatever its spelling, is blue.
Tint typeTint(const QModelIndex &index)
{
    return index.data(AIClipListModel::TypeRole).toString() == u"Shorts" ? Tint::orange : Tint::blue;
}

const QString clippedText = QStringLiteral("CLIPPED");

// Where each part of a card lies, for painting and for finding what a click hit.
struct CardLayout
{
    QRect card;
    QRect title;
    QRect typeBadge;
    QRect description;
    QRect start;
    QRect end;
    QRect clipped;
    QRect button;

    CardLayout(const QRect &rowRect, const QModelIndex &index)
    {
        card = rowRect.adjusted(0, 0, 0, -cardSpacing);
        const QRect content = card.marginsRemoved(QMargins(padding, padding, padding, padding));

        const QSize badge = badgeSize(typeBadgeText(index), badgeFont(QFont::Black));
        const int titleHeight = std::max(QFontMetrics(ViewStyle::font(ViewStyle::TextStyle::headline)).height(),
                                         badge.height());
        typeBadge = QRect(QPoint(content.right() + 1 - badge.width(), content.top() + (titleHeight - badge.height()) / 2),
                          badge);
        title = QRect(content.left(), content.top(), typeBadge.left() - rowSpacing - content.left(), titleHeight);

        description = QRect(content.left(), title.bottom() + 1 + rowSpacing, content.width(),
                            descriptionHeight(index, content.width()));

        const int bottomTop = description.bottom() + 1 + rowSpacing;
        const QFontMetrics caption(ViewStyle::font(ViewStyle::TextStyle::caption));
        const QFontMetrics buttonMetrics(buttonFont());
        const QSize buttonSize =
            QSize(iconSize + iconSpacing + buttonMetrics.horizontalAdvance(AIClipCardDelegate::createNewText),
                  std::max(iconSize, buttonMetrics.height()))
                .grownBy(buttonPadding);
        button = QRect(QPoint(content.right() + 1 - buttonSize.width(), bottomTop), buttonSize);
        const auto labelled = [&](int left, const QString &text) {
            const int width = iconSize + iconSpacing + caption.horizontalAdvance(text);
            return QRect(left, bottomTop, width, buttonSize.height());
        };
        start = labelled(content.left(), index.data(AIClipListModel::StartTimeRole).toString());
        end = labelled(start.right() + 1 + bottomRowSpacing, index.data(AIClipListModel::EndTimeRole).toString());
        if (index.data(AIClipListModel::IsCreatedRole).toBool()) {
            const QSize clippedSize = badgeSize(clippedText, badgeFont(QFont::Bold));
            clipped = QRect(QPoint(end.right() + 1 + bottomRowSpacing,
                                   bottomTop + (buttonSize.height() - clippedSize.height()) / 2),
                            clippedSize);
        }
    }

    static int descriptionHeight(const QModelIndex &index, int width)
    {
        const QString text = index.data(AIClipListModel::DescriptionRole).toString();
        if (text.isEmpty())
            return 0;
        return QFontMetrics(ViewStyle::font(ViewStyle::TextStyle::subheadline))
            .boundingRect(QRect(0, 0, width, 100'000), Qt::TextWordWrap, text)
            .height();
    }

    // The height of a card at `width`, with the space below it.
    static int height(const QModelIndex &index, int width)
    {
        const CardLayout layout(QRect(0, 0, width, 0), index);
        return layout.button.bottom() + 1 + padding + cardSpacing;
    }
};

void paintBadge(QPainter &painter, const QRect &rect, const QString &text, const QFont &font, const QColor &tint)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, 4, 4);
    painter.fillPath(shape, ViewStyle::withOpacity(tint, 0.2));
    painter.setFont(font);
    painter.setPen(tint);
    painter.drawText(rect, Qt::AlignCenter, text);
}

void paintLabelled(QPainter &painter, const QRect &rect, const QString &symbol, const QString &text,
                   const QColor &color)
{
    const QRect icon(rect.left(), rect.center().y() - iconSize / 2, iconSize, iconSize);
    SymbolIcons::icon(symbol, color).paint(&painter, icon);
    painter.setPen(color);
    painter.drawText(rect.adjusted(iconSize + iconSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

}

void AIClipCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const CardLayout layout(option.rect, index);
    const QPalette &palette = option.palette;
    const QColor secondary = ViewStyle::color(Tint::secondary, palette);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(layout.card, 8, 8);
    painter->fillPath(card, ViewStyle::withOpacity(secondary, 0.1));

    const QFont headline = ViewStyle::font(ViewStyle::TextStyle::headline);
    painter->setFont(headline);
    painter->setPen(ViewStyle::color(Tint::primary, palette));
    painter->drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(headline).elidedText(index.data().toString(), Qt::ElideRight, layout.title.width()));
    paintBadge(*painter, layout.typeBadge, typeBadgeText(index), badgeFont(QFont::Black),
               ViewStyle::color(typeTint(index), palette));

    painter->setFont(ViewStyle::font(ViewStyle::TextStyle::subheadline));
    painter->setPen(secondary);
    painter->drawText(layout.description, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                      index.data(AIClipListModel::DescriptionRole).toString());

    painter->setFont(ViewStyle::font(ViewStyle::TextStyle::caption));
    paintLabelled(*painter, layout.start, QStringLiteral("play.circle.fill"),
                  index.data(AIClipListModel::StartTimeRole).toString(), secondary);
    paintLabelled(*painter, layout.end, QStringLiteral("stop.circle.fill"),
                  index.data(AIClipListModel::EndTimeRole).toString(), secondary);
    if (!layout.clipped.isNull())
        paintBadge(*painter, layout.clipped, clippedText, badgeFont(QFont::Bold), ViewStyle::color(Tint::green, palette));

    const Contrast::Filling filling =
        Contrast::filling(ViewStyle::color(Tint::accent, palette), palette.color(QPalette::Base));
    QPainterPath button;
    button.addRoundedRect(layout.button, 6, 6);
    painter->fillPath(button, m_pressed == index ? filling.pressed : filling.fill);
    painter->setFont(buttonFont());
    paintLabelled(*painter, layout.button.marginsRemoved(buttonPadding), QStringLiteral("plus.square.on.square"),
                  createNewText, filling.label);
    painter->restore();
}

QSize AIClipCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The card spans the list, so its height is measured at the list's width.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    return {width, CardLayout::height(index, width)};
}

QRect AIClipCardDelegate::createButtonRect(const QRect &rowRect, const QModelIndex &index) const
{
    return CardLayout(rowRect, index).button;
}

bool AIClipCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !createButtonRect(option.rect, index).contains(mouse->position().toPoint()))
            break;
        m_pressed = index;
        if (view)
            view->viewport()->update(option.rect);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressed.isValid())
            break;
        const bool pressedHere = m_pressed == index;
        m_pressed = QPersistentModelIndex();
        if (view)
            view->viewport()->update();
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (pressedHere && createButtonRect(option.rect, index).contains(mouse->position().toPoint()))
            emit createRequested(index.row());
        return true;
    }
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
