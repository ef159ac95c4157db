#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A file that exists could not be read.
class FileReadError : public ClipsteadError
{
public:
    FileReadError(QString path, QString reason);
    const QString &path() const { return m_path; }
    QString description() const override;

private:
    QString m_path;
    QString m_reason;
};
