// What every view builds on: the symbol table with its bundled drawings, the text styles and colours, the
// refresh trigger, the replaceable file chooser and the play badge.

#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadShared/Views/Branding/PlayBadge.h"
#include "ClipsteadShared/Views/Common/FileChooser.h"
#include "ClipsteadShared/Views/Common/RefreshTrigger.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"
#include "support/Screenshots.h"

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QtTest>

namespace {

// The colour of the most opaque pixel: the drawing's own, free of antialiased edges.
QColor strongestColor(const QImage &image)
{
    // Starting from fully transparent, any pixel with some alpha replaces it; on ties the first
    // pixel in row order wins, and an empty image yields transparent.
    QColor strongest(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > strongest.alpha())
                strongest = pixel;
        }
    }
    return strongest;
}

QImage pixmapOf(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    // Rendered at 32 by 32 with device ratio 1 and converted to ARGB32, so pixelColor reads alpha
    // the same way in every test.
    return icon.pixmap(QSize(32, 32), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

}

class TestViewGroundwork : public QObject
{
    Q_OBJECT

private slots:
    // Pinning the Fusion style keeps the rendering independent of the platform's own style.
    void initTestCase() { QApplication::setStyle(u"Fusion"_qs); }

    void everySymbolHasADrawingAndEveryDrawingASymbol();
    void drawingsTakeTheirColourWhenPainted();
    void aThemedDesktopKeepsTheColoursAskedFor();
    void namedStylesAndTints();
    void refreshTriggerFollowsAndForgets();
    void fileChooserCanBeReplaced();
    void playBadgeCutsItsTriangleOut();
};

void TestViewGroundwork::everySymbolHasADrawingAndEveryDrawingASymbol()
{
    const QStringList symbols = SymbolIcons::symbols();
    // The table must hold at least 60 symbols.
    QVERIFY(symbols.size() >= 60);
    for (const QString &symbol : symbols) {
        QSvgRenderer drawing(SymbolIcons::drawingPath(symbol));
        QVERIFY2(drawing.isValid(), qPrintable(symbol));
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawing.render(&painter);
        painter.end();
        // Each drawing rendered at 24 by 24 must have at least one fully opaque pixel, so it draws
        // something solid.
        QVERIFY2(strongestColor(image).alpha() == 255, qPrintable(symbol));
        QVERIFY2(!SymbolIcons::icon(symbol).isNull(), qPrintable(symbol));
    }
    // Strips ".svg" (four characters) from each bundled file; after sorting, the list must equal
    // symbols(), so every symbol has a file and every file a symbol.
    QStringList drawings = QDir(u":/symbols"_qs).entryList({u"*.svg"_qs});
    for (QString &name : drawings)
        name.chop(4);
    drawings.sort();
    QCOMPARE(drawings, symbols);
    // An unknown name gives a null icon.
    QVERIFY(SymbolIcons::icon(u"no.such.symbol"_qs).isNull());

    // The whole set, for people to look at.
    QListWidget sheet;
    // The sheet exists only for the screenshot: every icon with its name, laid out in a grid.
    sheet.setViewMode(QListView::IconMode);
    sheet.setIconSize(QSize(28, 28));
    sheet.setGridSize(QSize(120, 64));
    sheet.setWordWrap(true);
    sheet.resize(1000, 640);
    for (const QString &symbol : symbols) {
        sheet.addItem(new QListWidgetItem(SymbolIcons::icon(symbol), symbol));
    }
    Screenshots::save(&sheet, u"symbol icons"_qs, u"all"_qs);
}

void TestViewGroundwork::drawingsTakeTheirColourWhenPainted()
{
    const QPalette before = QApplication::palette();
    // The guard restores the palette even when a failed comparison returns early.
    const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
    // No freedesktop name: always the bundled drawing.
    QCOMPARE(SymbolIcons::themeName(u"bolt.slash"_qs), QString());
    // The icons are made before either palette is set, so their colours must be resolved each time
    // they are painted.
    const QIcon adaptive = SymbolIcons::icon(u"bolt.slash"_qs);
    const QIcon secondary = SymbolIcons::icon(u"bolt.slash"_qs, ViewStyle::Tint::secondary);
    const QIcon fixed = SymbolIcons::icon(u"bolt.slash"_qs, QColor(255, 0, 0));

    QPalette light = before;
    light.setColor(QPalette::WindowText, QColor(10, 20, 30));
    light.setColor(QPalette::PlaceholderText, QColor(120, 120, 120));
    QApplication::setPalette(light);
    // An adaptive icon takes WindowText, the secondary tint takes PlaceholderText, and a fixed
    // colour ignores the palette.
    QCOMPARE(strongestColor(pixmapOf(adaptive)).rgb(), QColor(10, 20, 30).rgb());
    QCOMPARE(strongestColor(pixmapOf(secondary)).rgb(), QColor(120, 120, 120).rgb());
    QCOMPARE(strongestColor(pixmapOf(fixed)).rgb(), QColor(255, 0, 0).rgb());
    // Disabled mode fades the drawing: even its strongest pixel stays below half alpha.
    QVERIFY(strongestColor(pixmapOf(adaptive, QIcon::Disabled)).alpha() < 128);
    // On a selected row an adaptive drawing takes the row's text colour; a fixed one keeps its own.
    QCOMPARE(strongestColor(pixmapOf(secondary, QIcon::Selected)).rgb(),
             light.color(QPalette::HighlightedText).rgb());
    QCOMPARE(strongestColor(pixmapOf(fixed, QIcon::Selected)).rgb(), QColor(255, 0, 0).rgb());

    // The same icon, painted again after a change of appearance, takes the new colour.
    QPalette dark = before;
    // Only WindowText changes, so only the adaptive icon should change colour.
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    QApplication::setPalette(dark);
    QCOMPARE(strongestColor(pixmapOf(adaptive)).rgb(), QColor(240, 240, 240).rgb());
    QCOMPARE(strongestColor(pixmapOf(fixed)).rgb(), QColor(255, 0, 0).rgb());
}

// On a desktop with an icon theme (GNOME's), a plain icon is the theme's, but one asked for in a colour (white
// on a filled button, the player's controls on their dark bar) keeps that colour: the theme's glyph is dark grey.
void TestViewGroundwork::aThemedDesktopKeepsTheColoursAskedFor()
{
    const QString before = QIcon::themeName();
    const QStringList searchedBefore = QIcon::themeSearchPaths();
    const QPalette paletteBefore = QApplication::palette();
    // The guard restores the theme name, the search paths and the palette.
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeName(before);
        QIcon::setThemeSearchPaths(searchedBefore);
        QApplication::setPalette(paletteBefore);
    });
    // Where a desktop's platform theme looks; the offscreen platform looks nowhere.
    QIcon::setThemeSearchPaths({u"/usr/share/icons"_qs});
    QIcon::setThemeName(u"Adwaita"_qs);
    const QString symbol = u"play.fill"_qs;
    QVERIFY(QIcon::hasThemeIcon(SymbolIcons::themeName(symbol)));

    // The plain icon comes from the theme: its name equals the freedesktop name.
    QCOMPARE(SymbolIcons::icon(symbol).name(), SymbolIcons::themeName(symbol));
    // White is kept whether it is asked for as a QColor or as the white tint.
    QCOMPARE(strongestColor(pixmapOf(SymbolIcons::icon(symbol, Qt::white))).rgb(), QColor(Qt::white).rgb());
    QCOMPARE(strongestColor(pixmapOf(SymbolIcons::icon(symbol, ViewStyle::Tint::white))).rgb(),
             QColor(Qt::white).rgb());
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::PlaceholderText, QColor(120, 120, 120));
    QApplication::setPalette(palette);
    // The secondary tint still follows the palette's PlaceholderText when a theme is set.
    QCOMPARE(strongestColor(pixmapOf(SymbolIcons::icon(symbol, ViewStyle::Tint::secondary))).rgb(),
             QColor(120, 120, 120).rgb());
}

