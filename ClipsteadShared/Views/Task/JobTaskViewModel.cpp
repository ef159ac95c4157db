#include "ClipsteadShared/Views/Task/JobTaskViewModel.h"

#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Engine/CommandTooLongError.h"
#include "ClipsteadShared/Engine/FilterValueError.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "ClipsteadShared/Engine/UnsafePlaceholderError.h"
#include "ClipsteadShared/Views/Common/FileReveal.h"
#include "ClipsteadShared/Views/Task/UIDefinition.h"

#include <QFileInfo>

namespace {

const QString finderKeyKey = QStringLiteral("_finder_key");
const QString shadowFileKey = QStringLiteral("cs_shadow_file");
const QString thumbnailKey = QStringLiteral("cs_thumbnail_url");

// Whether the pane reads a setting: it reads every one a run does but the Google account's, the speech
// app's and the local voice's.
bool isPaneSetting(const QString &key)
{
    static const QStringList runOnly = QStringList()
        << QStringLiteral("googleClientID") << QStringLiteral("googleClientSecret")
        << QStringLiteral("defaultYouTubeChannelID") << QStringLiteral("hfToken") << QStringLiteral("ttsPythonPath")
        << QStringLiteral("ttsScriptPath");
    return !runOnly.contains(key);
}

}

JobTaskViewModel::JobTaskViewModel(std::shared_ptr<JobTask> task, AppState &appState, UserDefaults &defaults,
                                   QObject *parent)
    : QObject(parent)
    , m_task(std::move(task))
    , m_appState(appState)
    , m_defaults(defaults)
    , m_surroundings(this, [this] {
        // The task may have moved to another job or project meanwhile.
        followSurroundings();
        emit changed();
    })
{
    // Before the surroundings follow the settings, so the pane redraws from the new ones.
    connect(&m_defaults, &UserDefaults::changed, this, [this] { m_settings.reset(); });
    followTask();
    followSurroundings();
}

TaskPaths JobTaskViewModel::settingsMap() const
{
    if (!m_settings) {
        m_settings = TaskPaths::current(m_defaults);
        m_settings->values.removeIf([](const auto &entry) { return !isPaneSetting(entry.key()); });
    }
    return *m_settings;
}

QString JobTaskViewModel::propertyValue(const QString &key) const
{
    if (const auto typed = m_localPropertyState.constFind(key); typed != m_localPropertyState.constEnd())
        return *typed;
    return TaskRunner::resolveValue(key, *m_task, m_appState, settingsMap());
}

void JobTaskViewModel::updateProperty(const QString &value, const QString &key)
{
    m_localPropertyState.insert(key, value);
    writeProperty(value, key);
}

void JobTaskViewModel::writeProperty(const QString &value, const QString &key)
{
    const QString before = m_task->propertiesJSON();
    m_task->setProperty(value, key);
    // A changed bag was saved by its change handler already; an unchanged one is saved here, so every edit
    // ends with one save whatever it changed.
    if (m_task->propertiesJSON() == before)
        m_appState.saveTask(*m_task);
}

void JobTaskViewModel::refreshTaskInputs()
{
    TaskRunner::inheritPipelineProperties(*m_task, m_appState);
    m_appState.saveRootProject(m_task);
    m_localPropertyState.clear();
}

QList<UIComponent> JobTaskViewModel::uiComponents() const
{
    const QString definition = m_task->uiDefinition();
    if (definition != m_uiDefinition) {
        m_uiComponents = UIDefinition::uiComponents(definition);
        m_uiDefinition = definition;
    }
    return m_uiComponents;
}

