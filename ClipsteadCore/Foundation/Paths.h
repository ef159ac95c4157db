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

// The one rule for the folder a folder setting's text names, wherever the application was started, whether the
// text was typed or written into the settings file by hand. White space around the text is no part of it (a
// stray blank is not meant as the end of a name), and what is left is an absolute path, as it stands, or begins
// with "~" standing for the home folder ("~" alone, or "~/" and more). None for anything else (a relative path,
// an empty or blank text, another user's "~name"), which would name a folder that depends on the current folder.
std::optional<QString> absoluteFolder(const QString &text);

}
