#include "ClipsteadShared/Engine/TaskRunner.h"

#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Foundation/JsonValues.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Model/PropertyCodec.h"
#include "ClipsteadShared/App/AppState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

const QString inputFileKey = QStringLiteral("cs_input_file");
const QString shadowFileKey = QStringLiteral("cs_shadow_file");
// Names the extension of a task's own output file; a successor that took it over would write its video
// into a file named ".jpg" or ".mp3".
const QString shadowExtensionKey = QStringLiteral("cs_shadow_ext");
const QString errorKey = QStringLiteral("error");
const QString errorStatus = QStringLiteral("Error");
const QString codeFence = QStringLiteral("```");

// The keys that say what a task runs and how. Output is not trusted with them: a printed value would change
// the command of the task's next run.
bool isStructuralKey(const QString &key)
{
    static const QStringList keys = QStringList()
        << QStringLiteral("command_template") << QStringLiteral("native_action") << QStringLiteral("ui_definition")
        << QStringLiteral("role") << QStringLiteral("is_disabled");
    return keys.contains(key);
}

// The line-break characters: line feed, vertical tab, form feed, carriage return, next line, and the line
// and paragraph separators.
bool isLineBreak(QChar character)
{
    const char16_t c = character.unicode();
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Cut at every line-break character, so a CR LF pair leaves an empty line between its two halves.
QStringList lines(const QString &text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            result.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    result.append(text.sliced(start));
    return result;
}

// Three backquotes that stand as characters of their own: a combining mark on the third makes it another
// character.
bool startsWithCodeFence(const QString &text)
{
    if (!text.startsWith(codeFence))
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(codeFence.size());
    return finder.isAtBoundary();
}

QString compactText(const QJsonDocument &document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

// The value a result member is stored as in the bag; none for a null.
std::optional<QJsonValue> storedForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return PropertyCodec<QString>::write(value.toString());
    case QJsonValue::Double:
        return PropertyCodec<double>::write(value.toDouble());
    case QJsonValue::Bool:
        return PropertyCodec<double>::write(value.toBool() ? 1.0 : 0.0);
    case QJsonValue::Array:
        return PropertyCodec<QString>::write(compactText(QJsonDocument(value.toArray())));
    case QJsonValue::Object:
        return PropertyCodec<QString>::write(compactText(QJsonDocument(value.toObject())));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

void saveContainingProject(const JobTask &task, AppState &appState)
{
    if (const std::shared_ptr<Project> project = appState.project(task))
        appState.saveProject(*project);
}

void markJobFailed(const JobTask &task)
{
    if (const std::shared_ptr<Job> job = task.parentJob())
        job->setStatusValue(errorStatus);
}

}

void TaskRunner::inheritPipelineProperties(JobTask &task, const AppState &appState)
{
    std::shared_ptr<Job> job = task.parentJob();
    if (!job)
        job = appState.parentJob(task);
    if (!job)
        return;
    const QList<std::shared_ptr<JobTask>> &tasks = job->tasks();
    const auto found = std::find_if(tasks.begin(), tasks.end(),
                                    [&task](const std::shared_ptr<JobTask> &listed) { return listed->id() == task.id(); });
    if (found == tasks.end() || found == tasks.begin())
        return;

    QJsonObject inherited = (*std::prev(found))->reservedProperties();
    inherited.remove(shadowExtensionKey);
    if (inherited.contains(shadowFileKey))
        inherited.insert(inputFileKey, inherited.value(shadowFileKey));
    switch (task.role()) {
    case TaskRole::Source:
    case TaskRole::Task:
        // A task that makes a file names its own.
        inherited.remove(shadowFileKey);
        break;
    case TaskRole::Sink:
    case TaskRole::Meta:
        // A task that makes no media file passes its input on as its output.
        if (inherited.contains(inputFileKey))
            inherited.insert(shadowFileKey, inherited.value(inputFileKey));
        break;
    }
    task.mergeProperties(inherited, true);
}

void TaskRunner::foldResult(const QString &output, JobTask &task)
{
    const QString text = extractJSON(cleanAIResponse(output));
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject result = document.object();
    QJsonObject stored;
    for (auto member = result.begin(); member != result.end(); ++member) {
        const QString &key = member.key();
        if (isStructuralKey(key)) {
            ConsoleLogger::shared().error(QStringLiteral("Result member '") + key
                                          + QStringLiteral("' ignored: it belongs to the task's template."));
            continue;
        }
        if (const std::optional<QJsonValue> value = storedForm(member.value()))
            stored.insert(key, *value);
    }
    if (!stored.isEmpty())
        task.mergeProperties(stored, true);
}

QCoro::Task<> TaskRunner::handleCommandCompletion(CommandResult result, std::shared_ptr<JobTask> task,
                                                  AppState &appState)
{
    if (result.isSuccess()) {
        ConsoleLogger::shared().info(QStringLiteral("Task execution successful: ") + task->name());
        foldResult(result.value(), *task);
        saveContainingProject(*task, appState);
    } else {
        markJobFailed(*task);
        task->setProperty(result.errorDescription(), errorKey);
        saveContainingProject(*task, appState);
        // Only a template that names the downloader itself stops the queue; the built-in ones name it
        // through {{ytDlpPath}}, so their failures never do.
        if (task->commandTemplate().toLower().contains(QStringLiteral("yt-dlp"))) {
            ConsoleLogger::shared().error(QStringLiteral("🛑 Critical task failure detected. Pausing queue."));
            BatchQueueManager &queue = BatchQueueManager::shared();
            queue.setPaused(true);
            queue.setHasError(true);
        }
    }
    appState.updateShadowFolderSize();
    co_return;
}

QCoro::Task<> TaskRunner::handleNativeCompletion(CommandResult result, std::shared_ptr<JobTask> task,
                                                 AppState &appState)
{
    if (!result.isSuccess()) {
        const QString description = result.errorDescription();
        task->setProperty(description, errorKey);
        task->setStatus(JobTaskStatus::Error);
        markJobFailed(*task);
        saveContainingProject(*task, appState);
        ConsoleLogger::shared().error(QStringLiteral("Native action failed: ") + description);
        appState.updateShadowFolderSize();
        co_return;
    }
    foldResult(result.value(), *task);
    saveContainingProject(*task, appState);
    ConsoleLogger::shared().info(QStringLiteral("Native action successful: ") + task->name());
    const QPointer<AppState> state(&appState);
    co_await appState.refreshBalance();
    if (state)
        state->updateShadowFolderSize();
}

QString TaskRunner::cleanAIResponse(const QString &text)
{
    const QString trimmed = Text::trimmed(text);
    if (!startsWithCodeFence(trimmed))
        return trimmed;
    QStringList parts = lines(trimmed);
    if (parts.size() < 2)
        return trimmed;
    parts.removeFirst();
    parts.removeLast();
    return Text::trimmed(parts.join(u'\n'));
}

QString TaskRunner::extractJSON(const QString &text)
{
    const QString trimmed = Text::trimmed(text);
    const QStringView view(trimmed);
    // The result is the last thing a command prints, so the walk goes backwards from the end and stops at
    // the first balanced object or array it closes.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    finder.toEnd();
    qsizetype closingEnd = -1;
    QStringView close;
    QStringView open;
    int depth = 0;
    qsizetype end = trimmed.size();
    for (qsizetype start = finder.toPreviousBoundary(); start != -1; end = start, start = finder.toPreviousBoundary()) {
        const QStringView character = view.sliced(start, end - start);
        if (closingEnd == -1) {
            if (character == u"}" || character == u"]") {
                closingEnd = end;
                close = character;
                open = character == u"}" ? QStringView(u"{") : QStringView(u"[");
                depth = 1;
            }
            continue;
        }
        // Quotation marks are not followed: a bracket inside a JSON string counts like any other.
        if (character == close)
            ++depth;
        else if (character == open && --depth == 0)
            return trimmed.sliced(start, closingEnd - start);
    }
    return trimmed;
}

QString TaskRunner::jsonString(const QJsonObject &dictionary)
{
    // Qt would write a non-finite number as null; such a dictionary has no JSON text.
    if (!JsonValues::hasJsonForm(dictionary))
        return QStringLiteral("{}");
    return compactText(QJsonDocument(dictionary));
}
