#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadCore/Foundation/BuildInfo.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadShared/App/AppFlavor.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Trimmer/QtVideoPlayer.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QtVideoPlayer::selectMediaBackend();
    QApplication application(argc, argv);
    // The edition's identifier names its data and settings folders.
    QApplication::setApplicationName(QString::fromLatin1(AppFlavors::basicIdentifier));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QGuiApplication::setDesktopFileName(QStringLiteral("clipstead"));
    QApplication::setWindowIcon(SymbolIcons::drawing(QStringLiteral(":/clipstead.svg")));

    // Before any window: the store is opened and migrated, and the version started is recorded. A failure is
    // logged by the store and the application runs on without a database.
    DatabaseManager::shared().checkAppVersion();
    // Service keys that were typed into the settings file belong in the Secret Service.
    UserDefaults::shared().moveSecretsToKeychain();
    UserDefaults::shared().loadSecrets();

    // The first main window's content brings the application state into being: the tree, the session and the
    // repairs of an earlier run.
    AppWindows windows(AppState::shared(), UserDefaults::shared());
    windows.openMainWindow();
    return application.exec();
}
