#pragma once

#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadShared/Views/Common/RefreshTrigger.h"
#include "ClipsteadShared/Views/Task/UIComponent.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class AppState;
class JobTask;
class UserDefaults;

// What the pane of one task decides, without drawing it: how every control reads and writes the task's
// properties, what showing a task does to it, what the form's buttons start, and what the Settings tab shows.
//
// Every control reads through `propertyValue`: the text last typed into a field of that key, else what the
// engine resolves for the key (the task, its job, its project, computed pipeline values, then the pane's
// settings). Every write goes into the task's own property bag and is saved with the task at once;
// there is no Save step. Main thread only.
class JobTaskViewModel : public QObject
{
    Q_OBJECT

public:
    // Shown in the command preview while the command cannot be made yet.
    static inline const QString waitingForInputs = QStringLiteral("Waiting for inputs...");

    JobTaskViewModel(std::shared_ptr<JobTask> task, AppState &appState, UserDefaults &defaults,
                     QObject *parent = nullptr);

    const std::shared_ptr<JobTask> &task() const { return m_task; }
    AppState &appState() const { return m_appState; }
    UserDefaults &defaults() const { return m_defaults; }

    // The pane's own settings: the tool paths, folders and service settings a control or a form's native
    // action may read, each as stored ("use_cookies" as its command-line option or empty).
    TaskPaths settingsMap() const;

    // The value a control shows for `key`.
    QString propertyValue(const QString &key) const;
    // A text typed into a field: remembered for the field, written and saved.
    void updateProperty(const QString &value, const QString &key);
    // Any other control's value: written and saved.
    void writeProperty(const QString &value, const QString &key);

    // Run when the pane comes on screen: the task takes over its predecessor's pipeline values (its input file
    // among them), and the project is saved.
    void refreshTaskInputs();

    // The controls of the task's form; none when its description is empty or at fault.
    QList<UIComponent> uiComponents() const;
    // The picture of the header: the job's thumbnail, a web address or a file.
    std::optional<QUrl> thumbnailURL() const;

    // What a form button's click starts: the task's own run, or the button's native action queued at once; either
    // is saved when it starts.
    void performAction(const UIComponent &component);
    // The file a finished run lets the user reveal: the task's own property named by its "_finder_key"
    // ("cs_shadow_file" without one). Only for a button that runs the task, once the task is completed.
    std::optional<QString> revealablePath(const UIComponent &component) const;
    // Shows the file selected in the file manager, or reports `fileMissing` when it is gone.
    void revealInFileManager(const QString &path);
    // The text of the alert that reports a missing file.
    static QString fileMissingMessage(const QString &path);

    // The command the task would run now with every placeholder filled in, secret settings masked; the
    // message a run would fail with when the command is too long or a value cannot go where its placeholder
    // stands or into its filter; otherwise the waiting text while it cannot be made.
    QString commandPreview() const;

signals:
    // Something the pane shows may have changed: the task, its job or project, the tree or the settings.
    void changed();
    // A file the user asked to reveal does not exist.
    void fileMissing(const QString &path);

private:
    void followTask();
    void followSurroundings();
    void propertiesDidChange();
    void statusDidChange();

    const std::shared_ptr<JobTask> m_task;
    AppState &m_appState;
    UserDefaults &m_defaults;
    // The text last typed into a field, by key. Emptied whenever the task's properties change, so it only
    // bridges the moment between a keystroke and the write it causes.
    QHash<QString, QString> m_localPropertyState;
    // The task's job and project, the tree and the settings: what the resolver reads besides the task.
    RefreshTrigger m_surroundings;
    // Every control reads through the settings on every refresh, and reading them all costs more than the
    // rest of a keystroke: they are read once, and again after they change.
    mutable std::optional<TaskPaths> m_settings;
    // The form's controls, and the description they were read from.
    mutable std::optional<QString> m_uiDefinition;
    mutable QList<UIComponent> m_uiComponents;
};
