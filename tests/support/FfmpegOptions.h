#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// The option values an ffmpeg run with "-v debug" reports setting ("Setting 'text' to value '…'"), by
// option name, in the order it set them: what each filter received after ffmpeg read the graph.
QHash<QString, QStringList> ffmpegOptionsSet(const QByteArray &debugLog);
