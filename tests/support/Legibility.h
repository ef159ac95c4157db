#pragma once

#include "ClipsteadShared/Views/Style/Appearance.h"

#include <QImage>
#include <QPalette>
#include <QRect>
#include <QStringList>

class QLabel;
class QPushButton;
class QWidget;

// Whether a user can find the controls of a view and read them: the outline of each must stand out from what
// surrounds it by the contrast WCAG asks of a control (3:1), and the text of a button from its face by what text
// needs (4.5:1), measured on the view's rendered pixels.
namespace Legibility {

// The part of a control that carries its outline, and its sides that border on what surrounds the control.
struct OutlinedPart
{
    QRect rect;
    // Qt::Horizontal: the left and right sides, Qt::Vertical: the top and bottom ones.
    Qt::Orientations sides = Qt::Horizontal | Qt::Vertical;
    // A ring inside `rect` rather than a box: its outline is measured all the way round.
    bool isRound = false;
};

// In the control's own coordinates: the box of a check box, the ring of a radio button, the handle of a
// slider (the sides that stand out beyond its groove), the whole of any other control.
OutlinedPart outlinedPart(const QWidget *control);

// How far the outline of `part` in `image` stands out from the colour around it. Across the outline, from
// just outside it (where a border drawn around the control lies) a few pixels inwards, the pixel that stands
// out most from the one beyond counts: an outline, or a fill that sets the control apart. A box is crossed at
// the middle of each side and its least contrast counts; a ring is crossed all the way round and its median
// counts, so a line that is faint over most of its length fails however bright a few of its pixels are.
// Outside the picture, `surrounding` stands for its colour.
double outlineContrast(const QImage &image, const OutlinedPart &part, const QColor &surrounding);

// How far the icon drawn at `iconSize` in the middle of `button`, a button that shows an icon alone, stands out
// in `image` from the button's face: the pixel of the icon that stands out most, against the middle brightness
// of the face around the icon (inside the button's outline and shading).
double iconContrast(const QImage &image, const QRect &button, const QSize &iconSize);

// How far text drawn in `area` of `image` stands out from its ground: the pixel that stands out most, against the
// middle brightness of the area (the ground, where the letters cover less than half of it).
double textContrast(const QImage &image, const QRect &area);

// How far the text of `button` stands out from the button's face, plain or filled with a tint: the colour the
// text is written in against the middle brightness of the face as drawn.
double labelContrast(const QPushButton *button);

// The enabled controls fully on screen under `root` (fields, spin and combo boxes, text editors, check boxes,
// radio buttons, buttons, sliders) whose outline stands out by less than 3:1 in `root`'s picture, each as
// "<class> <accessible name or text>: <contrast>"; the buttons that show an icon alone whose icon stands out
// from their face by less than that, as "<class> <name> icon: <contrast>"; and the buttons with a face whose
// text stands out from it by less than 4.5:1, as "<class> <name> text: <contrast>".
QStringList illegibleControls(QWidget *root);

// How far the text of `label` stands out from what it is written on: the colour the label writes it in against the
// middle brightness of the label as drawn in its window. The letters of a caption cover few pixels whole, so their
// pixels tell less than their colour.
double labelContrast(const QLabel *label);

// The texts shown under `root` (labels fully on screen) whose colour stands out from their ground as drawn by less
// than text needs (4.5:1), each as "<text>: <contrast>".
QStringList illegibleTexts(QWidget *root);

// The enabled controls shown under `root` that a user works (buttons, check boxes and radio buttons, fields and
// editable text areas, menus, spin boxes, sliders) for which a screen reader finds no name (the name the
// accessibility layer gives it, which the accessibility bus carries: its own, or its label's), each as
// "<class> <tool tip or object name>". The field inside a menu or spin box is part of that control.
QStringList namelessControls(QWidget *root);

// While it lives, the application draws in its own style with the palette of `scheme`; the palette from
// before comes back when it goes, the style stays.
class AppearanceScope
{
public:
    explicit AppearanceScope(Appearance::ColorScheme scheme);
    ~AppearanceScope();

    AppearanceScope(const AppearanceScope &) = delete;
    AppearanceScope &operator=(const AppearanceScope &) = delete;

private:
    QPalette m_palette;
};

}
