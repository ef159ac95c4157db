#pragma once

#include <QObject>

#include <chrono>
#include <thread>

// Ends the process once a quit has taken longer than its bound, whatever the main thread is waiting for.
//
// Every wait of the quit is bounded, but the main thread can still be held where no bound reaches: inside a
// library waiting for its own thread, say, or before it even reads a termination signal. So from the moment a
// quit is asked for (the Quit event the application receives however it was asked: the menu, the last window
// closed, a signal), and from the moment a termination signal arrives even if the main thread never hears of
// it, a thread of its own counts down the bound. Should the process still run then, it prints a last line
// saying that Clipstead ended without finishing its quit and its save, and ends the process with a failure
// status; the keeper ends what the tasks still run, as after a crash. A quit that a window refuses stops the
// count, and a later ask starts it anew.
//
// One instance, made on the main thread once the application object exists, before anything else hears of the
// quit; its thread watches until it is destroyed.
class QuitWatchdog : public QObject
{
    Q_OBJECT

public:
    explicit QuitWatchdog(std::chrono::milliseconds bound, QObject *parent = nullptr);
    ~QuitWatchdog() override;

    // A quit has been asked for: the process ends the bound from now at the latest, or from the ask that began a
    // count already under way. Safe in a signal handler.
    void arm() noexcept;

    // The last line printed when the bound has passed, without its time stamp.
    static QString endingLine(std::chrono::milliseconds bound);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void disarm();
    void watch();
    [[noreturn]] void endProcess();

    const std::chrono::milliseconds m_bound;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    // Set once the quit has begun for good: the event loop has ended.
    bool m_quitBegun = false;
    std::thread m_thread;
};
