#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include "ClipsteadShared/Views/Style/Contrast.h"

#include <QGuiApplication>

namespace ViewStyle {

namespace {

struct StyleMetrics
{
    qreal pixelSize;
    QFont::Weight weight;
};

// The desktop sizes of the named styles.
StyleMetrics metrics(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return {26, QFont::Normal};
    case TextStyle::title:
        return {22, QFont::Normal};
    case TextStyle::title2:
        return {17, QFont::Normal};
    case TextStyle::title3:
        return {15, QFont::Normal};
    case TextStyle::headline:
        return {13, QFont::Bold};
    case TextStyle::body:
        return {13, QFont::Normal};
    case TextStyle::callout:
        return {12, QFont::Normal};
    case TextStyle::subheadline:
        return {11, QFont::Normal};
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2:
        return {10, QFont::Normal};
    }
    return {13, QFont::Normal};
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

}

QFont font(TextStyle style)
{
    const StyleMetrics metric = metrics(style);
    return systemFont(metric.pixelSize, metric.weight);
}

QFont systemFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

QColor color(Tint tint, const QPalette &palette)
{
    const bool dark = isDark(palette);
    switch (tint) {
    case Tint::primary:
        return palette.color(QPalette::WindowText);
    case Tint::secondary:
        return palette.color(QPalette::PlaceholderText);
    case Tint::accent:
        return palette.color(QPalette::Highlight);
    case Tint::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case Tint::orange:
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case Tint::green:
        return dark ? QColor(48, 209, 88) : QColor(40, 205, 65);
    case Tint::red:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case Tint::yellow:
        return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    case Tint::purple:
        return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case Tint::gray:
        return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
    case Tint::white:
        return Qt::white;
    case Tint::black:
        return Qt::black;
    case Tint::onFill:
        return Contrast::labelOnFilling(palette.color(QPalette::Window));
    }
    return palette.color(QPalette::WindowText);
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QString filledButtonStyleSheet(const QColor &tint, const QPalette &palette, const QString &shape, WhenDisabled disabled)
{
    const Contrast::Filling filling = Contrast::filling(tint, palette.color(QPalette::Active, QPalette::Window));
    QString sheet = QStringLiteral("QPushButton { background: %1; color: %2; border: none; %3 }"
                                   "QPushButton:hover { background: %4; }"
                                   "QPushButton:pressed { background: %5; }")
                        .arg(filling.fill.name(), filling.label.name(), shape, filling.hovered.name(),
                             filling.pressed.name());
    if (disabled == WhenDisabled::fades)
        sheet += QStringLiteral("QPushButton:disabled { background: %1; color: %2; }")
                     .arg(withOpacity(filling.fill, 0.4).name(QColor::HexArgb),
                          withOpacity(filling.label, 0.7).name(QColor::HexArgb));
    return sheet;
}

}
