#include "ClipsteadShared/Views/Style/Appearance.h"

#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Style/LegibleFusionStyle.h"

#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace Appearance {

namespace {

QPalette fusionLightPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

// Fusion's colours, dark.
QPalette fusionDarkPalette()
{
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(232, 232, 235);
    const QColor disabledText(128, 128, 133);
    const QColor highlight(42, 130, 218);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(40, 40, 43));
    palette.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(160, 160, 166));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 62));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 90, 90));
    palette.setColor(QPalette::Light, QColor(75, 75, 80));
    palette.setColor(QPalette::Midlight, QColor(62, 62, 66));
    palette.setColor(QPalette::Mid, QColor(38, 38, 40));
    palette.setColor(QPalette::Dark, QColor(25, 25, 27));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(90, 160, 255));
    palette.setColor(QPalette::LinkVisited, QColor(170, 130, 255));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 75));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

// The views write their secondary texts (captions, explanations, a field's placeholder) in the placeholder colour,
// which palettes give at half strength: Fusion's reads at 3.9:1 on its light window. Here it is as it shows on the
// window, made just dark or light enough to read as text there and on the base (a field, a list).
QPalette withReadableSecondaryText(QPalette palette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor onWindow = Contrast::faded(palette.color(group, QPalette::PlaceholderText), 1,
                                                palette.color(group, QPalette::Window), Contrast::textMinimum);
        palette.setColor(group, QPalette::PlaceholderText,
                         Contrast::standingOut(onWindow, palette.color(group, QPalette::Base), Contrast::textMinimum));
    }
    return palette;
}

}

std::optional<ColorScheme> colorScheme(const QString &appearance)
{
    if (appearance == u"light")
        return ColorScheme::light;
    if (appearance == u"dark")
        return ColorScheme::dark;
    return std::nullopt;
}

QPalette palette(std::optional<ColorScheme> scheme, const QPalette &desktop)
{
    if (!scheme)
        return withReadableSecondaryText(desktop);
    return withReadableSecondaryText(*scheme == ColorScheme::dark ? fusionDarkPalette() : fusionLightPalette());
}

QStyle *style()
{
    return new LegibleFusionStyle;
}

}
