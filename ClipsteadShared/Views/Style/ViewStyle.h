#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

// The one table of the views' named text styles and colours. Sizes are in device-independent pixels, the
// desktop's points; every font is the application font at a style's size and weight, and every adaptive
// colour comes from the palette, so a change of appearance reaches every view that asks again.
namespace ViewStyle {

enum class TextStyle {
    largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2
};

// The application font in that style.
QFont font(TextStyle style);
// The application font at `pixelSize`, with `weight`: the views' "system font at size n".
QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Adaptive colours follow the palette (primary: the window text, secondary: the placeholder text, accent: the
// highlight); the tints are fixed, each close to the desktop's own in both light and dark appearance. `onFill`
// is the text and icons of a button filled with a tint: white in a light appearance, black in a dark one.
enum class Tint { primary, secondary, accent, blue, orange, green, red, yellow, purple, gray, white, black, onFill };

QColor color(Tint tint, const QPalette &palette);
// `color` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor color, qreal opacity);

// Whether a disabled filled button fades or keeps its colours (when something else tells it is busy).
enum class WhenDisabled { fades, keepsColours };

// A style sheet for a push button filled with `tint`, made to stand out from the palette's window and to carry
// its label legibly (Contrast::filling), a shade further from the label under the pointer and pressed. `shape`
// holds the button's own rules: its padding, corner radius and font.
QString filledButtonStyleSheet(const QColor &tint, const QPalette &palette, const QString &shape,
                               WhenDisabled disabled = WhenDisabled::fades);

// The product's play badge: sRGB 123/255, 31/255, 230/255 in every appearance.
inline const QColor badgeColor = QColor(123, 31, 230);

}
