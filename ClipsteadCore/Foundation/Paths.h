#pragma once

#include <QString>

#include <optional>

// File-path text operations with the rules the stored paths and the shadow-file names follow: trailing
// slashes are ignored, a lone "/" is the root, and a leading dot does not start an extension.
namespace Paths {

QString lastPathComponent(const QString &path);
QString pathExtension(const QString &path);
QString deletingPathExtension(const QString &path);
QString deletingLastPathComponent(const QString &path);
QString appendingPathComponent(const QString &path, const QString &component);

// A name, often taken from a video's title, made fit to be one component of a path: "/", '"' and NUL
// become "_", and so does a leading "." or "-", so the name cannot climb out of its folder, hide the file
// or read as an option.
QString pathSafeName(QString name);

// The folder a typed path names wherever the application was started: an absolute path as it stands, or one
// that begins with "~" standing for the home folder ("~" alone, or "~/" and more). None for anything else (a
// relative path, an empty text, another user's "~name"), which would name a folder that depends on the
// current folder.
std::optional<QString> absoluteFolder(const QString &typed);

}
