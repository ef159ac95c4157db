#include "ClipsteadShared/Views/Task/ClipProjectInputs.h"

#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadShared/Views/Task/TimeCode.h"

namespace {

// An AI's text quoted in a message, cut short so that a runaway answer cannot flood the dialog.
QString quoted(const QString &text)
{
    constexpr qsizetype longest = 60;
    const qsizetype end = Text::graphemeOffset(text, longest);
    return u'"' + text.left(end) + (end < text.size() ? QStringLiteral("…\"") : QStringLiteral("\""));
}

}

std::optional<ClipProjectInputs> ClipProjectInputs::fromClip(const AIClip &clip, QString &refusal)
{
    for (const auto &[what, time] : {std::pair{QStringLiteral("start"), clip.startTime},
                                     std::pair{QStringLiteral("end"), clip.endTime}}) {
        if (!TimeCode::isUnambiguous(time)) {
            refusal = QStringLiteral("The clip %1 cannot become a project: its %2 time %3 is not a time code "
                                     "such as 00:01:02.500.")
                          .arg(quoted(clip.title), what, quoted(time));
            return std::nullopt;
        }
    }
    return ClipProjectInputs{Paths::pathSafeName(clip.title), clip.description, clip.startTime, clip.endTime,
                             clip.duration.value};
}
