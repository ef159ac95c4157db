#pragma once

#include "ClipsteadCore/Model/TaskRole.h"
#include "ClipsteadShared/Views/Badges/ChipView.h"

// A task's place in its pipeline: "SOURCE" in blue, "SINK" in orange on pale yellow, "META" in purple, each in
// 8-point bold with a faint outline. A plain task shows nothing and takes no room.
class RoleBadge : public ChipView
{
    Q_OBJECT

public:
    explicit RoleBadge(TaskRole role = TaskRole::Task, QWidget *parent = nullptr);

    TaskRole role() const { return m_role; }
    void setRole(TaskRole role);

    std::optional<Chip> chip() const override { return chip(m_role, palette()); }

    static std::optional<Chip> chip(TaskRole role, const QPalette &palette);

private:
    TaskRole m_role;
};
