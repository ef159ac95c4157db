#pragma once

#include "ClipsteadCore/Model/VideoEntry.h"

#include <QList>
#include <QString>

// The audio and video files of a local folder tree as media-list entries, so a folder can serve as a
// playlist source.
namespace LocalMediaScanner {

// Every regular file below the folder (a leading "~" stands for the home folder) whose extension is "mp4",
// "mov", "m4v", "m4a" or "mp3" in any letter case, at any depth. Hidden files and folders and everything in
// them are left out, and links are never followed, so the walk stays inside the folder. Entries are sorted
// by file name as a file browser sorts them: letter case ignored and runs of digits compared by their value
// ("clip2" before "clip10"); equal names keep the order of the walk, which takes each folder's entries by
// name. An entry's id is the MD5 of the file's path. Blocks until the walk ends; a folder that cannot be
// read only shortens the list.
QList<VideoEntry> scan(const QString &folderPath);

}
