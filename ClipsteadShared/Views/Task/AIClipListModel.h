#pragma once

#include "ClipsteadShared/Views/Task/AIClip.h"

#include <QAbstractListModel>
#include <QList>

#include <memory>
#include <optional>

class AppState;
class JobTask;
class UserDefaults;

// The clips the AI clip finder stored in a task's "cs_clips", one row each in stored order, read again
// whenever the task's properties change; a text that cannot be read shows no rows and is logged. A row can be
// turned into a short-form project of its own.
class AIClipListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        DescriptionRole = Qt::UserRole + 1,
        StartTimeRole,
        EndTimeRole,
        TypeRole,
        // True once the clip was turned into a project.
        IsCreatedRole,
    };

    AIClipListModel(std::shared_ptr<JobTask> task, AppState &appState, UserDefaults &defaults,
                    QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // The title is the display text.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<AIClip> &clips() const { return m_clips; }

    // Makes the short-form project of the clip in `row`, cut from the task's video, and marks the clip
    // created, which is saved with the task's project. Pressed again, it makes another project. A task in
    // no job makes nothing. Returns why nothing was made when the clip's times are not time codes.
    std::optional<QString> createProject(int row);

private:
    void reload();

    std::shared_ptr<JobTask> m_task;
    AppState &m_appState;
    UserDefaults &m_defaults;
    // The property text the rows were read from: other changes of the task leave them as they are.
    std::optional<QString> m_clipsText;
    QList<AIClip> m_clips;
};
