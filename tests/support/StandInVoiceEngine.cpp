#include "support/StandInVoiceEngine.h"

#include <QDir>
#include <QFile>

namespace {

const char torchPackage[] = R"~~(float32 = "float32"
bfloat16 = "bfloat16"


class cuda:
    @staticmethod
    def is_available():
        return False
)~~";

const char voicePackage[] = R"~~(import json
import math
import os

RATE = 24000


class Qwen3TTSModel:
    def __init__(self, repository):
        self.repository = repository

    @classmethod
    def from_pretrained(cls, repository, **options):
        return cls(repository)

    def _speak(self, call):
        record = os.environ.get("STAND_IN_VOICE_RECORD")
        if record:
            with open(record, "w") as out:
                json.dump(dict(call, model=self.repository), out)
        tone = [0.5 * math.sin(2 * math.pi * 440 * n / RATE) for n in range(RATE // 4)]
        return [tone], RATE

    def generate_custom_voice(self, text, speaker, language=None, instruct=None, **options):
        return self._speak({"method": "generate_custom_voice", "text": text, "speaker": speaker,
                            "language": language})

    def generate_voice_clone(self, text, language=None, ref_audio=None, ref_text=None, x_vector_only_mode=False,
                             **options):
        return self._speak({"method": "generate_voice_clone", "text": text, "language": language,
                            "ref_audio": ref_audio, "ref_text": ref_text, "x_vector_only_mode": x_vector_only_mode})
)~~";

bool writeModule(const QString &folder, const QString &package, const char *text)
{
    if (!QDir(folder).mkpath(package))
        return false;
    QFile module(folder + u'/' + package + QStringLiteral("/__init__.py"));
    const QByteArray bytes(text);
    return module.open(QIODevice::WriteOnly) && module.write(bytes) == bytes.size();
}

}

bool writeStandInVoiceEngine(const QString &folder)
{
    return writeModule(folder, QStringLiteral("torch"), torchPackage)
        && writeModule(folder, QStringLiteral("qwen_tts"), voicePackage);
}
