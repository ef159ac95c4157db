#pragma once

#include <QWidget>

#include <memory>

class AIClipListModel;
class AppState;
class FullHeightListView;
class JobTask;
class QLabel;
class UserDefaults;

// The clips the AI found in a task's video, as cards under "DISCOVERED CLIPS", each with a button that makes
// a short-form project of it; a hint while there are none. Follows the task's clips as they change.
class AIClipsListView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString emptyText = QStringLiteral("Run the task to discover clips.");

    AIClipsListView(std::shared_ptr<JobTask> task, AppState &appState, UserDefaults &defaults,
                    QWidget *parent = nullptr);

    AIClipListModel *model() const { return m_model; }
    FullHeightListView *list() const { return m_list; }

private:
    void refresh();
    void createProject(int row);

    AIClipListModel *m_model;
    QLabel *m_heading;
    FullHeightListView *m_list;
    QLabel *m_emptyText;
};
