#include "ClipsteadShared/Engine/CommandTooLongError.h"

QString CommandTooLongError::description() const
{
    return QStringLiteral("The command is too long to run: with its placeholders filled in it passes 128 KiB, the "
                          "longest command bash accepts.");
}
