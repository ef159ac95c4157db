#include "ClipsteadShared/Views/Common/FileChooser.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace FileChooser {

namespace {

void showDialog(QWidget *parent, const Request &request, Answer answer)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, request.title, request.startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (request.kind == Kind::openFolder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!request.mimeTypeFilters.isEmpty())
            dialog->setMimeTypeFilters(request.mimeTypeFilters);
    }
    // Accepting emits the selection before `finished`; the answer is given once, by whichever comes first.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer, answered](const QString &path) {
        *answered = true;
        answer(path);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, answered](int) {
        if (!*answered)
            answer(std::nullopt);
    });
    dialog->open();
}

Implementation &current()
{
    static Implementation implementation;
    return implementation;
}

}

void choose(QWidget *parent, const Request &request, Answer answer)
{
    if (const Implementation &replacement = current())
        replacement(parent, request, std::move(answer));
    else
        showDialog(parent, request, std::move(answer));
}

void setImplementation(Implementation implementation)
{
    current() = std::move(implementation);
}

}
