#pragma once

#include <QColor>

// How far two colours stand apart for the eye, as WCAG 2 measures it: the ratio of their relative luminances,
// each plus 0.05, from 1 (the same colour) to 21 (black on white). Text asks for 4.5, the outline of a control
// against what surrounds it for 3.
namespace Contrast {

// What a control's outline needs against its background.
constexpr double controlMinimum = 3.0;

// From 0 for black to 1 for white; alpha is not looked at.
double relativeLuminance(const QColor &color);
// The same whichever colour comes first.
double ratio(const QColor &first, const QColor &second);

// `colour` made darker on a light background, lighter on a dark one, as little as it takes to stand out from
// `background` by `minimum`; its hue and saturation stay.
QColor standingOut(const QColor &colour, const QColor &background, double minimum = controlMinimum);

}
