#pragma once

#include "ClipsteadShared/Views/Common/RefreshTrigger.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class AppState;
class JobTask;
class UserDefaults;
class VideoPlayer;
struct TaskPaths;

// What the trimmer window of one task decides, without drawing it: it finds the task's input video, has the
// player show it at the stored start mark, and keeps the marks, each stored in the task and saved the moment
// it is set. The window shows one of three things: the video loading, the player with the marks, or an error.
// Its steps are reported on standard output, each line beginning "VideoTrimmerView: ". Main thread only.
class VideoTrimmerController : public QObject
{
    Q_OBJECT

public:
    enum class Display { Loading, Player, Error };

    // The task's job, named above the marks.
    struct JobHeader
    {
        QString name;
        QString description;
    };

    // Shown for the end while none is marked.
    static inline const QString noEndMark = QStringLiteral("--:--:--.---");

    VideoTrimmerController(const QUuid &taskID, AppState &appState, UserDefaults &defaults, VideoPlayer &player,
                           QObject *parent = nullptr);

    const QUuid &taskID() const { return m_taskID; }
    // The marks as time codes; an empty end means the end of the video.
    const QString &startTime() const { return m_startTime; }
    const QString &endTime() const { return m_endTime; }
    // The video being played, once the player has it.
    const std::optional<QString> &videoPath() const { return m_videoPath; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    Display display() const;
    // Present while the task is in a job of the tree.
    std::optional<JobHeader> jobHeader() const;

    // The task with this window's id, wherever it is in the tree now.
    std::shared_ptr<JobTask> findTask() const;

    // The window came on screen: the input video is looked for and read in the background.
    void appear();
    // The window went away: playback stops and the file is released.
    void disappear();

    // Each sets a mark, or clears both, and stores the marks.
    void markStart();
    void markEnd();
    void clearAll();
    // Stores the marks, marks the task completed, saves and closes the window.
    void saveAndFinish();
    // Closes the window; the marks were stored when they were set.
    void close();

    // Writes both marks (and the video played, as the task's output) into the task and saves its project.
    // Does nothing once the task is gone.
    void saveTrimPoints();

signals:
    // Something the window shows changed.
    void changed();
    void closeRequested();

private:
    // What reading the video's file found.
    struct AssetFacts;

    void loadVideo();
    void assetDidLoad(const AssetFacts &asset, const std::shared_ptr<JobTask> &task, const TaskPaths &context);
    void setupPlayer(const QString &path, const JobTask &task, const TaskPaths &context);
    void setErrorMessage(const QString &message);
    void setMark(QString &mark, const QString &timeCode);
    void followSurroundings();

    const QUuid m_taskID;
    AppState &m_appState;
    UserDefaults &m_defaults;
    VideoPlayer &m_player;
    QString m_startTime;
    QString m_endTime;
    std::optional<QString> m_videoPath;
    std::optional<QString> m_errorMessage;
    QMetaObject::Connection m_playbackFailure;
    // The tree and the task's job, whose name and description head the marks.
    RefreshTrigger m_surroundings;
};
