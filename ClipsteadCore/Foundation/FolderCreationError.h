#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A folder that was needed could not be made.
class FolderCreationError : public ClipsteadError
{
public:
    explicit FolderCreationError(QString path);

    const QString &path() const { return m_path; }
    QString description() const override;

private:
    QString m_path;
};
