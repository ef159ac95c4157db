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
// The holder keeps an exclusive lock on a file in the data folder itself for as long as it runs (the system
// lets go of it when the process ends, however it ends), so every copy over the folder meets it, whatever
// session it was started from. It listens on a local socket named after the folder in the user's runtime
// folder, which only the user can enter, so no other user can answer for it; a socket file that a crashed
// holder left behind is replaced. The holder answers each request it takes, and a launch counts as handed over
// only once answered. Once the holder has begun to quit it no longer answers, and a later launch waits for the
// folder and then holds it; so does a launch whose request the holder never took (it was busy as it began to
// quit). Whoever else the holder gives the lock's descriptor to holds the folder with it.
class RunningInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        // This process holds the folder and hears later launches.
        primary,
        // Another process holds the folder and has taken the request.
        handedOver,
        // Another process holds the folder but did not take the request in time.
        unanswered,
    };

    // What a plain launch asks of the running copy: its window, brought forward.
    static inline const QString activateRequest = QStringLiteral("activate");

    // How long a later launch keeps trying to reach the holder or to take its place: a few seconds more than
    // the longest quit of a holder, which ends its children and then writes what the store lacks.
    static const std::chrono::milliseconds defaultWaitLimit;

    // Claims `dataFolder` for this process, or hands `request` to the process that holds it, trying for at
    // most `waitLimit`. When the folder's lock cannot be made the launch runs as the holder, and without a
    // runtime folder it cannot be reached; it says so on standard error either way.
    explicit RunningInstance(const QString &dataFolder, const QString &request = activateRequest,
                             std::chrono::milliseconds waitLimit = defaultWaitLimit, QObject *parent = nullptr);
    ~RunningInstance() override;

    Role role() const { return m_role; }
    // The open file whose lock holds the folder; -1 unless this process holds it.
    int lockDescriptor() const { return m_lock; }

    // For quitting: later launches are no longer heard. The folder stays held until the process has ended,
    // so they wait for it instead of running beside a copy that is still ending its work.
    void stopAnswering();

    // The file whose lock holds `dataFolder`: in the folder, the same file for every spelling of it.
    static QString lockPath(const QString &dataFolder);
    // Where the holder of `dataFolder` listens: the same for every spelling of the folder, and short enough
    // for a socket address. Empty without a runtime folder.
    static QString socketPath(const QString &dataFolder);

signals:
    // A later launch over the same folder asked for `request`.
    void requested(const QString &request);

private:
    enum class Claim { held, heldElsewhere, unavailable };

    // Takes the lock of `path` when no other process holds it.
    Claim claim(const QString &path);
    void listen(const QString &socket);
    void readRequest(QLocalSocket *socket);

    Role m_role = Role::primary;
    int m_lock = -1;
    QLocalServer *m_server = nullptr;
};
