#include "ClipsteadShared/Actions/AutocropAction.h"

#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadShared/Actions/ActionUnavailableError.h"

QCoro::Task<QString> AutocropAction::run(std::shared_ptr<JobTask>, AppState &, TaskPaths,
                                         const CancellationToken &)
{
    // Not built yet: the task fails and says so.
    throw ActionUnavailableError(QStringLiteral("calculate_autocrop"));
    co_return QString();
}
