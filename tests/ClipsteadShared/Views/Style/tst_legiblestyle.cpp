// The application's style: every kind of control keeps an outline that stands out from its window by 3:1 in
// the light and the dark appearance, measured on rendered pixels, plain, checked, while typing and reached by
// Tab; tints made to stand out from their background; buttons filled with a tint whose label reads on them;
// greyed text that can still be read; and the measures themselves, on colours and pictures whose contrast is
// known.

#include "ClipsteadShared/Views/Style/Appearance.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"
#include "support/Legibility.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QtTest>

using Appearance::ColorScheme;

namespace {

QWidget *makeControl(const QString &kind, QWidget *parent)
{
    if (kind == u"line edit")
        return new QLineEdit(parent);
    if (kind == u"check box")
        return new QCheckBox(u"Keep"_qs, parent);
    if (kind == u"radio button")
        return new QRadioButton(u"System"_qs, parent);
    if (kind.endsWith(u"combo box")) {
        auto *combo = new QComboBox(parent);
        combo->addItems({u"base"_qs, u"large"_qs});
        combo->setEditable(kind.startsWith(u"editable"));
        return combo;
    }
    if (kind == u"spin box")
        return new QSpinBox(parent);
    if (kind == u"plain text edit")
        return new QPlainTextEdit(parent);
    if (kind == u"push button")
        return new QPushButton(u"Verify"_qs, parent);
    if (kind == u"slider") {
        auto *slider = new QSlider(Qt::Horizontal, parent);
        slider->setValue(40);
        return slider;
    }
    qFatal("no control kind %s", qPrintable(kind));
}

}

class TestLegibleStyle : public QObject
{
    Q_OBJECT

private slots:
    void contrastRatio_data();
    void contrastRatio();
    void tintStandsOutFromItsBackground_data();
    void tintStandsOutFromItsBackground();
    void filledButtonStandsOutAndItsLabelReads_data();
    void filledButtonStandsOutAndItsLabelReads();
    void greyedTextStaysReadable_data();
    void greyedTextStaysReadable();
    void measureFindsTheTextOfAButton_data();
    void measureFindsTheTextOfAButton();
    void measureFindsTheOutlineOnEachSide_data();
    void measureFindsTheOutlineOnEachSide();
    void measureFindsTheIconOnItsFace_data();
    void measureFindsTheIconOnItsFace();
    void everyControlKindHasAnOutlineThatStandsOut_data();
    void everyControlKindHasAnOutlineThatStandsOut();
};

