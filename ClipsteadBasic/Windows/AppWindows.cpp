#include "ClipsteadBasic/Windows/AppWindows.h"

#include "ClipsteadBasic/Windows/BasicSettingsView.h"
#include "ClipsteadBasic/Windows/MainWindow.h"
#include "ClipsteadBasic/Windows/WindowPlacement.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Branding/AboutView.h"
#include "ClipsteadShared/Views/Common/OpenWindowAction.h"
#include "ClipsteadShared/Views/Style/Appearance.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerView.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Room for the widest page, the tools, without scrolling sideways.
constexpr QSize settingsSize(760, 620);

// A window whose content another part of the application puts in; shown and brought forward.
QWidget *newWindow(const QString &title)
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    return window;
}

// Shown, restored when minimized, and raised.
QWidget *bringForward(QWidget *window)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}

AppWindows::AppWindows(AppState &appState, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_defaults(defaults)
    , m_desktopPalette(QApplication::palette())
{
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == Appearance::settingKey)
            applyAppearance();
    });
    connect(&OpenWindowAction::shared(), &OpenWindowAction::requested, this, &AppWindows::openByIdentifier);
    // However the application is left (the menu, the last window closed, a signal), no task's child runs on
    // unseen, and nothing the user did is lost: what the store lacks, the statuses the stop set and what imports
    // under way still record included, is written once the children are gone. While the children end and the
    // store is written, no window shows or takes anything more.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        for (QWidget *window : QApplication::topLevelWidgets())
            window->hide();
        m_appState.stopRunsForQuit();
        m_appState.saveUnsavedChanges();
    });
    QApplication::setStyle(Appearance::style());
    applyAppearance();
}

AppWindows::~AppWindows()
{
    for (QWidget *window : mainWindows())
        delete window;
    for (QWidget *window : {m_settings.data(), m_about.data(), static_cast<QWidget *>(m_storeFailure.data())})
        delete window;
    for (const QPointer<QWidget> &trimmer : std::as_const(m_trimmers))
        delete trimmer.data();
}

void AppWindows::applyAppearance()
{
    const auto scheme = Appearance::colorScheme(m_defaults.string(Appearance::settingKey));
    QApplication::setPalette(Appearance::palette(scheme, m_desktopPalette));
}

void AppWindows::prepareSecondaryWindow(QWidget *window)
{
    // Over the main window the user works in, else the one opened last.
    const QList<MainWindow *> open = mainWindows();
    const QWidget *anchor = open.isEmpty() ? nullptr : open.last();
    for (const MainWindow *main : open) {
        if (main->isActiveWindow())
            anchor = main;
    }
    WindowPlacement::place(window, anchor);

    const auto addShortcut = [window](QKeyCombination keys, const auto *receiver, auto slot) {
        auto *action = new QAction(window);
        action->setShortcut(QKeySequence(keys));
        connect(action, &QAction::triggered, receiver, slot);
        window->addAction(action);
    };
    addShortcut(MainWindow::newWindowShortcut, this, &AppWindows::openMainWindow);
    addShortcut(MainWindow::closeWindowShortcut, window, &QWidget::close);
    addShortcut(MainWindow::settingsShortcut, this, &AppWindows::openSettings);
    addShortcut(MainWindow::quitShortcut, qApp, &QCoreApplication::quit);
}

void AppWindows::openByIdentifier(const QString &identifier, const std::optional<QUuid> &value)
{
    if (identifier == OpenWindowAction::about)
        openAbout();
    else if (identifier == OpenWindowAction::videoTrimmer)
        openTrimmer(value);
}

MainWindow *AppWindows::openMainWindow()
{
    auto *window = new MainWindow(m_appState);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &MainWindow::newWindowRequested, this, &AppWindows::openMainWindow);
    connect(window, &MainWindow::settingsRequested, this, &AppWindows::openSettings);
    connect(window, &MainWindow::aboutRequested, this, &AppWindows::openAbout);
    m_mainWindows.append(window);
    window->show();
    return window;
}

void AppWindows::openFirstWindow()
{
    if (m_appState.storeFailure())
        showStoreFailure();
    else
        openMainWindow();
}

void AppWindows::showStoreFailure()
{
    auto *window = new QMessageBox(QMessageBox::Critical, QStringLiteral("Clipstead"),
                                   QStringLiteral("Your projects cannot be opened.\n\n%1\n\nTry again once it can be used, "
                                                  "or quit.")
                                       .arg(m_appState.storeFailure()->explanation),
                                   QMessageBox::NoButton);
    // A path is shown as it is, never read as markup.
    window->setTextFormat(Qt::PlainText);
    window->setDetailedText(m_appState.storeFailure()->detail);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *tryAgain = window->addButton(QStringLiteral("Try Again"), QMessageBox::AcceptRole);
    window->setDefaultButton(tryAgain);
    // Quitting, or closing the window, leaves with no window open: the application ends, saying by its status
    // that it could not work.
    window->addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    // Heard before the window closes, so that the window that follows it is open by then and the application
    // does not end for want of one.
    connect(window, &QMessageBox::buttonClicked, this, [this, tryAgain](QAbstractButton *button) {
        if (button != tryAgain)
            return;
        // Another program's lock is waited out a few seconds meanwhile.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const bool loaded = m_appState.retryLoading();
        QGuiApplication::restoreOverrideCursor();
        if (loaded)
            openMainWindow();
        else
            showStoreFailure();
    });
    m_storeFailure = window;
    bringForward(window);
}

MainWindow *AppWindows::bringMainWindowForward()
{
    if (m_storeFailure) {
        bringForward(m_storeFailure);
        return nullptr;
    }
    const QList<MainWindow *> open = mainWindows();
    if (open.isEmpty())
        return openMainWindow();
    MainWindow *window = open.last();
    bringForward(window);
    return window;
}

QWidget *AppWindows::openSettings()
{
    if (!m_settings) {
        m_settings = newWindow(QStringLiteral("Settings"));
        auto *layout = new QVBoxLayout(m_settings);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new BasicSettingsView(BasicSettingsView::Section::ai, m_defaults, m_appState, m_settings));
        m_settings->resize(settingsSize);
        prepareSecondaryWindow(m_settings);
    }
    return bringForward(m_settings);
}

QWidget *AppWindows::openAbout()
{
    if (!m_about) {
        m_about = newWindow(QStringLiteral("About Clipstead"));
        // The window has the fixed size of its content.
        auto *layout = new QVBoxLayout(m_about);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AboutView(m_about));
        m_about->setFixedSize(AboutView::fixedSize);
        prepareSecondaryWindow(m_about);
    }
    return bringForward(m_about);
}

QWidget *AppWindows::openTrimmer(const std::optional<QUuid> &taskId)
{
    QPointer<QWidget> &trimmer = m_trimmers[taskId.value_or(QUuid())];
    if (!trimmer) {
        if (taskId) {
            trimmer = new VideoTrimmerView(*taskId, m_appState, m_defaults);
            trimmer->setAttribute(Qt::WA_DeleteOnClose);
        } else {
            trimmer = newWindow(QStringLiteral("Video Trimmer"));
        }
        trimmer->resize(900, 760);
        prepareSecondaryWindow(trimmer);
    }
    return bringForward(trimmer);
}

QList<MainWindow *> AppWindows::mainWindows() const
{
    QList<MainWindow *> open;
    for (const QPointer<MainWindow> &window : m_mainWindows) {
        if (window)
            open.append(window);
    }
    return open;
}
