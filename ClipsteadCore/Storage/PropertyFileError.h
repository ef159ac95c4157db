#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A property file could not be written: the path and the system's error number.
class PropertyFileError : public ClipsteadError
{
public:
    PropertyFileError(QString path, int errorNumber);
    QString description() const override;

    const QString &path() const { return m_path; }
    // The system's words for the error.
    QString reason() const;
    // Whether the file found no room: a full disk, say.
    bool isForWantOfRoom() const;

private:
    QString m_path;
    int m_errorNumber;
};