void TestLegibleStyle::contrastRatio_data()
{
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");
    QTest::addColumn<double>("ratio");

    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("the same colour") << QColor(120, 40, 200) << QColor(120, 40, 200) << 1.0;
    QTest::newRow("#777777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    QTest::newRow("pure red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
    QTest::newRow("pure green on black") << QColor(Qt::green) << QColor(Qt::black) << 15.3;
}

void TestLegibleStyle::contrastRatio()
{
    QFETCH(QColor, first);
    QFETCH(QColor, second);
    QFETCH(double, ratio);
    const double measured = Contrast::ratio(first, second);
    QVERIFY2(qAbs(measured - ratio) < 0.01, qPrintable(QString::number(measured)));
}

void TestLegibleStyle::tintStandsOutFromItsBackground_data()
{
    QTest::addColumn<QColor>("tint");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("keptAsItIs");

    const QColor lightWindow(239, 239, 239);
    const QColor darkWindow(45, 45, 48);
    QTest::newRow("green on a light window") << QColor(40, 205, 65) << lightWindow << false;
    QTest::newRow("yellow on white") << QColor(255, 204, 0) << QColor(Qt::white) << false;
    QTest::newRow("dark blue on a dark window") << QColor(0, 0, 160) << darkWindow << false;
    QTest::newRow("green on a dark window") << QColor(48, 209, 88) << darkWindow << true;
    QTest::newRow("accent on a light window") << QColor(48, 140, 198) << lightWindow << true;
}

void TestLegibleStyle::tintStandsOutFromItsBackground()
{
    QFETCH(QColor, tint);
    QFETCH(QColor, background);
    QFETCH(bool, keptAsItIs);

    const QColor adjusted = Contrast::standingOut(tint, background);
    QVERIFY2(Contrast::ratio(adjusted, background) >= Contrast::controlMinimum, qPrintable(adjusted.name()));
    QCOMPARE(adjusted == tint, keptAsItIs);
    // Only its lightness moved, and no further than needed.
    QVERIFY(qAbs(adjusted.hslHue() - tint.hslHue()) <= 2);
    QColor oneStepBack = adjusted.toHsl();
    oneStepBack.setHsl(oneStepBack.hslHue(), oneStepBack.hslSaturation(),
                       oneStepBack.lightness() + (tint.lightness() > adjusted.lightness() ? 1 : -1));
    if (!keptAsItIs)
        QVERIFY(Contrast::ratio(oneStepBack, background) < Contrast::controlMinimum);
}

void TestLegibleStyle::filledButtonStandsOutAndItsLabelReads_data()
{
    QTest::addColumn<QColor>("tint");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("label");

    using ViewStyle::Tint;
    const std::pair<const char *, ColorScheme> schemes[] = {{"light", ColorScheme::light}, {"dark", ColorScheme::dark}};
    const std::pair<const char *, Tint> tints[] = {{"accent", Tint::accent}, {"green", Tint::green}, {"red", Tint::red},
                                                   {"blue", Tint::blue},     {"orange", Tint::orange},
                                                   {"yellow", Tint::yellow}, {"purple", Tint::purple},
                                                   {"gray", Tint::gray}};
    for (const auto &[schemeName, scheme] : schemes) {
        const QPalette palette = Appearance::palette(scheme, {});
        const QColor label = scheme == ColorScheme::light ? QColor(Qt::white) : QColor(Qt::black);
        for (const auto &[tintName, tint] : tints)
            QTest::addRow("%s on a %s window", tintName, schemeName)
                << ViewStyle::color(tint, palette) << palette.color(QPalette::Window) << label;
    }
    QTest::newRow("white on white") << QColor(Qt::white) << QColor(Qt::white) << QColor(Qt::white);
    QTest::newRow("black on black") << QColor(Qt::black) << QColor(Qt::black) << QColor(Qt::black);
}

void TestLegibleStyle::filledButtonStandsOutAndItsLabelReads()
{
    QFETCH(QColor, tint);
    QFETCH(QColor, background);
    QFETCH(QColor, label);

    const Contrast::Filling filling = Contrast::filling(tint, background);
    QCOMPARE(filling.label, label);
    QCOMPARE(Contrast::labelOnFilling(background), label);
    QVERIFY2(Contrast::ratio(filling.fill, background) >= Contrast::controlMinimum, qPrintable(filling.fill.name()));
    // Under the pointer and pressed too.
    for (const QColor &fill : {filling.fill, filling.hovered, filling.pressed})
        QVERIFY2(Contrast::ratio(filling.label, fill) >= Contrast::textMinimum, qPrintable(fill.name()));
    QVERIFY(filling.hovered != filling.fill && filling.pressed != filling.hovered);
    // A tint keeps its hue.
    if (tint.hslSaturation() > 0)
        QVERIFY(qAbs(filling.fill.hslHue() - tint.hslHue()) <= 2);
}

void TestLegibleStyle::greyedTextStaysReadable_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("opacity");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("shown"); // as it shows, when that is readable already

    const QPalette light = Appearance::palette(ColorScheme::light, {});
    const QPalette dark = Appearance::palette(ColorScheme::dark, {});
    QTest::newRow("half secondary, light") << light.color(QPalette::PlaceholderText) << 0.5
                                           << light.color(QPalette::Window) << QColor();
    QTest::newRow("half secondary, dark") << dark.color(QPalette::PlaceholderText) << 0.5
                                          << dark.color(QPalette::Window) << QColor();
    QTest::newRow("half secondary on a light table") << light.color(QPalette::PlaceholderText) << 0.5
                                                     << light.color(QPalette::Base) << QColor();
    QTest::newRow("black at 80 % on white") << QColor(Qt::black) << 0.8 << QColor(Qt::white) << QColor(51, 51, 51);
    QTest::newRow("white on black, whole") << QColor(Qt::white) << 1.0 << QColor(Qt::black) << QColor(Qt::white);
}

void TestLegibleStyle::greyedTextStaysReadable()
{
    QFETCH(QColor, colour);
    QFETCH(qreal, opacity);
    QFETCH(QColor, background);
    QFETCH(QColor, shown);

    const QColor faded = Contrast::faded(colour, opacity, background);
    QCOMPARE(faded.alpha(), 255);
    QVERIFY2(Contrast::ratio(faded, background) >= Contrast::quietTextMinimum, qPrintable(faded.name()));
    if (shown.isValid()) {
        QCOMPARE(faded.name(), shown.name());
    } else {
        // Made only just readable: still fainter than the colour at its full strength.
        QVERIFY(Contrast::ratio(faded, background) < Contrast::quietTextMinimum + 0.1);
        const QColor fullStrength = Contrast::faded(colour, 1, background, 1);
        QVERIFY(Contrast::ratio(faded, background) < Contrast::ratio(fullStrength, background));
    }
}

