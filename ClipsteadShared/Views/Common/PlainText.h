#pragma once

#include <QString>

class QMessageBox;

// Text from users, files and peers shown as it is: Qt reads markup into some places unless told not to.
namespace PlainText {

// `text` for a window title, every character shown: a title reads "[*]" as the place of its modified mark.
QString windowTitle(const QString &text);

// Sets the message box's informative text as plain text; QMessageBox::setTextFormat reaches only its main text.
void setInformativeText(QMessageBox &box, const QString &text);

}
