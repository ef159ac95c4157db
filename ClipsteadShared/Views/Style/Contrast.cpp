#include "ClipsteadShared/Views/Style/Contrast.h"

#include <algorithm>
#include <cmath>

namespace Contrast {

namespace {

// Above this luminance black stands out more than white does.
constexpr double middleLuminance = 0.179;
// What a translucent ground drawn in eight bits a channel can take off a contrast worked out exactly.
constexpr double blendMargin = 0.1;

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

bool isLight(const QColor &background)
{
    return relativeLuminance(background) > middleLuminance;
}

}

double relativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double ratio(const QColor &first, const QColor &second)
{
    const double one = relativeLuminance(first);
    const double other = relativeLuminance(second);
    return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

QColor standingOut(const QColor &colour, const QColor &background, double minimum)
{
    if (ratio(colour, background) >= minimum)
        return colour;
    const bool darker = isLight(background);
    QColor adjusted = colour.toHsl();
    while (ratio(adjusted, background) < minimum) {
        const int lightness = adjusted.lightness() + (darker ? -1 : 1);
        if (lightness < 0 || lightness > 255)
            break;
        adjusted.setHsl(adjusted.hslHue(), adjusted.hslSaturation(), lightness, adjusted.alpha());
    }
    return adjusted.convertTo(colour.spec());
}

QColor shownOn(const QColor &colour, const QColor &background)
{
    const qreal alpha = colour.alphaF();
    const auto mixed = [alpha](float top, float bottom) { return alpha * top + (1 - alpha) * bottom; };
    const QColor top = colour.toRgb();
    const QColor bottom = background.toRgb();
    return QColor::fromRgbF(mixed(top.redF(), bottom.redF()), mixed(top.greenF(), bottom.greenF()),
                            mixed(top.blueF(), bottom.blueF()));
}

QColor readableOn(const QColor &text, const QColor &ground, const QColor &background)
{
    return standingOut(text, shownOn(ground, background), textMinimum + blendMargin);
}

QColor faded(const QColor &colour, qreal opacity, const QColor &background, double minimum)
{
    QColor translucent = colour;
    translucent.setAlphaF(colour.alphaF() * opacity);
    return standingOut(shownOn(translucent, background), background, minimum);
}

QColor labelOnFilling(const QColor &background)
{
    return isLight(background) ? QColor(Qt::white) : QColor(Qt::black);
}

Filling filling(const QColor &tint, const QColor &background)
{
    const QColor label = labelOnFilling(background);
    // Moving away from the background also moves away from the label: one never undoes the other.
    const QColor fill = standingOut(standingOut(tint, background, controlMinimum), label, textMinimum);
    const auto further = [&](int percent) {
        return isLight(background) ? fill.darker(percent) : fill.lighter(percent);
    };
    return {fill, label, further(108), further(115)};
}

}
