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

// A failure as the task keeps it. A peer's error body or a child's output can echo a key it was given, and the
// task's error is saved with the project and shown in its view, so secrets are masked as in the log.
QString recordedError(const CommandResult &result)
{
    return ConsoleLogger::masked(result.errorDescription());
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

// True when the bracket at `i` is a character of its own rather than the start of a larger one (a
// combining mark or joiner after it) or the end of one (a prepended mark before it). Only those neighbours
// decide, and none of them is ASCII.
bool isCharacterOfItsOwn(QStringView text, qsizetype i)
{
    const bool asciiBefore = i == 0 || text[i - 1].unicode() < 0x80;
    const bool asciiAfter = i + 1 == text.size() || text[i + 1].unicode() < 0x80;
    if (asciiBefore && asciiAfter)
        return true;
    // The neighbouring code points, surrogate pairs included.
    const qsizetype from = std::max<qsizetype>(0, i - 2);
    const qsizetype to = std::min<qsizetype>(text.size(), i + 3);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.sliced(from, to - from));
    finder.setPosition(i - from);
    if (!finder.isAtBoundary())
        return false;
    finder.setPosition(i - from + 1);
    return finder.isAtBoundary();
}

QString compactText(const QJsonDocument &document)
{
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

// The value a result member is stored as in the bag; null for a member that stores nothing.
QJsonValue storedForm(const QJsonValue &value)
{
    std::optional<QJsonValue> stored;
    switch (value.type()) {
    case QJsonValue::String:
        return value;
    case QJsonValue::Double:
        stored = PropertyCodec<double>::write(value.toDouble());
        break;
    case QJsonValue::Bool:
        stored = PropertyCodec<double>::write(value.toBool() ? 1.0 : 0.0);
        break;
    case QJsonValue::Array:
        stored = PropertyCodec<QString>::write(compactText(QJsonDocument(value.toArray())));
        break;
    case QJsonValue::Object:
        stored = PropertyCodec<QString>::write(compactText(QJsonDocument(value.toObject())));
        break;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return stored.value_or(QJsonValue());
}

// The object without its null members, in the same order.
QJsonObject withoutNulls(const QJsonObject &object)
{
    QJsonObject kept;
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!member.value().isNull())
            kept.insert(member.key(), member.value());
    }
    return kept;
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
    // Each member takes its stored form where it stands: inserting thousands of members into a new object
    // costs Qt more than parsing them. A text is stored as it is; assigning it again would only copy it.
    QJsonObject stored = document.object();
    bool storesNulls = false;
    for (auto member = stored.begin(); member != stored.end(); ++member) {
        const QString key = member.key();
        if (isStructuralKey(key)) {
            ConsoleLogger::shared().error(QStringLiteral("Result member '") + key
                                          + QStringLiteral("' ignored: it belongs to the task's template."));
            member.value() = QJsonValue();
        } else if (!member.value().isString()) {
            member.value() = storedForm(member.value());
        }
        storesNulls = storesNulls || member.value().isNull();
    }
    if (storesNulls)
        stored = withoutNulls(stored);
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
        task->setProperty(recordedError(result), errorKey);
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
        const QString description = recordedError(result);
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
    qsizetype closing = view.size() - 1;
    while (closing >= 0 && !((view[closing] == u'}' || view[closing] == u']') && isCharacterOfItsOwn(view, closing)))
        --closing;
    if (closing < 0)
        return trimmed;
    const QChar close = view[closing];
    const QChar open = close == u'}' ? u'{' : u'[';
    int depth = 0;
    for (qsizetype i = closing; i >= 0; --i) {
        // Quotation marks are not followed: a bracket inside a JSON string counts like any other.
        if ((view[i] != close && view[i] != open) || !isCharacterOfItsOwn(view, i))
            continue;
        if (view[i] == close)
            ++depth;
        else if (--depth == 0)
            return trimmed.sliced(i, closing - i + 1);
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
