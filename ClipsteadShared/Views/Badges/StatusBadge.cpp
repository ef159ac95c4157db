#include "ClipsteadShared/Views/Badges/StatusBadge.h"

#include "ClipsteadShared/Views/Style/Contrast.h"

StatusBadge::StatusBadge(JobTaskStatus status, QWidget *parent)
    : ChipView(parent)
    , m_status(status)
{
    chipChanged();
}

void StatusBadge::setStatus(JobTaskStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    chipChanged();
}

Chip StatusBadge::chip(JobTaskStatus status, const QPalette &palette, QPalette::ColorRole ground)
{
    const QColor color = ViewStyle::color(tint(status), palette);
    const QColor background = ViewStyle::withOpacity(color, 0.1);
    // The tints as the desktop has them are for symbols and fills: on their own pale ground they read at 1.7:1
    // (green) to 3.1:1 (blue) in the light appearance.
    const QColor text = Contrast::readableOn(color, background, palette.color(ground));
    return Chip{
        .text = JobTaskStatuses::text(status).toUpper(),
        .font = ViewStyle::systemFont(9, QFont::Bold),
        .padding = QMarginsF(8, 3, 8, 3),
        .foreground = text,
        .background = background,
        .cornerRadius = 4,
        .outline = std::nullopt,
    };
}

ViewStyle::Tint StatusBadge::tint(JobTaskStatus status)
{
    switch (status) {
    case JobTaskStatus::Pending:
    case JobTaskStatus::Ready:
        return ViewStyle::Tint::blue;
    case JobTaskStatus::Processing:
        return ViewStyle::Tint::orange;
    case JobTaskStatus::Completed:
        return ViewStyle::Tint::green;
    case JobTaskStatus::Error:
        return ViewStyle::Tint::red;
    }
    return ViewStyle::Tint::blue;
}
