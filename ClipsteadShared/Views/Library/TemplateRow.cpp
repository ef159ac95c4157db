#include "ClipsteadShared/Views/Library/TemplateRow.h"

#include "ClipsteadShared/Views/Library/TemplateListModel.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QListView>
#include <QPainter>

#include <optional>

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr int iconBox = 24;
constexpr int iconSize = 16;
constexpr int spacing = 10;
constexpr int dotSpacing = 6;
constexpr qreal dotSize = 6;
constexpr qreal nameSize = 13;

QFont nameFont()
{
    return ViewStyle::systemFont(nameSize, QFont::Medium);
}

std::optional<QColor> roleColor(TaskRole role, const QPalette &palette)
{
    switch (role) {
    case TaskRole::Source:
        return ViewStyle::color(ViewStyle::Tint::blue, palette);
    case TaskRole::Sink:
        return ViewStyle::color(ViewStyle::Tint::orange, palette);
    case TaskRole::Meta:
        return QColor(255, 45, 85);
    case TaskRole::Task:
        return std::nullopt;
    }
    return std::nullopt;
}

}

TemplateRow::TemplateRow(const TemplateListModel &model, QListView *view)
    : QStyledItemDelegate(view)
    , m_model(model)
    , m_view(view)
{
}

QSize TemplateRow::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    const QFontMetrics metrics(nameFont());
    return {m_view->viewport()->width(), std::max(iconBox, metrics.height()) + 2 * verticalPadding};
}

void TemplateRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TaskTemplate &entry = m_model.templateAt(index.row());
    const QPalette &palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected)
        painter->fillRect(option.rect, palette.color(QPalette::Highlight));
    else if (option.state & QStyle::State_MouseOver)
        painter->fillRect(option.rect, ViewStyle::withOpacity(palette.color(QPalette::Highlight), 0.08));

    const QColor accent = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Highlight);
    const QRect box(option.rect.left() + horizontalPadding, option.rect.center().y() - iconBox / 2 + 1, iconBox, iconBox);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ViewStyle::withOpacity(accent, 0.1));
    painter->drawRoundedRect(box, 6, 6);
    const QRect symbol(box.center().x() - iconSize / 2 + 1, box.center().y() - iconSize / 2 + 1, iconSize, iconSize);
    SymbolIcons::icon(entry.iconName(), accent).paint(painter, symbol);

    const QFont font = nameFont();
    const QFontMetrics metrics(font);
    const int nameLeft = box.right() + 1 + spacing;
    const int available = option.rect.right() - horizontalPadding - nameLeft - dotSpacing - int(dotSize);
    const QString name = metrics.elidedText(entry.name(), Qt::ElideRight, std::max(0, available));
    painter->setFont(font);
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
    const QRect nameRect(nameLeft, option.rect.top(), metrics.horizontalAdvance(name), option.rect.height());
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft, name);

    if (const std::optional<QColor> dot = roleColor(entry.role(), palette)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(*dot);
        painter->drawEllipse(QRectF(nameRect.right() + 1 + dotSpacing, option.rect.center().y() - dotSize / 2 + 1,
                                    dotSize, dotSize));
    }
    painter->restore();
}
