#pragma once

#include <QString>

#include <optional>

// A task's run state, in its natural order.
enum class JobTaskStatus { Pending, Ready, Processing, Completed, Error };

namespace JobTaskStatuses {

// "Pending", "Ready", "Processing", "Completed" or "Error": the stored and displayed text.
QString text(JobTaskStatus status);

// The status whose text is exactly `text` (letter case counts), or absent.
std::optional<JobTaskStatus> fromText(const QString &text);

}
