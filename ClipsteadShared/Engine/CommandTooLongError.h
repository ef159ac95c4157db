#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"

// A command grows past what bash can be given once its placeholders are filled in, most often because a
// value repeats placeholders: it is not built further.
class CommandTooLongError : public ClipsteadError
{
public:
    QString description() const override;
};
