#pragma once

#include "ClipsteadShared/Views/Task/JSONTextEditorView.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class JobTask;
class JobTaskViewModel;
class QTabWidget;
class TaskSettingsTab;
class TaskTab;
class UserDefaults;

// The pane of one task: the "Task" tab with the form its template describes, and the "Settings" tab with the
// command it would run, its raw properties and its id; the JSON editor of its properties opens over it. Showing
// a task hands it its predecessor's pipeline values and saves its project; every edit is saved at once.
class JobTaskView : public QWidget
{
    Q_OBJECT

public:
    // Over the application's settings.
    JobTaskView(std::shared_ptr<JobTask> task, AppState &appState, QWidget *parent = nullptr);
    JobTaskView(std::shared_ptr<JobTask> task, AppState &appState, UserDefaults &defaults, QWidget *parent = nullptr);

    JobTaskViewModel &model() const { return *m_model; }

    QTabWidget *tabs() const { return m_tabs; }
    TaskTab *taskTab() const { return m_taskTab; }
    TaskSettingsTab *settingsTab() const { return m_settingsTab; }
    // The JSON editor and the missing-file alert while they are open.
    JSONTextEditorView *jsonEditor() const { return m_jsonEditor; }
    QMessageBox *fileMissingAlert() const { return m_fileMissingAlert; }

    // Opens the JSON editor on the task's whole property bag; its Save replaces the bag.
    void showJsonEditor();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showFileMissing(const QString &path);

    JobTaskViewModel *m_model;
    QTabWidget *m_tabs;
    TaskTab *m_taskTab;
    TaskSettingsTab *m_settingsTab;
    QPointer<JSONTextEditorView> m_jsonEditor;
    QPointer<QMessageBox> m_fileMissingAlert;
};
