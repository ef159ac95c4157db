#pragma once

#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>

// Runs a coroutine to its end from a test. Unlike QCoro::waitFor, an exception thrown by the task reaches
// the caller (QCoro::waitFor would wait for ever instead), so error paths can be asserted with
// QVERIFY_THROWS_EXCEPTION.
namespace Coroutines {

namespace Detail {

template<typename T>
struct Outcome
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, Outcome<T> &outcome, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}

}

// Spins a nested event loop until the task ends; a task still running after `limit` stops the test
// program, since the suspended coroutine still refers to this frame.
template<typename T>
T wait(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QEventLoop loop;
    Detail::Outcome<T> outcome;
    QCoro::Task<> driver = Detail::drive(std::move(task), outcome, loop);
    if (!outcome.done) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, [] { qFatal("Coroutines::wait: the task did not end"); });
        guard.start(limit);
        loop.exec();
    }
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

}
