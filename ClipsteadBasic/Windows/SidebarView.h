#pragma once

#include "ClipsteadCore/Model/AnyHierarchyItem.h"
#include "ClipsteadShared/Views/Common/RefreshTrigger.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class ContentViewState;
class ProjectListModel;
class QAction;
class QListView;
class QMenu;
class QMessageBox;
class QPushButton;
class RenameProjectDialog;

// The main window's left column: the user's projects under "Your Projects", each with a menu to rename or
// delete it, the "New Project" action for the window's toolbar, and, while nobody is signed in, a button to
// the free AI credits. Choosing a row selects the project in this window only.
class SidebarView : public QWidget
{
    Q_OBJECT

public:
    SidebarView(AppState &appState, ContentViewState &windowState, QWidget *parent = nullptr);

    // Adds a project at the end of the tree and chooses it in this window.
    QAction *newProjectAction() const { return m_newProjectAction; }

    QListView *list() const { return m_list; }
    ProjectListModel *model() const { return m_model; }
    QPushButton *freeCreditsButton() const { return m_freeCreditsButton; }

    // The rename flow: the alert is open while an item is being renamed, with its field in `newName`.
    void beginRename(const AnyHierarchyItem &item);
    void finishRename();
    void cancelRename();
    const std::optional<AnyHierarchyItem> &renamingItem() const { return m_renamingItem; }
    const QString &newName() const { return m_newName; }

    // The delete flow: the confirmation is open while an item waits to be deleted.
    void beginDelete(const AnyHierarchyItem &item);
    void confirmDelete();
    void cancelDelete();
    const std::optional<AnyHierarchyItem> &itemToDelete() const { return m_itemToDelete; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void showContextMenu(const QPoint &position);
    void selectionFromList();
    void selectionToList();

    AppState &m_appState;
    ContentViewState &m_windowState;
    ProjectListModel *m_model;
    QListView *m_list;
    QWidget *m_footer;
    QPushButton *m_freeCreditsButton;
    QAction *m_newProjectAction;
    RefreshTrigger m_refresh;

    std::optional<AnyHierarchyItem> m_renamingItem;
    QString m_newName;
    QPointer<RenameProjectDialog> m_renameDialog;
    std::optional<AnyHierarchyItem> m_itemToDelete;
    QPointer<QMessageBox> m_deleteConfirmation;
};
