#include "ClipsteadShared/Views/Badges/RoleBadge.h"

#include "ClipsteadShared/Views/Style/ViewStyle.h"

RoleBadge::RoleBadge(TaskRole role, QWidget *parent)
    : ChipView(parent)
    , m_role(role)
{
    chipChanged();
}

void RoleBadge::setRole(TaskRole role)
{
    if (role == m_role)
        return;
    m_role = role;
    chipChanged();
}

std::optional<Chip> RoleBadge::chip(TaskRole role, const QPalette &palette)
{
    using ViewStyle::Tint;
    struct Look
    {
        Tint text;
        Tint ground;
        qreal groundOpacity;
    };
    Look look;
    switch (role) {
    case TaskRole::Task:
        return std::nullopt;
    case TaskRole::Source:
        look = {Tint::blue, Tint::blue, 0.1};
        break;
    case TaskRole::Sink:
        look = {Tint::orange, Tint::yellow, 0.2};
        break;
    case TaskRole::Meta:
        look = {Tint::purple, Tint::purple, 0.1};
        break;
    }
    const QColor text = ViewStyle::color(look.text, palette);
    return Chip{
        .text = TaskRoles::text(role).toUpper(),
        .font = ViewStyle::systemFont(8, QFont::Bold),
        .padding = QMarginsF(6, 2, 6, 2),
        .foreground = text,
        .background = ViewStyle::withOpacity(ViewStyle::color(look.ground, palette), look.groundOpacity),
        .outline = ViewStyle::withOpacity(text, 0.3),
    };
}
