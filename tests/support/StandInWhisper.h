#pragma once

#include <QString>

// Writes an executable `whisper` into `folder` that stands in for openai-whisper's command: it records its
// arguments as a JSON array in the file named by STAND_IN_ARGUMENTS and, for each input after "--", writes
// one small file per extension listed in STAND_IN_EXTENSIONS ("srt txt" when unset) into the folder given
// with --output_dir, named as whisper names its outputs. Returns false when the file cannot be written.
bool writeStandInWhisper(const QString &folder);