void TestLegibleStyle::measureFindsTheTextOfAButton_data()
{
    QTest::addColumn<QColor>("face");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("icon");

    QTest::newRow("white on grey, no icon") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << QColor();
    QTest::newRow("white on green, a black icon") << QColor(40, 205, 65) << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("black on blue, a white icon") << QColor(42, 130, 218) << QColor(Qt::black) << QColor(Qt::white);
}

void TestLegibleStyle::measureFindsTheTextOfAButton()
{
    QFETCH(QColor, face);
    QFETCH(QColor, text);
    QFETCH(QColor, icon);

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *button = new QPushButton(u"MARK START"_qs, &window);
    button->setStyleSheet(u"QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                          " padding: 8px 12px; font-weight: bold; }"_qs.arg(face.name(), text.name()));
    if (icon.isValid()) {
        QPixmap square(16, 16);
        square.fill(icon);
        button->setIcon(QIcon(square));
    }
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // An icon that stands out more, or less, than the text changes nothing.
    const double measured = Legibility::labelContrast(button);
    QVERIFY2(qAbs(measured - Contrast::ratio(text, face)) < 0.05, qPrintable(QString::number(measured)));
}

void TestLegibleStyle::measureFindsTheOutlineOnEachSide_data()
{
    QTest::addColumn<QColor>("outline");
    QTest::addColumn<bool>("isRound");
    QTest::addColumn<QString>("missingSide"); // where the window shows through the outline
    QTest::addColumn<double>("contrast");

    const QColor window(45, 45, 48);
    const QColor lightGrey(150, 150, 150);
    const QColor barelyDarker(35, 35, 37);
    QTest::newRow("light grey, closed") << lightGrey << false << QString() << Contrast::ratio(lightGrey, window);
    QTest::newRow("barely darker, closed") << barelyDarker << false << QString() << Contrast::ratio(barelyDarker, window);
    QTest::newRow("white, open on the right") << QColor(Qt::white) << false << u"right"_qs << 1.0;
    QTest::newRow("white, open at the bottom") << QColor(Qt::white) << false << u"bottom"_qs << 1.0;
    // A ring counts by most of its length: a short gap leaves it standing out, a long one does not.
    QTest::newRow("light grey ring, closed") << lightGrey << true << QString() << Contrast::ratio(lightGrey, window);
    QTest::newRow("white ring, open on the right") << QColor(Qt::white) << true << u"right"_qs
                                                   << Contrast::ratio(Qt::white, window);
    QTest::newRow("white ring, open at the bottom") << QColor(Qt::white) << true << u"bottom"_qs << 1.0;
}

void TestLegibleStyle::measureFindsTheOutlineOnEachSide()
{
    QFETCH(QColor, outline);
    QFETCH(bool, isRound);
    QFETCH(QString, missingSide);
    QFETCH(double, contrast);

    const QColor window(45, 45, 48);
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(window);
    const QRect part = isRound ? QRect(10, 10, 40, 40) : QRect(10, 10, 40, 20);
    {
        QPainter painter(&image);
        if (isRound) {
            painter.setPen(QPen(outline, 2));
            painter.drawEllipse(QRectF(part).adjusted(1, 1, -1, -1));
        } else {
            painter.setPen(outline);
            painter.drawRect(part.adjusted(0, 0, -1, -1));
        }
        // Of a ring, the right side is a fifth of its length, the bottom one more than half of it.
        if (missingSide == u"right")
            painter.fillRect(QRect(part.right() - (isRound ? 4 : 1), part.top(), isRound ? 5 : 2, part.height()), window);
        else if (missingSide == u"bottom" && isRound)
            painter.fillRect(QRect(part.left(), part.center().y() - 2, part.width(), part.height()), window);
        else if (missingSide == u"bottom")
            painter.fillRect(QRect(part.left(), part.bottom() - 1, part.width(), 2), window);
    }
    const double measured = Legibility::outlineContrast(image, {part, Qt::Horizontal | Qt::Vertical, isRound}, window);
    QVERIFY2(qAbs(measured - contrast) < 0.01, qPrintable(QString::number(measured)));
}

