#pragma once

#include "ClipsteadShared/Views/Common/RefreshTrigger.h"

#include <QMessageBox>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class ArtworkManager;
class ElidedLabel;
class Job;
class JobTask;
class PrimitiveHeroHeader;
class Project;
class QListView;
class QSplitter;
class TaskListModel;
class UserDefaults;

// The editor of one job in the main window: a title bar with the project's name; a header with the project's
// description, the job's thumbnail, its number of tasks, Import and Run Job; a line naming the imported video;
// and the job's tasks. Choosing a task opens its view beside the list. The name and the file name are shown as
// they are, cut short to the room they have. A description edited in the header is saved when it is committed.
//
// Import asks for a video file and imports it (JobDetail::importVideo), saying in a message why an import is
// refused and asking before a new video replaces the results of the job's earlier one; Run Job runs the job with
// the settings as they are at that moment.
class JobDetailView : public QWidget
{
    Q_OBJECT

public:
    JobDetailView(AppState &appState, UserDefaults &defaults, const ArtworkManager &artwork,
                  QWidget *parent = nullptr);

    // The project and the job shown. The task chosen stays chosen while the new job holds it.
    void setJob(std::shared_ptr<Project> project, std::shared_ptr<Job> job);
    const std::shared_ptr<Project> &project() const { return m_project; }
    const std::shared_ptr<Job> &job() const { return m_job; }

    // The task chosen in the list. An id the job has no task for shows the list alone.
    std::optional<QUuid> selectedTaskID() const { return m_selectedTaskID; }
    void setSelectedTaskID(const std::optional<QUuid> &id);

    // Asks for a video and imports it; an import that cannot be made (of that file, or into this job) is refused
    // with a message saying why, and a video that would replace the job's results is asked about first (Replace or
    // Cancel).
    void chooseAndImportVideo();
    void runJob();

    ElidedLabel *titleLabel() const { return m_title; }
    PrimitiveHeroHeader *header() const { return m_header; }
    ElidedLabel *sourceLabel() const { return m_sourceName; }
    QListView *taskList() const { return m_taskList; }
    TaskListModel *taskModel() const { return m_taskModel; }
    // The view beside the list, while a task of the job is chosen.
    QWidget *taskView() const { return m_taskView; }

private:
    void refresh();
    // A window-modal message over the view, for the caller to give its buttons and open.
    QMessageBox *makeMessage(QMessageBox::Icon icon, const QString &title, const QString &text);
    void showImportRefused(const QString &reason);
    // `replace` runs if the user answers Replace.
    void askToReplaceVideo(const QString &question, std::function<void()> replace);
    void showChosenTask();
    void selectionFromList();
    void selectionToList();
    // The chosen task's own view, made afresh for every task chosen.
    QWidget *makeTaskView(const std::shared_ptr<JobTask> &task);

    AppState &m_appState;
    UserDefaults &m_defaults;
    const ArtworkManager &m_artwork;
    std::shared_ptr<Project> m_project;
    std::shared_ptr<Job> m_job;
    std::optional<QUuid> m_selectedTaskID;

    ElidedLabel *m_title;
    PrimitiveHeroHeader *m_header;
    ElidedLabel *m_sourceName;
    QSplitter *m_taskArea;
    QListView *m_taskList;
    TaskListModel *m_taskModel;
    QWidget *m_taskView = nullptr;
    std::shared_ptr<JobTask> m_taskViewTask;
    RefreshTrigger m_refresh;
    // Follows the first task, whose source path the view names; it changes with the job's list.
    RefreshTrigger m_firstTaskRefresh;
};
