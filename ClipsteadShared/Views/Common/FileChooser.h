#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// Every choice of a file or folder goes through here: a window-modal dialog over the asking view's window,
// whose answer arrives later. Tests put an implementation of their own in its place, so nothing waits for a
// person.
namespace FileChooser {

enum class Kind { openFile, openFolder };

struct Request
{
    Kind kind = Kind::openFile;
    QString title;
    // Where the dialog starts; empty for the dialog's own choice.
    QString startFolder;
    // The MIME types a file may have ("video/mp4"), or a whole family of them ("video/*"); empty for any file.
    QStringList mimeTypeFilters;
};

// The chosen path, or none when the user cancelled.
using Answer = std::function<void(const std::optional<QString> &path)>;
using Implementation = std::function<void(QWidget *parent, const Request &request, Answer answer)>;

// Asks for one file or folder; `answer` is called exactly once, after this returns.
void choose(QWidget *parent, const Request &request, Answer answer);

// Replaces the dialog; an empty function brings it back.
void setImplementation(Implementation implementation);

}
