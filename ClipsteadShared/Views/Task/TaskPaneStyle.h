#pragma once

#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPalette;
class QWidget;

// The look the task pane's views share: section headings and captions, text in a tint, the rounded boxes
// that hold values, and the two kinds of button. Colours are taken from the palette when they are applied, so
// a view applies them again when its palette changes.
namespace TaskPaneStyle {

// The system font at `pixelSize`, bold: every heading and caption of the pane.
QFont headingFont(qreal pixelSize);

// The fixed-width font at `pixelSize`.
QFont monospacedFont(qreal pixelSize);

// A heading or caption: `text` in the heading font at `pixelSize`, in the secondary colour.
QLabel *heading(const QString &text, qreal pixelSize, QWidget *parent);

// A label of `text` in `font`, plain text only: texts from tasks and results are never read as markup.
QLabel *label(const QString &text, const QFont &font, QWidget *parent);
// The same, and selectable with the mouse and keyboard, so the text can be copied.
QLabel *selectableLabel(const QString &text, const QFont &font, QWidget *parent);

// Gives the widget's text the tint at `opacity`, from the application palette as it is now, as it shows on the
// window: never fainter than greyed text may be.
void setTextColor(QWidget *widget, ViewStyle::Tint tint, qreal opacity = 1);

// A style sheet rule giving the widgets of `selector` a background of `color` with rounded corners.
QString roundedBox(const QString &selector, const QColor &color, int radius);

// A button filled with the accent colour: the pane's main actions.
QString prominentButton(const QPalette &palette);

}
