#pragma once

#include <QString>

// Whole text files, read strictly.
namespace TextFile {

// The file's whole text. Throws FileReadError when it cannot be read, and when its bytes are not UTF-8
// (a character cut off at the end included) rather than turn them into replacement characters.
QString readUtf8(const QString &path);

}
