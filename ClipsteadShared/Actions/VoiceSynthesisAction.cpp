#include "ClipsteadShared/Actions/VoiceSynthesisAction.h"

#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadShared/Actions/ActionUnavailableError.h"

QCoro::Task<QString> VoiceSynthesisAction::run(std::shared_ptr<JobTask>, AppState &, TaskPaths,
                                               const CancellationToken &)
{
    // Not built yet: the task fails and says so.
    throw ActionUnavailableError(QStringLiteral("qwen_tts"));
    co_return QString();
}
