#include "ClipsteadCore/Storage/PropertyFileError.h"

#include "ClipsteadCore/Foundation/WriteFailure.h"

PropertyFileError::PropertyFileError(QString path, int errorNumber)
    : m_path(std::move(path))
    , m_errorNumber(errorNumber)
{
}

QString PropertyFileError::reason() const
{
    return qt_error_string(m_errorNumber);
}

bool PropertyFileError::isForWantOfRoom() const
{
    return WriteFailure::isForWantOfRoom(m_errorNumber);
}

QString PropertyFileError::description() const
{
    return QStringLiteral("The property file “%1” could not be saved: %2").arg(m_path, reason());
}
