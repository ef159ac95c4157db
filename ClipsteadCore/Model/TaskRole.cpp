#include "ClipsteadCore/Model/TaskRole.h"

#include <array>
#include <utility>

namespace TaskRoles {

namespace {

// In declaration order, so a case's position is its index.
const std::array<std::pair<TaskRole, QLatin1StringView>, 4> texts{{
    {TaskRole::Source, QLatin1StringView("source")},
    {TaskRole::Task, QLatin1StringView("task")},
    {TaskRole::Sink, QLatin1StringView("sink")},
    {TaskRole::Meta, QLatin1StringView("meta")},
}};

}

QString text(TaskRole role)
{
    return texts.at(static_cast<std::size_t>(role)).second;
}

std::optional<TaskRole> fromText(const QString &text)
{
    for (const auto &[role, name] : texts) {
        if (name == text)
            return role;
    }
    return std::nullopt;
}

}
