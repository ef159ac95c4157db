#include "ClipsteadShared/Views/Common/FileChooser.h"

#include "ClipsteadShared/Views/Common/PlainText.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QPointer>

#include <memory>

namespace FileChooser {

namespace {

// One choice for every file of a MIME family: "Video files (*.avi *.mkv …)" for "video/*".
QString familyNameFilter(const QString &wildcard)
{
    const QString prefix = wildcard.chopped(1);
    QStringList patterns;
    for (const QMimeType &type : QMimeDatabase().allMimeTypes()) {
        if (type.name().startsWith(prefix))
            patterns << type.globPatterns();
    }
    patterns.removeDuplicates();
    patterns.sort();
    QString family = prefix.chopped(1);
    if (!family.isEmpty())
        family[0] = family[0].toUpper();
    return family + QStringLiteral(" files (") + patterns.join(u' ') + u')';
}

// Each single type is offered as the dialog offers it; each family as one choice in front of them.
void setFilters(QFileDialog *dialog, const QStringList &mimeTypeFilters)
{
    QStringList families;
    QStringList types;
    for (const QString &filter : mimeTypeFilters)
        (filter.endsWith(u"/*") ? families : types) << filter;
    dialog->setMimeTypeFilters(types);
    if (families.isEmpty())
        return;
    QStringList nameFilters;
    for (const QString &family : std::as_const(families))
        nameFilters << familyNameFilter(family);
    if (!types.isEmpty())
        nameFilters << dialog->nameFilters();
    dialog->setNameFilters(nameFilters);
}

void showDialog(QWidget *parent, const Request &request, Answer answer)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, PlainText::windowTitle(request.title),
                                   request.startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (request.kind == Kind::openFolder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!request.mimeTypeFilters.isEmpty())
            setFilters(dialog, request.mimeTypeFilters);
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
