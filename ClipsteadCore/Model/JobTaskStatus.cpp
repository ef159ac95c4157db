#include "ClipsteadCore/Model/JobTaskStatus.h"

#include <array>
#include <utility>

namespace JobTaskStatuses {

namespace {

// In declaration order, so a case's position is its index.
const std::array<std::pair<JobTaskStatus, QLatin1StringView>, 5> texts{{
    {JobTaskStatus::Pending, QLatin1StringView("Pending")},
    {JobTaskStatus::Ready, QLatin1StringView("Ready")},
    {JobTaskStatus::Processing, QLatin1StringView("Processing")},
    {JobTaskStatus::Completed, QLatin1StringView("Completed")},
    {JobTaskStatus::Error, QLatin1StringView("Error")},
}};

}

QString text(JobTaskStatus status)
{
    return texts.at(static_cast<std::size_t>(status)).second;
}

std::optional<JobTaskStatus> fromText(const QString &text)
{
    for (const auto &[status, name] : texts) {
        if (name == text)
            return status;
    }
    return std::nullopt;
}

}
