#include "ClipsteadShared/Views/Common/RefreshTrigger.h"

#include <QMetaProperty>

RefreshTrigger::RefreshTrigger(QObject *owner, std::function<void()> refresh)
    : QObject(owner)
    , m_refresh(std::move(refresh))
{
}

void RefreshTrigger::follow(QObject *source)
{
    const QMetaObject *type = source->metaObject();
    const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("fire()"));
    for (int index = 0; index < type->propertyCount(); ++index) {
        const QMetaProperty property = type->property(index);
        if (property.hasNotifySignal())
            m_connections.append(connect(source, property.notifySignal(), this, slot));
    }
}

void RefreshTrigger::clear()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
}

void RefreshTrigger::fire()
{
    m_refresh();
}
