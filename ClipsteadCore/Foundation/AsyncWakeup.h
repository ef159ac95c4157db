#pragma once

#include <QObject>

#include <coroutine>

// The point where one coroutine waits until something it depends on has changed.
//
// The waiter is always resumed from the event loop, never inside `wake()`: whoever wakes it (a process
// signal, a cancel request in the middle of other bookkeeping) finishes its own work first, so the waiter
// never runs re-entrantly inside code that did not expect it. Several wakes before the waiter runs resume
// it once. The waiter tests its condition again after every resumption.
class AsyncWakeup
{
public:
    AsyncWakeup() = default;
    AsyncWakeup(const AsyncWakeup &) = delete;
    AsyncWakeup &operator=(const AsyncWakeup &) = delete;

    struct Awaiter
    {
        AsyncWakeup &wakeup;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { wakeup.m_waiter = waiter; }
        void await_resume() const noexcept {}
    };

    // Suspends the calling coroutine until the next `wake()`. One waiter at a time.
    Awaiter wait() { return Awaiter{*this}; }

    // Schedules the waiter, if there is one, to resume from the event loop.
    void wake();

    // Resumes the waiter here and now. Only for an owner that is going away and must let the waiter see that
    // before the posted resumption would be dropped with it.
    void resumeNow();

private:
    std::coroutine_handle<> m_waiter;
    bool m_resumePosted = false;
    // Posted resumptions are bound to this object, so they are dropped with the wakeup instead of touching it.
    QObject m_context;
};
