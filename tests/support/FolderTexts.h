#pragma once

#include <QByteArray>
#include <QString>

// The texts a folder setting can hold, typed into its field or written into the settings file by hand, with the
// folder each names: every reader of a folder setting is tested with this one table, so none reads a text another
// way.
namespace FolderTexts {

// Adds the columns "text" and "folder" (QString: the folder the text names, the home folder written out; empty
// when it names none) and a row for each text.
void addRows();

// `text` as the value of a key in the settings file, quoted and escaped as a user writing the file by hand keeps
// its blanks, tabs and line breaks.
QByteArray settingsFileValue(const QString &text);

}
