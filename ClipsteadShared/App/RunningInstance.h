#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

// The one running copy of the application per user and data folder. Two copies over one folder would each
// keep the tree in memory and save their stale copy over the other's edits, so a later launch hands its
// request to the copy that holds the folder and ends.
//
// The holder keeps an exclusive lock on a file for as long as it runs (the system lets go of it when the
// process ends, however it ends) and listens on a local socket beside it; a socket file that a crashed holder
// left behind is replaced. Both are named after the data folder and lie in the user's runtime folder, which
// only the user can enter, so no other user can hold the folder or answer for it.
class RunningInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        // This process holds the folder and hears later launches.
        primary,
        // Another process holds the folder and has been handed the request.
        handedOver,
        // Another process holds the folder but could not be reached.
        unanswered,
    };

    // What a plain launch asks of the running copy: its window, brought forward.
    static inline const QString activateRequest = QStringLiteral("activate");

    // Claims `dataFolder` for this process, or hands `request` to the process that holds it, trying for at
    // most `answerLimit` to reach it. Without a runtime folder, or when its lock cannot be made, the launch
    // runs as the holder and says so on standard error.
    explicit RunningInstance(const QString &dataFolder, const QString &request = activateRequest,
                             std::chrono::milliseconds answerLimit = std::chrono::seconds(5),
                             QObject *parent = nullptr);
    ~RunningInstance() override;

    Role role() const { return m_role; }

    // Where the lock and the socket of `dataFolder` lie, without their endings: the same for every spelling
    // of the folder, and short enough for a socket address.
    static QString basePath(const QString &dataFolder);

signals:
    // A later launch over the same folder asked for `request`.
    void requested(const QString &request);

private:
    enum class Claim { held, heldElsewhere, unavailable };

    // Takes the lock of `base` when no other process holds it.
    Claim claim(const QString &base);
    void listen(const QString &base);
    void readRequest(QLocalSocket *socket);

    Role m_role = Role::primary;
    int m_lock = -1;
    QLocalServer *m_server = nullptr;
};
