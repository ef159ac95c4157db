#pragma once

#include <QObject>

class QSocketNotifier;
class QuitWatchdog;

// The requests to end the process that a user or the desktop sends, answered as the application's own Quit:
// SIGTERM (a logout, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed). Left to their
// default they would end the process on the spot and its children would run on; quitting ends them first.
//
// The handler only writes the signal into a pipe, and the main thread quits when it reads it. A signal that
// comes once the application is quitting changes nothing; one that comes after a quit was refused asks again.
// The handler also arms `watchdog`, when one is given, so the quit's bound holds even if the main thread never
// reads the pipe. One instance, made on the main thread once the application object exists; destroying it gives
// the signals back their default.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QuitWatchdog *watchdog = nullptr, QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    void received();

    int m_readEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
    bool m_isQuitting = false;
};
