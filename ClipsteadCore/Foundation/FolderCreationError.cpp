#include "ClipsteadCore/Foundation/FolderCreationError.h"

#include <utility>

FolderCreationError::FolderCreationError(QString path)
    : m_path(std::move(path))
{
}

QString FolderCreationError::description() const
{
    return QStringLiteral("The folder “%1” could not be created.").arg(m_path);
}