void TestViewGroundwork::namedStylesAndTints()
{
    QCOMPARE(ViewStyle::font(ViewStyle::TextStyle::largeTitle).pixelSize(), 26);
    QCOMPARE(ViewStyle::font(ViewStyle::TextStyle::headline).pixelSize(), 13);
    QCOMPARE(ViewStyle::font(ViewStyle::TextStyle::headline).weight(), QFont::Bold);
    QCOMPARE(ViewStyle::font(ViewStyle::TextStyle::caption).pixelSize(), 10);
    // systemFont keeps the application's font family.
    QCOMPARE(ViewStyle::systemFont(11, QFont::Bold).family(), QApplication::font().family());

    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
    palette.setColor(QPalette::PlaceholderText, QColor(4, 5, 6));
    palette.setColor(QPalette::Highlight, QColor(7, 8, 9));
    // Each tint maps to a palette role: primary to WindowText, secondary to PlaceholderText,
    // accent to Highlight.
    QCOMPARE(ViewStyle::color(ViewStyle::Tint::primary, palette), QColor(1, 2, 3));
    QCOMPARE(ViewStyle::color(ViewStyle::Tint::secondary, palette), QColor(4, 5, 6));
    QCOMPARE(ViewStyle::color(ViewStyle::Tint::accent, palette), QColor(7, 8, 9));
    const QColor lightRed = ViewStyle::color(ViewStyle::Tint::red, palette);
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    // Red depends on the window colour: a white window and a dark (30, 30, 30) one give different
    // reds.
    QVERIFY(ViewStyle::color(ViewStyle::Tint::red, palette) != lightRed);
    // Opacity multiplies the existing alpha: 128 × 0.5 = 64.
    QCOMPARE(ViewStyle::withOpacity(QColor(0, 0, 0, 128), 0.5).alpha(), 64);
}

