#pragma once

#include <QString>

// Writes into `folder` Python packages that stand in for the voice model the voice script loads: "qwen_tts"
// with a Qwen3TTSModel whose generation methods give a quarter second of a 440 Hz tone at 24 kHz, and the
// little of "torch" the script asks for (no GPU). With `folder` on PYTHONPATH the real script runs to its
// end and writes a real WAV; nothing is downloaded. Each generation records its call (the method, the
// model's repository and the arguments given) as a JSON object in the file named by STAND_IN_VOICE_RECORD,
// when that is set. Returns false when a file cannot be written.
bool writeStandInVoiceEngine(const QString &folder);
