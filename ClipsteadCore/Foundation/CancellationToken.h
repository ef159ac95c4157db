#pragma once

#include <QObject>

#include <atomic>

// A stop request handed to work that can be stopped. Work tests `isCancelled()` at its own safe points,
// or connects `cancelled()` to whatever it is waiting on (a reply to abort, a read to wake), so a request
// reaches it while it is suspended and not only when it next looks.
class CancellationToken : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled.load(); }

    // Marks the token; the first call emits `cancelled()`, later calls do nothing.
    void cancel();

signals:
    void cancelled();

private:
    std::atomic<bool> m_cancelled = false;
};
