#pragma once

#include <QWidget>

class AppState;
class ConsoleLogger;
class QListView;
class QMessageBox;
class QPushButton;
class TaskLibrary;
class TemplateListModel;

// The "Task Library" side panel: the templates to choose from, and "Add to Workflow", which adds a task made
// from the chosen one where the application's selection points. A host reads and clears the chosen template
// through `library()`.
class JobTaskInspectorView : public QWidget
{
    Q_OBJECT

public:
    JobTaskInspectorView(AppState &appState, ConsoleLogger &logger, QWidget *parent = nullptr);

    TaskLibrary &library() const { return *m_library; }
    QListView *templateList() const { return m_list; }
    QPushButton *addButton() const { return m_addButton; }

private:
    void refresh();
    void showBulkAddAlert();

    TaskLibrary *m_library;
    TemplateListModel *m_model;
    QPushButton *m_addButton;
    QListView *m_list;
};
