#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <functional>

// A view redraws from what it reads: it builds itself in one refresh function and hands this trigger every
// object (or signal) it reads from, and the trigger calls the refresh whenever one of them reports a change.
// When the view starts showing other objects it clears the trigger and follows the new ones.
//
//     m_refresh.follow(&appState, &AppState::rootItemsChanged);
//     m_refresh.follow(project.get()); // every notifying property of the project
class RefreshTrigger : public QObject
{
    Q_OBJECT

public:
    RefreshTrigger(QObject *owner, std::function<void()> refresh);

    // Every property of `source` that notifies its changes.
    void follow(QObject *source);

    // One signal of `source`; its arguments are ignored.
    template<typename Signal>
    void follow(const typename QtPrivate::FunctionPointer<Signal>::Object *source, Signal signal)
    {
        m_connections.append(connect(source, signal, this, &RefreshTrigger::fire));
    }

    // Stops following everything.
    void clear();

public slots:
    void fire();

private:
    std::function<void()> m_refresh;
    QList<QMetaObject::Connection> m_connections;
};