std::optional<QUrl> JobTaskViewModel::thumbnailURL() const
{
    const std::shared_ptr<Job> job = m_appState.parentJob(*m_task);
    if (!job)
        return std::nullopt;
    const std::optional<QString> text = job->property<QString>(thumbnailKey);
    if (!text || text->isEmpty())
        return std::nullopt;
    // Clip projects keep a plain file path here; only a text that names its scheme is read as an address.
    if (!text->startsWith(QLatin1String("http")) && !text->startsWith(QLatin1String("file://")))
        return QUrl::fromLocalFile(*text);
    const QUrl url(*text, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

void JobTaskViewModel::performAction(const UIComponent &component)
{
    switch (component.buttonAction()) {
    case UIComponent::ButtonAction::Execute:
        m_appState.runTask(m_task, TaskPaths::current(m_defaults));
        break;
    case UIComponent::ButtonAction::ExecuteNative:
        if (component.nativeAction) {
            TaskRunner::enqueueNativeAction(*component.nativeAction, m_task, m_appState, settingsMap());
            // The reset on the way is kept at once, as the run of the task is.
            m_appState.saveTask(*m_task);
        }
        break;
    case UIComponent::ButtonAction::None:
        break;
    }
}

std::optional<QString> JobTaskViewModel::revealablePath(const UIComponent &component) const
{
    if (component.buttonAction() != UIComponent::ButtonAction::Execute || m_task->status() != JobTaskStatus::Completed)
        return std::nullopt;
    const QString key = m_task->property<QString>(finderKeyKey).value_or(shadowFileKey);
    const std::optional<QString> path = m_task->property<QString>(key);
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

void JobTaskViewModel::revealInFileManager(const QString &path)
{
    if (QFileInfo::exists(path))
        FileReveal::reveal(path);
    else
        emit fileMissing(path);
}

QString JobTaskViewModel::fileMissingMessage(const QString &path)
{
    return QStringLiteral("The processed file is missing from your disk:\n\n") + path
        + QStringLiteral("\n\nYou may need to run this task again.");
}

QString JobTaskViewModel::commandPreview() const
{
    const TaskPaths settings = settingsMap();
    try {
        return settings.maskingSecrets(TaskRunner::resolveCommand(*m_task, m_appState, settings));
    } catch (const ClipsteadError &error) {
        // No input still to come mends a command too long or a value that cannot stand where its placeholder
        // is: the value or the template must change, so the preview says what the run would.
        const bool needsAChange = dynamic_cast<const CommandTooLongError *>(&error)
            || dynamic_cast<const FilterValueError *>(&error) || dynamic_cast<const UnsafePlaceholderError *>(&error);
        return needsAChange ? error.description() : waitingForInputs;
    }
}

void JobTaskViewModel::followTask()
{
    const JobTask *task = m_task.get();
    connect(task, &Primitive::propertiesJSONChanged, this, &JobTaskViewModel::propertiesDidChange);
    connect(task, &JobTask::statusChanged, this, &JobTaskViewModel::statusDidChange);
    connect(task, &Primitive::nameChanged, this, &JobTaskViewModel::changed);
    connect(task, &Primitive::descriptionChanged, this, &JobTaskViewModel::changed);
    connect(task, &Primitive::tagsChanged, this, &JobTaskViewModel::changed);
    connect(task, &JobTask::parentJobChanged, &m_surroundings, &RefreshTrigger::fire);
}

void JobTaskViewModel::followSurroundings()
{
    m_surroundings.clear();
    m_surroundings.follow(&m_appState, &AppState::rootItemsChanged);
    m_surroundings.follow(&m_defaults, &UserDefaults::changed);
    if (const std::shared_ptr<Job> job = m_appState.parentJob(*m_task)) {
        m_surroundings.follow(job.get(), &Primitive::propertiesJSONChanged);
        m_surroundings.follow(job.get(), &Primitive::nameChanged);
        // The task's place in its job decides its input file.
        m_surroundings.follow(job.get(), &Job::tasksChanged);
        if (const std::shared_ptr<Project> project = m_appState.project(*job)) {
            m_surroundings.follow(project.get(), &Primitive::propertiesJSONChanged);
            m_surroundings.follow(project.get(), &Primitive::nameChanged);
            m_surroundings.follow(project.get(), &Project::jobsChanged);
        }
    }
}

void JobTaskViewModel::propertiesDidChange()
{
    m_localPropertyState.clear();
    // Only the task's bag changed, so the task alone is saved: a keystroke stays cheap in a large project.
    m_appState.saveTask(*m_task);
    emit changed();
}

void JobTaskViewModel::statusDidChange()
{
    // A finished run's results replace whatever was typed before it.
    if (m_task->status() == JobTaskStatus::Completed)
        m_localPropertyState.clear();
    emit changed();
}
