#include "support/Legibility.h"

#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Style/LegibleFusionStyle.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOption>
#include <QTextEdit>

#include <optional>

namespace Legibility {

namespace {

// How far into a control its outline or fill is looked for: Fusion draws its lines within the outer two pixels.
constexpr int depth = 3;
// How far outside it a border drawn around the control counts as its outline; the colour beyond is what
// surrounds the control.
constexpr int reach = 2;

bool isOutlinedControl(const QWidget *widget)
{
    if (const auto *field = qobject_cast<const QLineEdit *>(widget))
        return field->hasFrame();
    if (const auto *spinBox = qobject_cast<const QAbstractSpinBox *>(widget))
        return spinBox->hasFrame();
    if (const auto *editor = qobject_cast<const QPlainTextEdit *>(widget))
        return editor->frameShape() != QFrame::NoFrame;
    if (const auto *editor = qobject_cast<const QTextEdit *>(widget))
        return editor->frameShape() != QFrame::NoFrame;
    if (const auto *button = qobject_cast<const QPushButton *>(widget))
        return !button->isFlat();
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QCheckBox *>(widget)
        || qobject_cast<const QRadioButton *>(widget) || qobject_cast<const QSlider *>(widget);
}

// A button that shows an icon and no text: whatever its chrome, the icon is what tells a user it is there.
const QAbstractButton *iconOnlyButton(const QWidget *widget)
{
    const auto *button = qobject_cast<const QAbstractButton *>(widget);
    return button && button->text().isEmpty() && !button->icon().isNull() ? button : nullptr;
}

// A button whose text is written on a face of its own, plain or filled with a tint.
const QPushButton *textOnFace(const QWidget *widget)
{
    const auto *button = qobject_cast<const QPushButton *>(widget);
    return button && !button->isFlat() && !button->text().isEmpty() ? button : nullptr;
}

// The colour in the middle of the brightness of `area`, leaving `excluded` out: the ground of what is drawn there.
std::optional<QColor> groundColour(const QImage &image, const QRect &area, const QRect &excluded = {})
{
    QList<QColor> colours;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (!excluded.contains(x, y))
                colours << image.pixelColor(x, y);
        }
    }
    if (colours.isEmpty())
        return std::nullopt;
    const auto middle = colours.begin() + colours.size() / 2;
    std::ranges::nth_element(colours, middle, {}, &Contrast::relativeLuminance);
    return *middle;
}

// How far the pixel of `area` that stands out most from `ground` stands out.
double mostStandingOut(const QImage &image, const QRect &area, const QColor &ground)
{
    const QRect inside = area & image.rect();
    double most = 1;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            most = std::max(most, Contrast::ratio(image.pixelColor(x, y), ground));
    }
    return most;
}

QString describe(const QWidget *control)
{
    QString name = control->accessibleName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(control); button && name.isEmpty())
        name = button->text();
    if (const auto *field = qobject_cast<const QLineEdit *>(control); field && name.isEmpty())
        name = field->placeholderText();
    if (name.isEmpty())
        name = control->toolTip();
    if (name.isEmpty())
        name = control->objectName();
    return QString::fromLatin1(control->metaObject()->className()) + QStringLiteral(" \"") + name + u'"';
}

}

OutlinedPart outlinedPart(const QWidget *control)
{
    QStyle *style = control->style();
    if (const auto *slider = qobject_cast<const QSlider *>(control)) {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = option.sliderValue = slider->sliderPosition();
        option.upsideDown = slider->invertedAppearance() != (slider->orientation() == Qt::Vertical);
        option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        return {style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider),
                slider->orientation() == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal};
    }
    const bool isCheckBox = qobject_cast<const QCheckBox *>(control);
    if (isCheckBox || qobject_cast<const QRadioButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(control);
        return {style->subElementRect(isCheckBox ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                                      &option, control),
                Qt::Horizontal | Qt::Vertical, !isCheckBox};
    }
    return {control->rect()};
}

double outlineContrast(const QImage &image, const OutlinedPart &part, const QColor &surrounding)
{
    const auto colourAt = [&](const QPointF &point) {
        const QPoint pixel(qFloor(point.x()), qFloor(point.y()));
        return image.rect().contains(pixel) ? image.pixelColor(pixel) : surrounding;
    };
    // Each crossing: the middle of its first pixel inside the part, and the step of one pixel inwards.
    const QRectF rect = part.rect;
    const QPointF middle = rect.center();
    QList<std::pair<QPointF, QPointF>> crossings;
    if (part.isRound) {
        constexpr int crossingsRound = 72;
        const qreal radius = std::min(rect.width(), rect.height()) / 2 - 0.5;
        for (int crossing = 0; crossing < crossingsRound; ++crossing) {
            const qreal angle = 2 * M_PI * crossing / crossingsRound;
            const QPointF inwards(-std::cos(angle), -std::sin(angle));
            crossings << std::pair(middle - inwards * radius, inwards);
        }
    } else {
        if (part.sides & Qt::Horizontal)
            crossings << std::pair(QPointF(rect.left() + 0.5, middle.y()), QPointF(1, 0))
                      << std::pair(QPointF(rect.right() - 0.5, middle.y()), QPointF(-1, 0));
        if (part.sides & Qt::Vertical)
            crossings << std::pair(QPointF(middle.x(), rect.top() + 0.5), QPointF(0, 1))
                      << std::pair(QPointF(middle.x(), rect.bottom() - 0.5), QPointF(0, -1));
    }
    QList<double> contrasts;
    for (const auto &[edge, inwards] : std::as_const(crossings)) {
        const QColor outside = colourAt(edge - inwards * (reach + 1));
        double most = 1;
        for (int step = -reach; step < depth; ++step)
            most = std::max(most, Contrast::ratio(colourAt(edge + inwards * step), outside));
        contrasts << most;
    }
    if (!part.isRound)
        return std::ranges::min(contrasts);
    std::ranges::sort(contrasts);
    return contrasts[contrasts.size() / 2];
}

