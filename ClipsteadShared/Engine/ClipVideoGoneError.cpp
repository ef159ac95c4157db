#include "ClipsteadShared/Engine/ClipVideoGoneError.h"

#include <utility>

ClipVideoGoneError::ClipVideoGoneError(QString path, Reason reason)
    : m_path(std::move(path))
    , m_reason(reason)
{
}

QString ClipVideoGoneError::description() const
{
    return m_reason == Reason::missing
               ? QStringLiteral("The video this clip was cut from is gone: “%1” is no longer there.").arg(m_path)
               : QStringLiteral("The video this clip was cut from has changed: “%1” has been written again since the "
                                "clip was made.")
                     .arg(m_path);
}
