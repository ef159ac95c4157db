#include "ClipsteadShared/Views/Style/LegibleFusionStyle.h"

#include "ClipsteadShared/Views/Style/Contrast.h"

#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace {

// Above what an outline needs, so the rounding of a darkened colour and of a gradient never takes it below.
constexpr double outlineContrast = Contrast::controlMinimum + 0.5;
// Palettes kept at most; widgets with a palette of their own and style sheets make new ones.
constexpr qsizetype keptPalettes = 256;

// By how many percent Fusion darkens the window colour into the outline of `element`; 0 where it draws none.
int outlineDarkening(QStyle::PrimitiveElement element)
{
    switch (element) {
    case QStyle::PE_FrameLineEdit:
    case QStyle::PE_PanelButtonCommand:
        return 140;
    case QStyle::PE_IndicatorCheckBox:
        return 127; // darker by 140, then lighter by 110
    case QStyle::PE_Frame:
        return 130; // darker by 140, then lighter by 108
    default:
        return 0;
    }
}

int outlineDarkening(QStyle::ComplexControl control)
{
    switch (control) {
    case QStyle::CC_ComboBox:
    case QStyle::CC_SpinBox:
    case QStyle::CC_Slider:
        return 140;
    default:
        return 0;
    }
}

// How wide a radio button's ring is drawn. A smoothed ring one pixel wide falls between pixels on most of its
// length and shows its full colour only at its top, bottom and sides; two pixels wide, it covers at least one
// pixel whole all the way round.
constexpr qreal ringWidth = 2;

QColor mixed(const QColor &from, const QColor &to, double share)
{
    const auto channel = [share](int a, int b) { return qRound(a + (b - a) * share); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// Hands `draw` a copy of `option` that carries `palette`, when the option is an `Option`.
template <typename Option, typename Draw>
bool drawWithPalette(const QStyleOption *option, const QPalette &palette, const Draw &draw)
{
    const auto *typed = qstyleoption_cast<const Option *>(option);
    if (!typed)
        return false;
    Option copy(*typed);
    copy.palette = palette;
    draw(&copy);
    return true;
}

}

LegibleFusionStyle::LegibleFusionStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void LegibleFusionStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const
{
    if (element == PE_IndicatorRadioButton) {
        drawRadioIndicator(option, painter);
        return;
    }
    const int darkening = m_isOutlining ? 0 : outlineDarkening(element);
    if (darkening != 0) {
        const QPalette palette = outlinedPalette(option->palette, darkening);
        const auto draw = [&](const QStyleOption *outlined) {
            const QScopedValueRollback outlining(m_isOutlining, true);
            QProxyStyle::drawPrimitive(element, outlined, painter, widget);
        };
        if (drawWithPalette<QStyleOptionFrame>(option, palette, draw)
            || drawWithPalette<QStyleOptionButton>(option, palette, draw)
            || drawWithPalette<QStyleOptionToolButton>(option, palette, draw))
            return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void LegibleFusionStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                            QPainter *painter, const QWidget *widget) const
{
    const int darkening = m_isOutlining ? 0 : outlineDarkening(control);
    if (darkening != 0) {
        const QPalette palette = outlinedPalette(option->palette, darkening);
        const auto draw = [&](const QStyleOption *outlined) {
            const QScopedValueRollback outlining(m_isOutlining, true);
            QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex *>(outlined), painter,
                                            widget);
        };
        if (drawWithPalette<QStyleOptionComboBox>(option, palette, draw)
            || drawWithPalette<QStyleOptionSpinBox>(option, palette, draw)
            || drawWithPalette<QStyleOptionSlider>(option, palette, draw))
            return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void LegibleFusionStyle::drawRadioIndicator(const QStyleOption *option, QPainter *painter)
{
    const QPalette &palette = option->palette;
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const bool showsFocus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    const QColor ring = showsFocus
        ? Contrast::standingOut(palette.color(QPalette::Highlight), palette.color(QPalette::Window))
        : outline(palette, palette.currentColorGroup());
    // Pressed, the inside takes a little of the text colour, as Fusion's controls do.
    const QColor inside = (option->state & State_Sunken) ? mixed(base, text, 0.15) : base;

    const QRectF bounds = option->rect;
    const QPointF centre = bounds.center();
    const qreal radius = std::min(bounds.width(), bounds.height()) / 2 - ringWidth / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ring, ringWidth));
    painter->setBrush(inside);
    painter->drawEllipse(centre, radius, radius);
    if (option->state & State_On) {
        QColor dot = text.darker(120);
        dot.setAlpha(190);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dot);
        const qreal dotRadius = radius / 2.2;
        painter->drawEllipse(centre, dotRadius, dotRadius);
    }
    painter->restore();
}

QColor LegibleFusionStyle::outline(const QPalette &palette, QPalette::ColorGroup group)
{
    const QColor window = palette.color(group, QPalette::Window);
    const QColor base = palette.color(group, QPalette::Base);
    const QColor text = palette.color(group, QPalette::WindowText);
    constexpr int steps = 64;
    for (int step = 1; step < steps; ++step) {
        const QColor candidate = mixed(window, text, double(step) / steps);
        if (std::min(Contrast::ratio(candidate, window), Contrast::ratio(candidate, base)) >= outlineContrast)
            return candidate;
    }
    return text;
}

QPalette LegibleFusionStyle::outlinedPalette(const QPalette &palette, int darkening) const
{
    // By its colours: a palette's cache key can be shared by two copies of one palette changed apart.
    QByteArray key;
    key.reserve((QPalette::NColorGroups * QPalette::NColorRoles + 1) * sizeof(QRgb));
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const QRgb colour = palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(role)).rgba();
            key.append(reinterpret_cast<const char *>(&colour), sizeof colour);
        }
    }
    key.append(reinterpret_cast<const char *>(&darkening), sizeof darkening);
    if (const auto kept = m_outlinedPalettes.constFind(key); kept != m_outlinedPalettes.constEnd())
        return *kept;
    QPalette outlined = palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        outlined.setColor(group, QPalette::Window, outline(palette, group).lighter(darkening));
    if (m_outlinedPalettes.size() >= keptPalettes)
        m_outlinedPalettes.clear();
    m_outlinedPalettes.insert(key, outlined);
    return outlined;
}
