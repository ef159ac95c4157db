#pragma once

#include <QColor>

// How far two colours stand apart for the eye, as WCAG 2 measures it: the ratio of their relative luminances,
// each plus 0.05, from 1 (the same colour) to 21 (black on white). Text asks for 4.5, the outline of a control
// against what surrounds it for 3, and so does text that steps back on purpose (a hint, a value inherited).
namespace Contrast {

// What a control's outline needs against its background.
constexpr double controlMinimum = 3.0;
// What text needs against what it is written on.
constexpr double textMinimum = 4.5;
// What greyed text still needs: fainter than the text around it, never too faint to read.
constexpr double quietTextMinimum = 3.0;

// From 0 for black to 1 for white; alpha is not looked at.
double relativeLuminance(const QColor &color);
// The same whichever colour comes first.
double ratio(const QColor &first, const QColor &second);

// `colour` made darker on a light background, lighter on a dark one, as little as it takes to stand out from
// `background` by `minimum`; its hue and saturation stay.
QColor standingOut(const QColor &colour, const QColor &background, double minimum = controlMinimum);

// `colour`, with its alpha, as it shows on the opaque `background`: what a translucent ground looks like where
// it is drawn.
QColor shownOn(const QColor &colour, const QColor &background);

// `text` made to read as text where it is written on `ground`, a translucent tint drawn over the opaque
// `background` (a badge): `standingOut` from the ground as it shows there, by a little more than text needs, so the
// rounding of the blend as it is drawn never takes it below.
QColor readableOn(const QColor &text, const QColor &ground, const QColor &background);

// `colour` at `opacity` (times its own alpha) as it shows on the opaque `background`, made to stand out from it
// by `minimum` where it would not: greyed text that can still be read.
QColor faded(const QColor &colour, qreal opacity, const QColor &background, double minimum = quietTextMinimum);

// A button filled with a tint, on a background.
struct Filling
{
    // The tint, made to stand out from the background as a control does and from the label as text does.
    QColor fill;
    // Its text and icon.
    QColor label;
    // The fill under the pointer and pressed: a step, and two, further from the label.
    QColor hovered;
    QColor pressed;
};

// The fill stands apart from the background, so the label takes the background's side: white on a light
// background, where the tint is darkened, black on a dark one, where it is lightened. The label's colour
// depends on the background alone, so an icon can follow it without knowing the tint.
Filling filling(const QColor &tint, const QColor &background);
QColor labelOnFilling(const QColor &background);

}