void TestViewGroundwork::refreshTriggerFollowsAndForgets()
{
    int refreshes = 0;
    QObject owner;
    // The trigger is tied to owner and counts refreshes through its callback.
    RefreshTrigger trigger(&owner, [&refreshes] { ++refreshes; });
    const auto project = std::make_shared<Project>(u"Film"_qs, QUuid::createUuid());
    const auto other = std::make_shared<Project>(u"Other"_qs, QUuid::createUuid());

    // Called without a signal, follow reacts to name, description and job changes.
    trigger.follow(project.get());
    project->setName(u"Film cut"_qs);
    project->setDescription(u"About the film"_qs);
    // Setting the same name emits nothing, so the count is 3: name, description and appended job.
    project->setName(u"Film cut"_qs); // unchanged: no news
    project->appendJob(std::make_shared<Job>(u"Job"_qs, QUuid::createUuid()));
    QCOMPARE(refreshes, 3);

    // After clear the first project is no longer followed, and the second follows only
    // nameChanged; of the three changes below only the rename of other counts, giving 4.
    trigger.clear();
    trigger.follow(other.get(), &Primitive::nameChanged);
    project->setName(u"Forgotten"_qs);
    other->setDescription(u"Not followed"_qs);
    other->setName(u"Followed"_qs);
    QCOMPARE(refreshes, 4);
}

void TestViewGroundwork::fileChooserCanBeReplaced()
{
    // Putting back the default implementation on exit keeps the stub from leaking into other
    // tests.
    const auto restore = qScopeGuard([] { FileChooser::setImplementation({}); });
    QList<FileChooser::Request> asked;
    // The stub answers at once: no path for a folder request, a fixed path for anything else.
    FileChooser::setImplementation([&asked](QWidget *, const FileChooser::Request &request, FileChooser::Answer answer) {
        asked.append(request);
        answer(request.kind == FileChooser::Kind::openFolder ? std::nullopt : std::optional(u"/clips/a.mp4"_qs));
    });

    QList<std::optional<QString>> answers;
    // The request fields are, in order: kind, title, start folder and MIME filters, as the asked
    // checks read them back.
    FileChooser::choose(nullptr, {FileChooser::Kind::openFile, u"Import"_qs, u"/clips"_qs, {u"video/mp4"_qs}},
                        [&answers](const std::optional<QString> &path) { answers.append(path); });
    FileChooser::choose(nullptr, {FileChooser::Kind::openFolder, u"Folder"_qs, {}, {}},
                        [&answers](const std::optional<QString> &path) { answers.append(path); });

    // Answers arrive in the order the requests were made.
    QCOMPARE(answers, (QList<std::optional<QString>>{u"/clips/a.mp4"_qs, std::nullopt}));
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].title, u"Import"_qs);
    QCOMPARE(asked[0].startFolder, u"/clips"_qs);
    QCOMPARE(asked[0].mimeTypeFilters, QStringList{u"video/mp4"_qs});
}

void TestViewGroundwork::playBadgeCutsItsTriangleOut()
{
    const QRectF circle(QPointF(0, 0), QSizeF(100, 100));
    // The image covers the circle plus its shadow margins; the width check below shows the margins
    // add 20 across.
    const QRectF area = circle.marginsAdded(PlayBadge::shadowMargins());
    QImage image(area.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Translating by the margins lets the circle be painted in its own coordinates while the
    // shadow still lands inside the image.
    painter.translate(-area.topLeft());
    PlayBadge::paint(painter, circle);
    painter.end();
    // at turns circle coordinates into image pixels by subtracting the area's top-left.
    const auto at = [&image, &area](qreal x, qreal y) {
        return image.pixelColor(int(x - area.left()), int(y - area.top()));
    };

    // The circle in the badge colour, the triangle cut out of it (moved 3 right of the centre), a faint
    // shadow below, nothing in the corners.
    QCOMPARE(at(15, 50).rgb(), ViewStyle::badgeColor.rgb());
    QCOMPARE(at(15, 50).alpha(), 255);
    // Points 53 and 64 on the centre line fall in the cut-out triangle, which is moved 3 right of
    // the centre at 50.
    QCOMPARE(at(53, 50).alpha(), 0);
    QCOMPARE(at(64, 50).alpha(), 0);
    // x = 32 is still circle, left of the triangle's back edge.
    QCOMPARE(at(32, 50).rgb(), ViewStyle::badgeColor.rgb());
    // (50, 102) lies just below the circle's bottom at 100, where only a faint shadow should be,
    // with alpha between 0 and 40.
    const QColor shadow = at(50, 102);
    QVERIFY2(shadow.alpha() > 0 && shadow.alpha() < 40, qPrintable(QString::number(shadow.alpha())));
    // The image's top-left corner, outside circle and shadow, stays transparent.
    QCOMPARE(at(area.left(), area.top()).alpha(), 0);
    QCOMPARE(area.width(), 120.0);
}

QTEST_MAIN(TestViewGroundwork)
#include "tst_viewgroundwork.moc"
