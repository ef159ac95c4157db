#include "support/Screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace Screenshots {

namespace {

QString fileNamePart(QString text)
{
    return text.toLower().replace(u' ', u'-');
}

}

QString save(QWidget *widget, const QString &view, const QString &state)
{
    const QString folder = qEnvironmentVariable("CLIPSTEAD_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return {};
    if (!widget->isVisible()) {
        widget->show();
        if (!QTest::qWaitForWindowExposed(widget->window()))
            qWarning("Screenshots: %s did not come on screen", qPrintable(view));
    }
    // Let pending layouts and repaints run first.
    QTest::qWait(50);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(fileNamePart(view) + u'-' + fileNamePart(state) + QStringLiteral(".png"));
    if (!widget->grab().save(path))
        qWarning("Screenshots: cannot write %s", qPrintable(path));
    return path;
}

}
