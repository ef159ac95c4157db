#include "ClipsteadShared/Views/Badges/TagView.h"

#include "ClipsteadShared/Views/Style/ViewStyle.h"

TagView::TagView(const QString &tag, QWidget *parent)
    : ChipView(parent)
    , m_tag(tag)
{
    chipChanged();
}

std::optional<Chip> TagView::chip() const
{
    const QColor orange = ViewStyle::color(ViewStyle::Tint::orange, palette());
    return Chip{
        .text = m_tag,
        .font = ViewStyle::systemFont(12, QFont::Medium),
        .padding = QMarginsF(10, 4, 10, 4),
        .foreground = orange,
        .background = ViewStyle::withOpacity(orange, 0.1),
        .cornerRadius = 6,
        .outline = std::nullopt,
    };
}
