#include "ClipsteadShared/Views/Common/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Clipboard {

void copy(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

}
