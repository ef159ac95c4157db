#include "ClipsteadShared/Views/Style/Contrast.h"

#include <algorithm>
#include <cmath>

namespace Contrast {

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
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
    // Above this luminance black stands out more than white does.
    constexpr double middle = 0.179;
    const bool darker = relativeLuminance(background) > middle;
    QColor adjusted = colour.toHsl();
    while (ratio(adjusted, background) < minimum) {
        const int lightness = adjusted.lightness() + (darker ? -1 : 1);
        if (lightness < 0 || lightness > 255)
            break;
        adjusted.setHsl(adjusted.hslHue(), adjusted.hslSaturation(), lightness, adjusted.alpha());
    }
    return adjusted.convertTo(colour.spec());
}

}
