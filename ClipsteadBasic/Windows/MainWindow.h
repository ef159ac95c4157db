#pragma once

#include <QMainWindow>

class AppState;
class BasicContentView;
class QAction;

// One main window: "Clipstead", its menus, the toolbar with "New Project" and the account's place, and the
// project content. Any number can be open; each keeps its own selection over the one shared tree, and each
// synchronises the account once when it first comes on screen.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The File menu's shortcuts, which the application's other windows answer too. The desktop's own keys, so
    // they do not depend on the platform theme, which gives some of them none.
    static constexpr QKeyCombination newWindowShortcut = Qt::CTRL | Qt::Key_N;
    static constexpr QKeyCombination closeWindowShortcut = Qt::CTRL | Qt::Key_W;
    static constexpr QKeyCombination settingsShortcut = Qt::CTRL | Qt::Key_Comma;
    static constexpr QKeyCombination quitShortcut = Qt::CTRL | Qt::Key_Q;

    explicit MainWindow(AppState &appState, QWidget *parent = nullptr);

    BasicContentView *contentView() const { return m_content; }
    // The toolbar's place for the account view.
    QWidget *accountPlace() const { return m_accountPlace; }
    QAction *showSidebarAction() const { return m_showSidebarAction; }

signals:
    void newWindowRequested();
    void settingsRequested();
    void aboutRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();

    AppState &m_appState;
    BasicContentView *m_content;
    QWidget *m_accountPlace;
    QAction *m_showSidebarAction;
    bool m_hasShown = false;
};
