#include "ClipsteadCore/Foundation/FileReadError.h"

#include <utility>

FileReadError::FileReadError(QString path, QString reason)
    : m_path(std::move(path))
    , m_reason(std::move(reason))
{
}

QString FileReadError::description() const
{
    return QStringLiteral("The file “%1” could not be read: %2").arg(m_path, m_reason);
}
