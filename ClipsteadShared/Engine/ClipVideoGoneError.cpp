#include "ClipsteadShared/Engine/ClipVideoGoneError.h"

#include <utility>

ClipVideoGoneError::ClipVideoGoneError(QString path, Reason reason)
    : m_path(std::move(path))
    , m_reason(reason)
{
}

QString ClipVideoGoneError::description() const
{
    const QString what = m_reason == Reason::missing ? QStringLiteral("is no longer there")
                                                     : QStringLiteral("has been written again since the clip was made");
    return QStringLiteral("The video this clip was cut from is gone: “%1” %2.").arg(m_path, what);
}
