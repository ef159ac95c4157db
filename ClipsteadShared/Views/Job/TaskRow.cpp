#include "ClipsteadShared/Views/Job/TaskRow.h"

#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Badges/StatusBadge.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cmath>

namespace TaskRow {

namespace {

// The row's content keeps this far from the list's edges, as in an inset list.
constexpr qreal sideInset = 10;
constexpr qreal verticalPadding = 4;
// Between the parts of the row.
constexpr qreal spacing = 8;
constexpr qreal buttonSide = 20;
constexpr qreal controlLeadingPadding = 4;
constexpr qreal removeLeadingPadding = 8;
constexpr qreal selectionCornerRadius = 6;

QFont nameFont()
{
    return ViewStyle::font(ViewStyle::TextStyle::body);
}

// The badge's size does not depend on the palette.
QSizeF badgeSize(JobTaskStatus status)
{
    return StatusBadge::chip(status, QPalette(), QPalette::Base).size();
}

QRectF centredSquare(const QRectF &box, qreal side)
{
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

// A symbol of `side` points centred in `box`, drawn from the icons' picture cache: a long list repaints its
// rows at every scroll step.
void paintSymbol(QPainter &painter, const QString &symbol, const QColor &color, const QRectF &box, qreal side)
{
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap picture = SymbolIcons::icon(symbol, color).pixmap(QSize(int(side * scale), int(side * scale)));
    painter.drawPixmap(centredSquare(box, side), picture, QRectF(picture.rect()));
}

}

Control control(JobTaskStatus status)
{
    switch (status) {
    case JobTaskStatus::Processing:
        return Control::stop;
    case JobTaskStatus::Completed:
    case JobTaskStatus::Error:
        return Control::reset;
    case JobTaskStatus::Pending:
    case JobTaskStatus::Ready:
        return Control::none;
    }
    return Control::none;
}

Layout layout(const QRectF &row, JobTaskStatus status)
{
    const QRectF content = row.adjusted(sideInset, verticalPadding, -sideInset, -verticalPadding);
    const qreal middle = content.center().y();
    const auto box = [middle](qreal left, qreal width, qreal height) {
        return QRectF(left, middle - height / 2, width, height);
    };
    Layout placed;
    placed.icon = box(content.left(), buttonSide, buttonSide);
    placed.remove = box(content.right() - buttonSide, buttonSide, buttonSide);
    qreal trailing = placed.remove.left() - removeLeadingPadding - spacing;
    if (control(status) != Control::none) {
        placed.control = box(trailing - buttonSide, buttonSide, buttonSide);
        trailing = placed.control.left() - controlLeadingPadding - spacing;
    }
    const QSizeF badge = badgeSize(status);
    placed.badge = box(trailing - badge.width(), badge.width(), badge.height());
    const qreal nameLeft = placed.icon.right() + spacing;
    placed.name = box(nameLeft, std::max<qreal>(0, placed.badge.left() - spacing - nameLeft), content.height());
    return placed;
}

int height()
{
    const qreal tallest = std::max({buttonSide, QFontMetricsF(nameFont()).height(),
                                    badgeSize(JobTaskStatus::Processing).height()});
    return int(std::ceil(tallest + 2 * verticalPadding));
}

void paint(QPainter &painter, const QStyleOptionViewItem &option, const JobTask &task)
{
    const QPalette &palette = option.palette;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const Layout placed = layout(option.rect, task.status());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Highlight));
        painter.drawRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), selectionCornerRadius,
                                selectionCornerRadius);
    }
    // On the selection everything but the badge takes the selection's text colour: Stop's red among them, which
    // hardly stands out from the selection's blue.
    const QColor onSelection = palette.color(QPalette::HighlightedText);
    const QColor secondary = selected ? onSelection : ViewStyle::color(ViewStyle::Tint::secondary, palette);
    const QColor tint = selected ? onSelection : ViewStyle::color(ViewStyle::Tint::accent, palette);
    const QColor stop = selected ? onSelection : ViewStyle::color(ViewStyle::Tint::red, palette);
    paintSymbol(painter, task.iconName(), tint, placed.icon, 16);

    painter.setFont(nameFont());
    painter.setPen(selected ? onSelection : palette.color(QPalette::Text));
    painter.drawText(placed.name, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(nameFont()).elidedText(task.name(), Qt::ElideRight, placed.name.width()));

    // On the list's own ground, which it keeps on the selection's colour too.
    const Chip badge = StatusBadge::chip(task.status(), palette, QPalette::Base);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.color(QPalette::Base));
        painter.drawRoundedRect(placed.badge, badge.cornerRadius, badge.cornerRadius);
    }
    badge.paint(painter, placed.badge.topLeft());

    switch (control(task.status())) {
    case Control::stop:
        painter.setPen(QPen(stop, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(centredSquare(placed.control, 10), 1, 1);
        break;
    case Control::reset:
        paintSymbol(painter, QStringLiteral("arrow.counterclockwise"), secondary, placed.control, 11);
        break;
    case Control::none:
        break;
    }
    paintSymbol(painter, QStringLiteral("trash"), secondary, placed.remove, 14);
    painter.restore();
}

Button buttonAt(const QRectF &row, JobTaskStatus status, const QPointF &position)
{
    const Layout placed = layout(row, status);
    if (!placed.control.isEmpty() && placed.control.contains(position))
        return Button::control;
    if (placed.remove.contains(position))
        return Button::remove;
    return Button::none;
}

QString toolTip(Control control)
{
    switch (control) {
    case Control::stop:
        return QStringLiteral("Stop Task");
    case Control::reset:
        return QStringLiteral("Reset Task");
    case Control::none:
        break;
    }
    return {};
}

QString accessibleName(Button button, JobTaskStatus status)
{
    switch (button) {
    case Button::control:
        return toolTip(control(status));
    case Button::remove:
        return QStringLiteral("Delete Task");
    case Button::none:
        break;
    }
    return {};
}

void press(Button button, const std::shared_ptr<JobTask> &task, AppState &appState)
{
    switch (button) {
    case Button::control:
        appState.stopOrResetTask(*task);
        break;
    case Button::remove:
        try {
            appState.remove(AnyHierarchyItem(task), false);
        } catch (const ClipsteadError &) {
            // Dropped without a word: a task has no children, so only a store that cannot delete its row fails
            // here, and the task then stays where it was.
        }
        break;
    case Button::none:
        break;
    }
}

}
