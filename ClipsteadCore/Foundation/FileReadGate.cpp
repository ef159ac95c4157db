#include "ClipsteadCore/Foundation/FileReadGate.h"

#include <QDir>
#include <QThreadPool>

FileReadGate &FileReadGate::shared()
{
    // Never destroyed: a read that answers only while the process ends still ends its turn here.
    static FileReadGate *const gate = new FileReadGate;
    return *gate;
}

QString FileReadGate::keyOf(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path);
}

bool FileReadGate::isReading(const QString &path) const
{
    const QString key = keyOf(path);
    const std::lock_guard lock(m_mutex);
    return m_waiting.contains(key);
}

void FileReadGate::enter(const QString &key, QThreadPool &pool, std::function<void()> read,
                         std::function<void()> deliver)
{
    Turn turn{&pool, std::move(read), std::move(deliver)};
    {
        const std::lock_guard lock(m_mutex);
        if (const auto reading = m_waiting.find(key); reading != m_waiting.end()) {
            reading->push_back(std::move(turn));
            return;
        }
        m_waiting.insert(key, {});
    }
    start(key, std::move(turn));
}

void FileReadGate::start(const QString &key, Turn turn)
{
    QThreadPool *const pool = turn.pool;
    pool->start([this, key, turn = std::move(turn)] {
        turn.read();
        // The turn ends before its asker is told, so an asker never finds its own read outstanding.
        leave(key);
        turn.deliver();
    });
}

void FileReadGate::leave(const QString &key)
{
    std::optional<Turn> next;
    {
        const std::lock_guard lock(m_mutex);
        const auto reading = m_waiting.find(key);
        if (reading->empty()) {
            m_waiting.erase(reading);
        } else {
            next = std::move(reading->front());
            reading->pop_front();
        }
    }
    if (next)
        start(key, std::move(*next));
}
