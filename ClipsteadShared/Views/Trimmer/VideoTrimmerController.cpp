#include "ClipsteadShared/Views/Trimmer/VideoTrimmerController.h"

#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Foundation/FileReadGate.h"
#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/MediaFile.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "ClipsteadShared/Views/Task/TimeCode.h"
#include "ClipsteadShared/Views/Trimmer/VideoPlayer.h"

#include <QFutureWatcher>
#include <QThreadPool>

#include <cstdio>

namespace {

const QString startKey = QStringLiteral("cs_start");
const QString endKey = QStringLiteral("cs_end");

// The trimmer reports its steps on standard output, not in the application's log.
void diagnostic(const QString &line)
{
    std::fputs(QStringLiteral("VideoTrimmerView: %1\n").arg(line).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

}

struct VideoTrimmerController::AssetFacts
{
    QString path;
    // Set when the file cannot be read as media.
    std::optional<QString> error;
    double duration = 0;
    QList<MediaFile::Track> tracks;

    static AssetFacts read(const QString &path)
    {
        AssetFacts asset{path, std::nullopt, 0, {}};
        QString error;
        const std::unique_ptr<MediaFile> media = MediaFile::open(path, &error);
        if (!media) {
            asset.error = error;
            return asset;
        }
        asset.duration = media->duration();
        asset.tracks = media->tracks();
        return asset;
    }
};

VideoTrimmerController::VideoTrimmerController(const QUuid &taskID, AppState &appState, UserDefaults &defaults,
                                               VideoPlayer &player, QObject *parent)
    : QObject(parent)
    , m_taskID(taskID)
    , m_appState(appState)
    , m_defaults(defaults)
    , m_player(player)
    , m_startTime(TimeCode::zero)
    , m_surroundings(this, [this] {
        followSurroundings();
        emit changed();
    })
{
    followSurroundings();
}

VideoTrimmerController::Display VideoTrimmerController::display() const
{
    if (m_errorMessage)
        return Display::Error;
    return m_videoPath ? Display::Player : Display::Loading;
}

std::optional<VideoTrimmerController::JobHeader> VideoTrimmerController::jobHeader() const
{
    const std::shared_ptr<JobTask> task = findTask();
    const std::shared_ptr<Job> job = task ? m_appState.parentJob(*task) : nullptr;
    if (!job)
        return std::nullopt;
    return JobHeader{job->name(), job->description()};
}

std::shared_ptr<JobTask> VideoTrimmerController::findTask() const
{
    for (const AnyHierarchyItem &item : m_appState.rootItems()) {
        const std::shared_ptr<Project> project = item.as<Project>();
        if (!project)
            continue;
        for (const std::shared_ptr<Job> &job : project->jobs()) {
            for (const std::shared_ptr<JobTask> &task : job->tasks()) {
                if (task->id() == m_taskID)
                    return task;
            }
        }
    }
    return nullptr;
}

void VideoTrimmerController::appear()
{
    diagnostic(QStringLiteral("onAppear for task ") + m_taskID.toString(QUuid::WithoutBraces).toUpper());
    loadVideo();
}

void VideoTrimmerController::loadVideo()
{
    const std::shared_ptr<JobTask> task = findTask();
    if (!task) {
        diagnostic(QStringLiteral("Task not found!"));
        setErrorMessage(QStringLiteral("Task not found in environment."));
        return;
    }
    // The trimmer looks up nothing but the shadow folder, and an unset folder counts as none.
    TaskPaths context;
    const QString shadowFolderKey = QStringLiteral("shadowFolderPath");
    context.values.insert(shadowFolderKey,
                          m_defaults.contains(shadowFolderKey) ? m_defaults.string(shadowFolderKey) : QString());
    const QString path = TaskRunner::resolveValue(QStringLiteral("cs_input_file"), *task, m_appState, context);
    diagnostic(QStringLiteral("Loading input path: ") + path);
    if (path.isEmpty()) {
        diagnostic(QStringLiteral("Input path is empty!"));
        setErrorMessage(QStringLiteral("No input file found for this task."));
        return;
    }
    auto *reading = new QFutureWatcher<AssetFacts>(this);
    connect(reading, &QFutureWatcherBase::finished, this, [this, reading, task, context] {
        reading->deleteLater();
        assetDidLoad(reading->result(), task, context);
    });
    reading->setFuture(
        FileReadGate::shared().read(path, *QThreadPool::globalInstance(), [path] { return AssetFacts::read(path); }));
}

void VideoTrimmerController::assetDidLoad(const AssetFacts &asset, const std::shared_ptr<JobTask> &task,
                                          const TaskPaths &context)
{
    if (asset.error) {
        diagnostic(QStringLiteral("FAILED TO LOAD ASSET: ") + *asset.error);
        setErrorMessage(QStringLiteral("Could not read media file: %1\nTry converting to H.264 first.").arg(*asset.error));
        return;
    }
    diagnostic(QStringLiteral("Asset duration: %1 seconds").arg(Numbers::formatWithFraction(asset.duration)));
    diagnostic(QStringLiteral("Asset has %1 tracks").arg(asset.tracks.size()));
    for (const MediaFile::Track &track : asset.tracks) {
        diagnostic(QStringLiteral("Track type: %1, Playable: %2")
                       .arg(track.mediaType, track.isPlayable ? QStringLiteral("true") : QStringLiteral("false")));
        if (!track.naturalSize.isEmpty()) {
            diagnostic(QStringLiteral("Video size: %1x%2")
                           .arg(track.naturalSize.width())
                           .arg(track.naturalSize.height()));
        }
    }
    setupPlayer(asset.path, *task, context);
}

void VideoTrimmerController::setupPlayer(const QString &path, const JobTask &task, const TaskPaths &context)
{
    m_videoPath = path;
    disconnect(m_playbackFailure);
    m_playbackFailure = connect(&m_player, &VideoPlayer::playbackFailed, this, [this](const QString &description) {
        diagnostic(QStringLiteral("FAILED TO PLAY: ") + description);
        setErrorMessage(QStringLiteral("Playback error: ") + description);
    });
    m_player.setSource(path);
    if (const QString start = TaskRunner::resolveValue(startKey, task, m_appState, context); !start.isEmpty())
        m_startTime = start;
    if (const QString end = TaskRunner::resolveValue(endKey, task, m_appState, context); !end.isEmpty())
        m_endTime = end;
    m_player.setPosition(TimeCode::parseTime(m_startTime));
    emit changed();
}

void VideoTrimmerController::disappear()
{
    diagnostic(QStringLiteral("onDisappear - Stopping playback"));
    disconnect(m_playbackFailure);
    m_player.pause();
    m_player.setSource(QString());
}

void VideoTrimmerController::markStart()
{
    setMark(m_startTime, TimeCode::formatTime(m_player.position()));
}

void VideoTrimmerController::markEnd()
{
    setMark(m_endTime, TimeCode::formatTime(m_player.position()));
}

void VideoTrimmerController::clearAll()
{
    m_startTime = TimeCode::zero;
    m_endTime.clear();
    emit changed();
    saveTrimPoints();
}

void VideoTrimmerController::saveAndFinish()
{
    const std::shared_ptr<JobTask> task = findTask();
    if (!task)
        return;
    saveTrimPoints();
    task->setStatus(JobTaskStatus::Completed);
    if (const std::shared_ptr<Project> project = m_appState.project(*task))
        m_appState.saveProject(*project);
    emit closeRequested();
}

void VideoTrimmerController::close()
{
    emit closeRequested();
}

void VideoTrimmerController::saveTrimPoints()
{
    const std::shared_ptr<JobTask> task = findTask();
    if (!task)
        return;
    task->setProperty(m_startTime, startKey);
    task->setProperty(m_endTime, endKey);
    if (m_videoPath)
        task->setProperty(*m_videoPath, QStringLiteral("cs_shadow_file"));
    if (const std::shared_ptr<Project> project = m_appState.project(*task))
        m_appState.saveProject(*project);
}

void VideoTrimmerController::setErrorMessage(const QString &message)
{
    m_errorMessage = message;
    emit changed();
}

void VideoTrimmerController::setMark(QString &mark, const QString &timeCode)
{
    mark = timeCode;
    emit changed();
    saveTrimPoints();
}

void VideoTrimmerController::followSurroundings()
{
    m_surroundings.clear();
    m_surroundings.follow(&m_appState, &AppState::rootItemsChanged);
    const std::shared_ptr<JobTask> task = findTask();
    if (const std::shared_ptr<Job> job = task ? m_appState.parentJob(*task) : nullptr)
        m_surroundings.follow(job.get());
}
