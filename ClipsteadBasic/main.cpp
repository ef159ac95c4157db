#include "ClipsteadCore/Foundation/BuildInfo.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadShared/App/AppFlavor.h"

#include <QCoreApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The edition's identifier names its data folder.
    QCoreApplication::setApplicationName(QString::fromLatin1(AppFlavors::basicIdentifier));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));

    // Before any window: the store is opened and migrated, and the version started is recorded. A failure is
    // logged by the store and the application runs on without a database.
    DatabaseManager::shared().checkAppVersion();
    // Service keys that were typed into the settings file belong in the Secret Service.
    UserDefaults::shared().moveSecretsToKeychain();
    UserDefaults::shared().loadSecrets();

    ConsoleLogger::shared().info(QStringLiteral("Clipstead %1 (%2): no window is built yet; exiting.")
                                     .arg(QString::fromLatin1(BuildInfo::version),
                                          QString::fromLatin1(BuildInfo::buildNumber)));
    // The logger applies its lines from the event loop, so quit only after it has run once.
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return application.exec();
}
