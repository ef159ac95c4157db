#include "support/StandInWhisper.h"

#include <QFile>

namespace {

const char script[] = R"~~(#!/usr/bin/python3
import json, os, sys
arguments = sys.argv[1:]
with open(os.environ["STAND_IN_ARGUMENTS"], "w") as record:
    json.dump(arguments, record)
folder = arguments[arguments.index("--output_dir") + 1]
for audio in arguments[arguments.index("--") + 1:]:
    stem = os.path.splitext(os.path.basename(audio))[0]
    for extension in os.environ.get("STAND_IN_EXTENSIONS", "srt txt").split():
        with open(os.path.join(folder, stem + "." + extension), "w") as out:
            out.write("stand-in " + extension)
)~~";

}

bool writeStandInWhisper(const QString &folder)
{
    QFile whisper(folder + QStringLiteral("/whisper"));
    if (!whisper.open(QIODevice::WriteOnly) || whisper.write(script) != qint64(sizeof script - 1))
        return false;
    whisper.close();
    return whisper.setPermissions(whisper.permissions() | QFileDevice::ExeOwner);
}