void TestLegibleStyle::measureFindsTheIconOnItsFace_data()
{
    QTest::addColumn<QColor>("symbol");
    QTest::addColumn<double>("contrast");

    const QColor face(81, 81, 85);
    QTest::newRow("a dark symbol on a grey face") << QColor(31, 31, 31) << Contrast::ratio(QColor(31, 31, 31), face);
    QTest::newRow("a white symbol on a grey face") << QColor(Qt::white) << Contrast::ratio(Qt::white, face);
    QTest::newRow("no symbol") << face << 1.0;
}

void TestLegibleStyle::measureFindsTheIconOnItsFace()
{
    QFETCH(QColor, symbol);
    QFETCH(double, contrast);

    // A button with a light outline on a dark bar, its icon a triangle smoothed at its edges.
    const QColor face(81, 81, 85);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(28, 28, 30));
    const QRect button(5, 2, 26, 24);
    const QSize iconSize(16, 16);
    {
        QPainter painter(&image);
        painter.setPen(QColor(180, 180, 185));
        painter.setBrush(face);
        painter.drawRect(button.adjusted(0, 0, -1, -1));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(symbol);
        const QRectF icon = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, iconSize, button);
        painter.drawPolygon(QPolygonF({icon.topLeft() + QPointF(3, 2), icon.bottomLeft() + QPointF(3, -2),
                                       QPointF(icon.right() - 2, icon.center().y())}));
    }
    const double measured = Legibility::iconContrast(image, button, iconSize);
    QVERIFY2(qAbs(measured - contrast) < 0.01, qPrintable(QString::number(measured)));
}

void TestLegibleStyle::everyControlKindHasAnOutlineThatStandsOut_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<ColorScheme>("scheme");
    QTest::addColumn<QString>("state");

    const QStringList kinds = {u"line edit"_qs,       u"check box"_qs,   u"radio button"_qs,
                               u"combo box"_qs,       u"editable combo box"_qs, u"spin box"_qs,
                               u"plain text edit"_qs, u"push button"_qs, u"slider"_qs};
    const std::pair<const char *, ColorScheme> schemes[] = {{"light", ColorScheme::light}, {"dark", ColorScheme::dark}};
    for (const auto &[schemeName, scheme] : schemes) {
        for (const QString &kind : kinds)
            QTest::addRow("%s: %s", schemeName, qPrintable(kind)) << kind << scheme << u"plain"_qs;
        for (const char *kind : {"check box", "radio button"})
            QTest::addRow("%s: %s, on", schemeName, kind) << QString::fromLatin1(kind) << scheme << u"on"_qs;
        for (const char *kind : {"line edit", "spin box", "plain text edit"})
            QTest::addRow("%s: %s, typing", schemeName, kind) << QString::fromLatin1(kind) << scheme << u"focused"_qs;
        QTest::addRow("%s: radio button, reached by Tab", schemeName) << u"radio button"_qs << scheme << u"tabbed to"_qs;
    }
}

void TestLegibleStyle::everyControlKindHasAnOutlineThatStandsOut()
{
    QFETCH(QString, kind);
    QFETCH(ColorScheme, scheme);
    QFETCH(QString, state);

    const Legibility::AppearanceScope appearance(scheme);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(12, 12, 12, 12);
    QWidget *control = makeControl(kind, &window);
    layout->addWidget(control);
    if (auto *button = qobject_cast<QAbstractButton *>(control); button && state == u"on") {
        button->setCheckable(true);
        button->setChecked(true);
    }
    window.resize(220, control->sizeHint().height() + 24);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window may give its only control the focus on its own.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const bool focused = state == u"focused" || state == u"tabbed to";
    control->clearFocus();
    if (state == u"focused")
        control->setFocus();
    else if (state == u"tabbed to")
        QTest::keyClick(&window, Qt::Key_Tab);
    QTRY_COMPARE(control->hasFocus(), focused);
    QTRY_COMPARE(control->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));

    const QImage image = window.grab().toImage();
    Legibility::OutlinedPart part = Legibility::outlinedPart(control);
    part.rect.translate(control->pos());
    const double contrast = Legibility::outlineContrast(image, part, window.palette().color(QPalette::Window));
    QVERIFY2(contrast >= Contrast::controlMinimum, qPrintable(QString::number(contrast)));
}

QTEST_MAIN(TestLegibleStyle)
#include "tst_legiblestyle.moc"
