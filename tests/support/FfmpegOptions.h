#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// The option values an ffmpeg run with "-v debug" reports setting ("Setting 'text' to value '…'"), by
// option name, in the order it set them: what each filter received after ffmpeg read the graph.
QHash<QString, QStringList> ffmpegOptionsSet(const QByteArray &debugLog);

// The filters an ffmpeg run with "-v debug" parsed from its graphs, in the order of the numbers it gave them
// ("Parsed_drawbox_3"); a filter that reports nothing under its name (split) is an empty entry.
QStringList ffmpegParsedFilters(const QByteArray &debugLog);
