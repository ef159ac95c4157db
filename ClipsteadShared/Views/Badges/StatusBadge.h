#pragma once

#include "ClipsteadCore/Model/JobTaskStatus.h"
#include "ClipsteadShared/Views/Badges/ChipView.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QPalette>

// A task's run status at a glance: "PENDING", "READY", "PROCESSING", "COMPLETED" or "ERROR" in 9-point bold, in
// the status's tint on that tint at 10 %, the text made as dark or light as it takes to read as text there. Ready
// shares Pending's blue; Processing is orange, Completed green, Error red. As a widget it follows setStatus() and
// stands on its background role's colour; a list delegate paints chip() into its rows.
class StatusBadge : public ChipView
{
    Q_OBJECT

public:
    explicit StatusBadge(JobTaskStatus status = JobTaskStatus::Pending, QWidget *parent = nullptr);

    JobTaskStatus status() const { return m_status; }
    void setStatus(JobTaskStatus status);

    std::optional<Chip> chip() const override { return chip(m_status, palette(), backgroundRole()); }

    // The badge drawn on the palette's `ground`.
    static Chip chip(JobTaskStatus status, const QPalette &palette, QPalette::ColorRole ground);
    static ViewStyle::Tint tint(JobTaskStatus status);

private:
    JobTaskStatus m_status;
};
