#include "ClipsteadShared/Views/Task/AIClipListModel.h"

#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/App/InvalidTimeCodeError.h"
#include "ClipsteadShared/Engine/TaskRunner.h"

namespace {

const QString clipsKey = QStringLiteral("cs_clips");

QString clipsText(const JobTask &task)
{
    return task.property<QString>(clipsKey).value_or(QStringLiteral("[]"));
}

}

AIClipListModel::AIClipListModel(std::shared_ptr<JobTask> task, AppState &appState, UserDefaults &defaults,
                                 QObject *parent)
    : QAbstractListModel(parent)
    , m_task(std::move(task))
    , m_appState(appState)
    , m_defaults(defaults)
{
    connect(m_task.get(), &Primitive::propertiesJSONChanged, this, &AIClipListModel::reload);
    reload();
}

int AIClipListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_clips.size());
}

QVariant AIClipListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AIClip &clip = m_clips.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return clip.title;
    case DescriptionRole:
        return clip.description;
    case StartTimeRole:
        return clip.startTime;
    case EndTimeRole:
        return clip.endTime;
    case TypeRole:
        return clip.type;
    case IsCreatedRole:
        return clip.isCreated.value_or(false);
    default:
        return {};
    }
}

std::optional<QString> AIClipListModel::createProject(int row)
{
    if (row < 0 || row >= m_clips.size())
        return std::nullopt;
    const AIClip clip = m_clips.at(row);
    // The clip is cut from the video this task worked on, and keeps its thumbnail.
    const TaskPaths settings = TaskPaths::current(m_defaults);
    const QString sourcePath = TaskRunner::resolveValue(QStringLiteral("cs_shadow_file"), *m_task, m_appState, settings);
    const QString thumbnailPath =
        TaskRunner::resolveValue(QStringLiteral("cs_thumb_path"), *m_task, m_appState, settings);
    const std::shared_ptr<Job> job = m_appState.parentJob(*m_task);
    if (!job)
        return std::nullopt;
    try {
        m_appState.createProjectFromClip(clip.title, clip.description, clip.startTime, clip.endTime,
                                         clip.duration.value, sourcePath, thumbnailPath, *job);
    } catch (const InvalidTimeCodeError &error) {
        return error.description();
    }
    const std::optional<QString> marked = AIClip::markedCreated(clipsText(*m_task), clip.id());
    if (!marked)
        return std::nullopt;
    m_task->setProperty(*marked, clipsKey);
    if (const std::shared_ptr<Project> project = m_appState.project(*m_task))
        m_appState.saveProject(*project);
    return std::nullopt;
}

void AIClipListModel::reload()
{
    const QString text = clipsText(*m_task);
    if (m_clipsText == text)
        return;
    beginResetModel();
    m_clipsText = text;
    m_clips = AIClip::clips(text);
    endResetModel();
}
