#include "ClipsteadShared/Actions/ThumbnailSearchAction.h"

#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadShared/Actions/ActionUnavailableError.h"

QCoro::Task<QString> ThumbnailSearchAction::run(std::shared_ptr<JobTask>, AppState &, TaskPaths,
                                                const CancellationToken &)
{
    // Not built yet: the task fails and says so.
    throw ActionUnavailableError(QStringLiteral("gemini_find_thumbnail"));
    co_return QString();
}
