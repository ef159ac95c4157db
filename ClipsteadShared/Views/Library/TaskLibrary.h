#pragma once

#include "ClipsteadCore/Templates/TaskTemplate.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AppState;
class ConsoleLogger;
class Job;
class Project;

// What the task library does: the templates it offers, the one the user picked, and the insertion of a task
// made from it where the application's selection points: at the end of a selected job, right after a
// selected task, or, for a selected project, at the end of all its jobs or of its first job, as the user
// answers when asked. Tasks behind a new one go back to pending, and the project is saved.
class TaskLibrary : public QObject
{
    Q_OBJECT

public:
    TaskLibrary(AppState &appState, ConsoleLogger &logger, QObject *parent = nullptr);

    // The catalogue without its internal templates, in catalogue order.
    static QList<TaskTemplate> availableTemplates();

    const std::optional<TaskTemplate> &selectedTaskTemplate() const { return m_selectedTaskTemplate; }
    // Picking a template posts its description to the console's title.
    void setSelectedTaskTemplate(const std::optional<TaskTemplate> &taskTemplate);

    // A template is picked and the selection is a project, a job or a task.
    bool canAddSelectedTemplate() const;
    // "Add to Workflow". For a project with jobs it asks first (see `isShowingBulkAddAlert`).
    void addSelectedTemplate();

    bool isShowingBulkAddAlert() const { return m_isShowingBulkAddAlert; }
    std::shared_ptr<Project> targetProjectForBulkAdd() const { return m_targetProjectForBulkAdd; }
    QString bulkAddMessage() const;
    // The question's answers; each one closes it.
    void applyToAllJobs();
    void addToFirstJob();
    void cancelBulkAdd();

    // A task made from the picked template, at `position` of the job's tasks or at its end.
    void insertTask(const std::shared_ptr<Job> &job, qsizetype position);

signals:
    void selectedTaskTemplateChanged();
    void bulkAddAlertChanged();

private:
    void setShowingBulkAddAlert(bool showing);

    AppState &m_appState;
    ConsoleLogger &m_logger;
    std::optional<TaskTemplate> m_selectedTaskTemplate;
    bool m_isShowingBulkAddAlert = false;
    std::shared_ptr<Project> m_targetProjectForBulkAdd;
};
