#include "ClipsteadBasic/Windows/MainWindow.h"

#include "ClipsteadBasic/Windows/BasicContentView.h"
#include "ClipsteadBasic/Windows/SidebarView.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Account/UserAvatarView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QToolBar>

MainWindow::MainWindow(AppState &appState, QWidget *parent)
    : QMainWindow(parent)
    , m_appState(appState)
    , m_content(new BasicContentView(appState, this))
    , m_accountPlace(new QWidget(this))
    , m_showSidebarAction(new QAction(QStringLiteral("Show Sidebar"), this))
{
    setWindowTitle(QStringLiteral("Clipstead"));
    setCentralWidget(m_content);
    resize(1100, 720);
    buildMenus();
    buildToolbar();
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("New Window"), QKeySequence(newWindowShortcut), this,
                    &MainWindow::newWindowRequested);
    file->addAction(QStringLiteral("Close Window"), QKeySequence(closeWindowShortcut), this, &QWidget::close);
    file->addSeparator();
    QAction *settings = file->addAction(QStringLiteral("Settings…"), QKeySequence(settingsShortcut), this,
                                        &MainWindow::settingsRequested);
    settings->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    QAction *quit = file->addAction(QStringLiteral("Quit"), QKeySequence(quitShortcut), qApp, &QCoreApplication::quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    m_showSidebarAction->setCheckable(true);
    m_showSidebarAction->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    view->addAction(m_showSidebarAction);
    ContentViewState &state = m_content->state();
    const auto followVisibility = [this, &state] {
        m_showSidebarAction->setChecked(state.columnVisibility() != ContentViewState::ColumnVisibility::detailOnly);
    };
    connect(&state, &ContentViewState::columnVisibilityChanged, this, followVisibility);
    followVisibility();
    connect(m_showSidebarAction, &QAction::triggered, this, [&state](bool shown) {
        state.setColumnVisibility(shown ? ContentViewState::ColumnVisibility::all
                                        : ContentViewState::ColumnVisibility::detailOnly);
    });

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction *about = help->addAction(QStringLiteral("About Clipstead"), this, &MainWindow::aboutRequested);
    about->setMenuRole(QAction::AboutRole);
}

void MainWindow::buildToolbar()
{
    QToolBar *toolbar = addToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(QStringLiteral("mainToolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->toggleViewAction()->setEnabled(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addAction(m_content->sidebar()->newProjectAction());
    auto *spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addWidget(m_accountPlace);
    auto *account = new QHBoxLayout(m_accountPlace);
    account->setContentsMargins(0, 0, 0, 0);
    account->addWidget(new UserAvatarView(m_appState, m_accountPlace));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_hasShown)
        return;
    m_hasShown = true;
    m_appState.syncWithCloud();
}
