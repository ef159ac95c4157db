#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

#include <QString>

// A clip project's chain is about to cut the video it was made from, and that video is no longer what the clip
// was made from: the file is gone, or has been written since. It cuts nothing rather than another video.
class ClipVideoGoneError : public ClipsteadError
{
public:
    enum class Reason { missing, changed };

    ClipVideoGoneError(QString path, Reason reason);

    QString description() const override;

private:
    QString m_path;
    Reason m_reason;
};
