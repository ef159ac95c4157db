#include "ClipsteadShared/Views/Common/PlainText.h"

#include <QLabel>
#include <QMessageBox>

namespace PlainText {

QString windowTitle(const QString &text)
{
    // A doubled mark is the title's way of writing the mark itself.
    return QString(text).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

void setInformativeText(QMessageBox &box, const QString &text)
{
    box.setInformativeText(text);
    // The label exists once the box has an informative text; Qt names it so.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

}
