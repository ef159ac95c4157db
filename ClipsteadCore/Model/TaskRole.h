#pragma once

#include <QString>

#include <optional>

// Where a task stands in its job's pipeline.
enum class TaskRole { Source, Task, Sink, Meta };

namespace TaskRoles {

// "source", "task", "sink" or "meta": the text stored under a task's "role" key.
QString text(TaskRole role);

// The role whose text is exactly `text` (letter case counts), or absent.
std::optional<TaskRole> fromText(const QString &text);

}
