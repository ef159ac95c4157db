#pragma once

#include <QByteArray>
#include <QHash>
#include <QPalette>
#include <QProxyStyle>

// Fusion, with outlines a user can see. Fusion draws the outline of a field, a check box, a radio button, a
// button, a combo or spin box, a slider and a framed list in the window colour made darker: on a dark window
// that line is darker still and cannot be seen, and on a light one it is too faint to find the control by.
// Here Fusion draws those controls with a window colour it darkens into `outline()`, so the lines stand out by
// the contrast a control's outline needs; a radio button's ring, which Fusion draws too thin to show any
// colour fully, is drawn here. Everything else is Fusion's own.
class LegibleFusionStyle : public QProxyStyle
{
    Q_OBJECT

public:
    LegibleFusionStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;

    // The colour nearest the window on the way to the window text that stands out from both the window and
    // the base (a field's inside) by the contrast a control's outline needs, with a margin for the rounding of
    // Fusion's shading; the window text when nothing nearer does.
    static QColor outline(const QPalette &palette, QPalette::ColorGroup group);

private:
    // A radio button's indicator: its ring in the outline colour (the highlight while the keyboard brought the
    // focus there), drawn wide enough to show that colour all the way round.
    static void drawRadioIndicator(const QStyleOption *option, QPainter *painter);
    // `palette` with, in every colour group, the window colour that Fusion darkens by `darkening` percent into
    // the outline. Kept per set of colours, so Fusion's cache of drawn controls, which it keys by palette,
    // still hits.
    QPalette outlinedPalette(const QPalette &palette, int darkening) const;

    mutable QHash<QByteArray, QPalette> m_outlinedPalettes;
    // Set while Fusion draws a control with an outlined palette: what it draws inside has its outline already.
    mutable bool m_isOutlining = false;
};
