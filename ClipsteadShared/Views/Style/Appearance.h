#pragma once

#include <QPalette>
#include <QString>

#include <optional>

class QStyle;

// The application's appearance setting: every window is drawn in the application's style (Fusion, with
// outlines that stand out), with a light or a dark palette the user chose, or with the palette the desktop gave
// the application at start.
namespace Appearance {

enum class ColorScheme { light, dark };

inline const QString settingKey = QStringLiteral("appearance");

// "light" and "dark" force that scheme; any other text ("system", "", "Dark") follows the desktop.
std::optional<ColorScheme> colorScheme(const QString &appearance);

// The palette of a scheme; `desktop` when there is none. Either way its secondary text (the placeholder colour)
// reads as text on the window and the base.
QPalette palette(std::optional<ColorScheme> scheme, const QPalette &desktop);

// A new instance of the style every window is drawn in: Fusion, with outlines that stand out in any palette.
QStyle *style();

}
