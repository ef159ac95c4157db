#include "ClipsteadBasic/Windows/AppWindows.h"
#include "ClipsteadCore/Engine/ProcessGroupKeeper.h"
#include "ClipsteadCore/Engine/ProcessGroupReaper.h"
#include "ClipsteadCore/Foundation/BuildInfo.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadShared/App/AppFlavor.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/App/QuitWatchdog.h"
#include "ClipsteadShared/App/RunningInstance.h"
#include "ClipsteadShared/App/TerminationSignals.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Trimmer/QtVideoPlayer.h"

#include <QApplication>
#include <QThreadPool>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// How long the end waits for reads still under way after the save at quit.
constexpr std::chrono::milliseconds poolWaitAtQuit{500};
// How long a quit takes at most, however it was asked for: the tasks' children ended, the save, the reads above,
// and the rest of the end with room to spare on a busy machine (fifteen seconds in all). Whatever holds the quit
// beyond that, the process ends without finishing it.
constexpr std::chrono::milliseconds quitLimit =
    ProcessGroupReaper::endingLimit + AppState::quitSaveLimit + poolWaitAtQuit + std::chrono::milliseconds(3500);

}

int main(int argc, char *argv[])
{
    // A limit on the size of the process's files (`ulimit -f`) would end it at the first write past the limit, with
    // nothing saved and nothing said: such a write fails as on a full disk instead, and is said and tried again as
    // one. The tasks' programs inherit this, and meet the limit as a write that fails too.
    std::signal(SIGXFSZ, SIG_IGN);
    QtVideoPlayer::selectMediaBackend();
    QApplication application(argc, argv);
    // The edition's identifier names its data and settings folders.
    QApplication::setApplicationName(QString::fromLatin1(AppFlavors::basicIdentifier));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QGuiApplication::setDesktopFileName(QStringLiteral("clipstead"));
    QApplication::setWindowIcon(SymbolIcons::drawing(QStringLiteral(":/clipstead.svg")));

    // One copy per data folder, or two trees in memory would each save over the other's edits: a later launch
    // hands its request to the running copy and ends.
    RunningInstance instance(DatabaseManager::standardFolder());
    if (instance.role() != RunningInstance::Role::primary)
        return instance.role() == RunningInstance::Role::handedOver ? 0 : 1;
    // Quitting is final: a later launch waits for the folder instead of handing its request to a copy that is
    // ending its children. Connected before anything else hears of the quit, and so runs before the wait.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance, &RunningInstance::stopAnswering);
    // Never destroyed, so that it watches a quit until the process has ended, whatever is destroyed on the way.
    static QuitWatchdog *const quitWatchdog = new QuitWatchdog(quitLimit);
    // From here on children may run; a request to end the process quits as the menu does, ending them first.
    const TerminationSignals terminationSignals(quitWatchdog);
    // Whatever ends the process without that (a crash, SIGKILL, the display lost), the keeper ends what the tasks
    // left running, and holds the folder until it has.
    QString keeperError;
    auto keeper = ProcessGroupKeeper::start(QApplication::applicationDirPath() + QStringLiteral("/clipstead-keeper"),
                                            instance.lockDescriptor(), keeperError);
    if (keeper)
        ProcessGroupReaper::shared().keepWith(std::move(keeper));
    else
        std::fprintf(stderr, "clipstead: cannot start the keeper of the tasks' processes (%s); should the application "
                             "end without quitting, what its tasks started may run on.\n",
                     qPrintable(keeperError));

    // Service keys that were typed into the settings file belong in the Secret Service. Asked first: a keyring
    // may take its time (a password prompt), which must not use up the start's wait for another program's lock
    // on the store.
    UserDefaults::shared().moveSecretsToKeychain();
    UserDefaults::shared().loadSecrets();
    // Before any window: the store is opened, checked and migrated, its wait for another program's lock
    // beginning now. A failure is logged by the store, and said by the first window instead of the projects.
    DatabaseManager::shared();

    // The application state comes into being: the tree (and, once it is read, the version started recorded
    // beside it), the session and the repairs of an earlier run. The first window shows the tree, or why the
    // store could not give it.
    AppState &appState = AppState::shared();
    AppWindows windows(appState, UserDefaults::shared());
    windows.openFirstWindow();
    QObject::connect(&instance, &RunningInstance::requested, &windows, [&windows](const QString &request) {
        if (request == RunningInstance::activateRequest)
            windows.bringMainWindowForward();
    });
    int status = application.exec();
    // The event loop no longer prints what stopping the tasks and the save at quit logged after it ended.
    ConsoleLogger::shared().flush();
    // A store that was never opened, what the save at quit could not write, or an import it could not wait for
    // goes with the process: whoever started it learns so from the status.
    if (appState.storeFailure() || appState.hasFailedSaves() || appState.hasImportsUnderWay())
        status = EXIT_FAILURE;
    // What still runs on the shared pool only reads (an import's picture, a preview, a video's facts), and its
    // result would be written nowhere now; the application's end waits for that pool, for ever should a read
    // never answer (a network share gone). It is given a moment; then the process ends without it, the store
    // closed whole first.
    const bool poolsDone = QThreadPool::globalInstance()->waitForDone(int(poolWaitAtQuit.count()));
    if (!poolsDone || appState.hasImportsUnderWay()) {
        DatabaseManager::shared().close();
        std::_Exit(status);
    }
    return status;
}
