#pragma once

#include <QString>

class QWidget;

// Pictures of views for the people who review a change; no test compares them. When the environment variable
// CLIPSTEAD_SCREENSHOT_DIR names a folder (scripts/test sets it to build/test/screenshots), a view's picture
// is saved there as "<view>-<state>.png", both names in lower case with blanks as hyphens.
namespace Screenshots {

// Lays the widget out, shows it when it is hidden, renders it and saves the picture. The path it saved, or
// empty when no folder is set.
QString save(QWidget *widget, const QString &view, const QString &state);

}
