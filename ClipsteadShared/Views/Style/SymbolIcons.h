#pragma once

#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

// Icons by the symbol names the model and the views use ("folder", "play.fill", a task's "icon_name"). One
// table maps each name to a freedesktop icon name, taken from the desktop's icon theme when it has one, and to
// a drawing bundled with the application (":/symbols/<name>.svg"), so every icon shows on a bare desktop too.
// Only a plain icon, in the text colour, may come from the theme; one in another tint or colour is always the
// drawing, since a theme's icon keeps the theme's colours. A bundled drawing takes its colour when it is
// painted, so it follows a change of appearance by itself.
namespace SymbolIcons {

// The symbol in an adaptive or fixed tint of the application palette; a null icon for a name the table lacks.
QIcon icon(const QString &symbol, ViewStyle::Tint tint = ViewStyle::Tint::primary);
// The symbol in exactly `color`.
QIcon icon(const QString &symbol, const QColor &color);

// Every symbol the table knows.
QStringList symbols();
// The freedesktop icon name of a symbol; empty when the standard icon names have none that fits.
QString themeName(const QString &symbol);
// The bundled drawing of a symbol, as a resource path.
QString drawingPath(const QString &symbol);

// Any bundled SVG drawing as an icon, in its own colours (the application icon).
QIcon drawing(const QString &path);

}
