#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A setting that goes into an ffmpeg filter graph as it stands (a number, a colour, a crop) holds something
// else, which ffmpeg could read as more of the graph: the command is not built.
class FilterValueError : public ClipsteadError
{
public:
    // `requirement` completes "it must be …".
    FilterValueError(QString key, QString requirement);

    const QString &key() const { return m_key; }
    QString description() const override;

private:
    QString m_key;
    QString m_requirement;
};
