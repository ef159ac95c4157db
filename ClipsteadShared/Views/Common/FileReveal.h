#pragma once

#include <QString>

#include <functional>

// Shows a file in the desktop's file manager with the file selected: through the FileManager1 service on the
// session bus, or, where no file manager answers there, by opening the file's folder with xdg-open. Tests put
// an implementation of their own in its place.
namespace FileReveal {

using Implementation = std::function<void(const QString &path)>;

// Returns at once; the file manager comes up later, or not at all when neither way works.
void reveal(const QString &path);

// Replaces the file manager; an empty function brings it back.
void setImplementation(Implementation implementation);

}
