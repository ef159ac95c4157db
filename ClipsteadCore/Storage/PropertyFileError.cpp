#include "ClipsteadCore/Storage/PropertyFileError.h"

PropertyFileError::PropertyFileError(QString path, QString reason)
    : m_path(std::move(path))
    , m_reason(std::move(reason))
{
}

QString PropertyFileError::description() const
{
    return QStringLiteral("The property file “%1” could not be saved: %2").arg(m_path, m_reason);
}
