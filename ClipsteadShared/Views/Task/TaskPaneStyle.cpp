#include "ClipsteadShared/Views/Task/TaskPaneStyle.h"

#include "ClipsteadShared/Views/Style/Contrast.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>

namespace TaskPaneStyle {

namespace {

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

}

QFont headingFont(qreal pixelSize)
{
    return ViewStyle::systemFont(pixelSize, QFont::Bold);
}

QFont monospacedFont(qreal pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(pixelSize));
    return font;
}

QLabel *label(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

QLabel *heading(const QString &text, qreal pixelSize, QWidget *parent)
{
    QLabel *heading = label(text, headingFont(pixelSize), parent);
    heading->setForegroundRole(QPalette::PlaceholderText);
    return heading;
}

QLabel *selectableLabel(const QString &text, const QFont &font, QWidget *parent)
{
    QLabel *selectable = label(text, font, parent);
    selectable->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    selectable->setCursor(Qt::IBeamCursor);
    return selectable;
}

void setTextColor(QWidget *widget, ViewStyle::Tint tint, qreal opacity)
{
    const QColor color = Contrast::faded(ViewStyle::color(tint, QGuiApplication::palette()), opacity,
                                         widget->palette().color(QPalette::Window));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QString roundedBox(const QString &selector, const QColor &color, int radius)
{
    return QStringLiteral("%1 { background: %2; border-radius: %3px; }").arg(selector, cssColor(color)).arg(radius);
}

QString prominentButton(const QPalette &palette)
{
    return ViewStyle::filledButtonStyleSheet(ViewStyle::color(ViewStyle::Tint::accent, palette), palette,
                                             QStringLiteral("border-radius: 6px; padding: 6px 12px;"));
}

}
