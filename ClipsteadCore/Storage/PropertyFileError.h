#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A property file could not be written.
class PropertyFileError : public ClipsteadError
{
public:
    PropertyFileError(QString path, QString reason);
    QString description() const override;

private:
    QString m_path;
    QString m_reason;
};
