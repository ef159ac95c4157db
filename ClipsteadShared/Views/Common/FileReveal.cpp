#include "ClipsteadShared/Views/Common/FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace FileReveal {

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");

// The folder goes to xdg-open as a file address, which can never be read as one of its options.
void openFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QProcess::startDetached(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(folder).toString()});
}

void showItem(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, QStringLiteral("ShowItems"));
    // The items as file addresses, and no startup notification id.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher *finished) {
        if (QDBusPendingReply<>(*finished).isError())
            openFolder(path);
        finished->deleteLater();
    });
}

Implementation &current()
{
    static Implementation implementation;
    return implementation;
}

}

void reveal(const QString &path)
{
    if (const Implementation &replacement = current())
        replacement(path);
    else
        showItem(path);
}

void setImplementation(Implementation implementation)
{
    current() = std::move(implementation);
}

}