double iconContrast(const QImage &image, const QRect &button, const QSize &iconSize)
{
    const QRect icon = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, iconSize, button);
    const std::optional<QColor> face = groundColour(image, button.adjusted(2, 2, -2, -2), icon);
    return face ? mostStandingOut(image, icon, *face) : 1;
}

double textContrast(const QImage &image, const QRect &area)
{
    const std::optional<QColor> ground = groundColour(image, area);
    return ground ? mostStandingOut(image, area, *ground) : 1;
}

double labelContrast(const QPushButton *button)
{
    // A button's letters are too small to cover whole pixels, so their pixels tell less than their colour: the
    // colour the style writes them in, a style sheet's too. The face is taken as drawn, in the window, where
    // a face that lets the window show through shows it.
    const QColor text = button->palette().color(QPalette::Active, QPalette::ButtonText);
    QWidget *window = button->window();
    const QImage shown = window->grab(QRect(button->mapTo(window, QPoint(0, 0)), button->size())).toImage();
    // Clear of its border and rounded corners.
    const std::optional<QColor> face = groundColour(shown, shown.rect().adjusted(3, 3, -3, -3));
    return face ? Contrast::ratio(text, *face) : 1;
}

double labelContrast(const QLabel *label)
{
    // A style sheet's colour too: the sheet gives it to the label's palette. A translucent colour (a palette's
    // placeholder text) is taken as it shows on the ground.
    const QColor text = label->palette().color(QPalette::Active, label->foregroundRole());
    QWidget *window = label->window();
    const QImage shown = window->grab(QRect(label->mapTo(window, QPoint(0, 0)), label->size())).toImage();
    const std::optional<QColor> ground = groundColour(shown, shown.rect());
    return ground ? Contrast::ratio(Contrast::shownOn(text, *ground), *ground) : 1;
}

QStringList illegibleControls(QWidget *root)
{
    const QImage image = root->grab().toImage();
    const QColor surrounding = root->palette().color(QPalette::Window);
    QStringList illegible;
    for (QWidget *control : root->findChildren<QWidget *>()) {
        const QAbstractButton *iconButton = iconOnlyButton(control);
        if ((!isOutlinedControl(control) && !iconButton) || !control->isEnabled() || !control->isVisibleTo(root)
            || control->visibleRegion() != QRegion(control->rect()))
            continue;
        const QPoint offset = control->mapTo(root, QPoint(0, 0));
        if (isOutlinedControl(control)) {
            OutlinedPart part = outlinedPart(control);
            part.rect.translate(offset);
            const double contrast = outlineContrast(image, part, surrounding);
            if (contrast < Contrast::controlMinimum)
                illegible << describe(control) + QStringLiteral(": %1").arg(contrast, 0, 'f', 2);
        }
        if (iconButton) {
            const double contrast = iconContrast(image, control->rect().translated(offset), iconButton->iconSize());
            if (contrast < Contrast::controlMinimum)
                illegible << describe(control) + QStringLiteral(" icon: %1").arg(contrast, 0, 'f', 2);
        }
        if (const QPushButton *button = textOnFace(control)) {
            const double contrast = labelContrast(button);
            if (contrast < Contrast::textMinimum)
                illegible << describe(control) + QStringLiteral(" text: %1").arg(contrast, 0, 'f', 2);
        }
    }
    return illegible;
}

QStringList illegibleTexts(QWidget *root)
{
    // Not on screen, no text of it is shown whole: nothing would be measured.
    if (!root->isVisible())
        return {QString::fromLatin1(root->metaObject()->className()) + QStringLiteral(" is not shown")};
    QStringList illegible;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(root) || label->visibleRegion() != QRegion(label->rect()))
            continue;
        const double contrast = labelContrast(label);
        if (contrast < Contrast::textMinimum)
            illegible << label->text() + QStringLiteral(": %1").arg(contrast, 0, 'f', 2);
    }
    return illegible;
}

QStringList namelessControls(QWidget *root)
{
    const auto isWorked = [](const QWidget *widget) {
        if (qobject_cast<const QLineEdit *>(widget))
            return !qobject_cast<const QComboBox *>(widget->parentWidget())
                && !qobject_cast<const QAbstractSpinBox *>(widget->parentWidget());
        if (const auto *area = qobject_cast<const QPlainTextEdit *>(widget))
            return !area->isReadOnly();
        if (const auto *area = qobject_cast<const QTextEdit *>(widget))
            return !area->isReadOnly();
        return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
            || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QSlider *>(widget);
    };
    QStringList nameless;
    for (QWidget *control : root->findChildren<QWidget *>()) {
        if (!isWorked(control) || !control->isEnabled() || !control->isVisibleTo(root))
            continue;
        const QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        if (!accessible || accessible->text(QAccessible::Name).isEmpty())
            nameless << describe(control);
    }
    return nameless;
}

AppearanceScope::AppearanceScope(Appearance::ColorScheme scheme)
    : m_palette(QApplication::palette())
{
    if (!qobject_cast<LegibleFusionStyle *>(QApplication::style()))
        QApplication::setStyle(Appearance::style());
    QApplication::setPalette(Appearance::palette(scheme, m_palette));
}

AppearanceScope::~AppearanceScope()
{
    QApplication::setPalette(m_palette);
}

}
