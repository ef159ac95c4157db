#pragma once

#include <QFuture>
#include <QSemaphore>
#include <QString>
#include <QThreadPool>

#include <functional>

// A read of a file through the process's `FileReadGate` that does not return until the test lets it go, as one
// of a share that has stopped answering. Just before it returns it runs `beforeReturning` (the file changes, say),
// so a reader held back behind it finds the file as it was left, and a reader that went around the gate finds it
// as it was.
class HeldFileRead
{
public:
    // Returns once the read has begun.
    HeldFileRead(const QString &path, std::function<void()> beforeReturning);
    // Lets the read go, whether the test got that far or failed before.
    ~HeldFileRead();
    HeldFileRead(const HeldFileRead &) = delete;
    HeldFileRead &operator=(const HeldFileRead &) = delete;

    // Lets the read return, and waits until it has.
    void letGo();

    // Runs what was given to the global thread pool to its end, and then the events it posted: a reader of the file
    // that did not wait for the held read has read it by then, and told its asker.
    static void settleUnheldReads();

private:
    QThreadPool m_pool;
    QSemaphore m_started;
    QSemaphore m_answer;
    QFuture<bool> m_read;
};
