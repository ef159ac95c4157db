#pragma once

#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QUuid>

#include <optional>

class AppState;
class MainWindow;
class QWidget;
class UserDefaults;

// The application's windows: any number of main windows, one settings window, one About window, and one
// video-trimmer window per task. Each window is made on request and brought forward when it is open already;
// all of them are drawn in the appearance the settings ask for, and change at once when that setting changes.
// The others open over a main window, inside the screen, and answer the shortcuts of the main window's menu.
// When the application quits, every window goes at once, and its runs are stopped and their children gone
// before it exits.
class AppWindows : public QObject
{
    Q_OBJECT

public:
    AppWindows(AppState &appState, UserDefaults &defaults, QObject *parent = nullptr);
    ~AppWindows() override;

    MainWindow *openMainWindow();
    // The application's first window: the main window once the store has given the tree. Until then a window
    // says why it cannot, and offers to try again (which opens the main window once the tree is loaded) or to
    // quit; no main window runs over a tree that is empty for want of the store.
    void openFirstWindow();
    // What a later launch of the application asks for: the main window opened last, shown and brought
    // forward, or a new one when none is open. While the store cannot be opened, the window that says so
    // instead, and none.
    MainWindow *bringMainWindowForward();
    // The window that says why the store cannot be opened, while it is open.
    QMessageBox *storeFailureWindow() const { return m_storeFailure; }
    QWidget *openSettings();
    QWidget *openAbout();
    // The trimmer of the task whose trim points are edited; without a task the window stays empty.
    QWidget *openTrimmer(const std::optional<QUuid> &taskId);

    QList<MainWindow *> mainWindows() const;

private:
    void applyAppearance();
    // Places a window made just now and gives it the menu's shortcuts.
    void prepareSecondaryWindow(QWidget *window);
    void openByIdentifier(const QString &identifier, const std::optional<QUuid> &value);
    void showStoreFailure();

    AppState &m_appState;
    UserDefaults &m_defaults;
    // What the desktop gave the application at start, for the "system" appearance.
    const QPalette m_desktopPalette;
    QList<QPointer<MainWindow>> m_mainWindows;
    QPointer<QWidget> m_settings;
    QPointer<QWidget> m_about;
    QPointer<QMessageBox> m_storeFailure;
    QHash<QUuid, QPointer<QWidget>> m_trimmers;
};
