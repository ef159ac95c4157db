#pragma once

#include <QString>

// Copying for the user: the clipboard is emptied, then holds the text as plain text.
namespace Clipboard {

void copy(const QString &text);

}
