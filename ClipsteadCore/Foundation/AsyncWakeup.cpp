#include "ClipsteadCore/Foundation/AsyncWakeup.h"

#include <utility>

void AsyncWakeup::wake()
{
    if (!m_waiter || m_resumePosted)
        return;
    m_resumePosted = true;
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            m_resumePosted = false;
            if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

void AsyncWakeup::resumeNow()
{
    if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
        waiter.resume();
}
