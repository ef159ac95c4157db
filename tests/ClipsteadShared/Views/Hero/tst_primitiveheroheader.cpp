// The hero header: its thumbnail from a file or from a loopback peer (and the grey placeholder whenever there is
// none), the description with its editor, the rows it leaves out, its two buttons with the loading state, and
// its texts and buttons as a user reads them in both appearances.

#include "ClipsteadShared/Views/Badges/StatBadge.h"
#include "ClipsteadShared/Views/Badges/TagView.h"
#include "ClipsteadShared/Views/Common/ElidedLabel.h"
#include "ClipsteadShared/Views/Hero/PrimitiveHeroHeader.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "support/FakeHttpPeer.h"
#include "support/Legibility.h"
#include "support/Screenshots.h"
#include "support/WidgetDriver.h"

#include <QAccessible>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray pngPicture(const QColor &color)
{
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The colour in the middle of the thumbnail as drawn.
QColor thumbnailCentre(PrimitiveHeroHeader &header)
{
    auto *thumbnail = header.findChildren<QLabel *>().value(0);
    return thumbnail->pixmap().toImage().pixelColor(thumbnail->pixmap().rect().center());
}

// A header with both buttons counting their clicks.
struct Header
{
    PrimitiveHeroHeader header;
    int imports = 0;
    int runs = 0;

    Header()
    {
        header.setAction(HeroAction{u"Import"_s, u"plus.circle"_s, [this] { ++imports; }}, ViewStyle::Tint::accent);
        header.setSecondaryAction(HeroAction{u"Run Job"_s, u"play.fill"_s, [this] { ++runs; }});
        header.resize(900, 116);
    }
};

}

class TestPrimitiveHeroHeader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setStyle(u"Fusion"_s);
        QVERIFY(m_files.isValid());
        QFile picture(m_files.filePath(u"picture.png"_s));
        QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write(pngPicture(Qt::red)) > 0);
        QFile notes(m_files.filePath(u"notes.png"_s));
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a picture") > 0);
    }

    void thumbnailOrPlaceholder_data();
    void thumbnailOrPlaceholder();
    void remoteThumbnailIsLoadedOnceAndOnlyForItsAddress();
    void descriptionEditor();
    void rowsAndButtons();
    void loadingAction();
    void textsReadAndButtonsAreNamedInBothAppearances();

private:
    QTemporaryDir m_files;
};

void TestPrimitiveHeroHeader::thumbnailOrPlaceholder_data()
{
    QTest::addColumn<QString>("address"); // "-": none; "<files>" and "<peer>" stand for the two places
    QTest::addColumn<bool>("shown");

    QTest::newRow("no address") << "-" << false;
    QTest::newRow("a picture file") << "file://<files>/picture.png" << true;
    QTest::newRow("a missing file") << "file://<files>/gone.png" << false;
    QTest::newRow("a file that is no picture") << "file://<files>/notes.png" << false;
    QTest::newRow("a remote picture") << "<peer>/picture.png" << true;
    QTest::newRow("a remote failure") << "<peer>/missing.png" << false;
    QTest::newRow("a remote page that is no picture") << "<peer>/page.png" << false;
}

void TestPrimitiveHeroHeader::thumbnailOrPlaceholder()
{
    QFETCH(QString, address);
    QFETCH(bool, shown);

    FakeHttpPeer peer;
    peer.setHandler([](const FakeHttpPeer::Request &request) {
        if (request.path() == u"/picture.png")
            return FakeHttpPeer::Response{200, {{"Content-Type", "image/png"}}, pngPicture(Qt::red)};
        if (request.path() == u"/page.png")
            return FakeHttpPeer::Response::text(200, "<html>no picture</html>");
        return FakeHttpPeer::Response::text(404, "not here");
    });
    address.replace(u"<files>"_s, m_files.path()).replace(u"<peer>"_s, peer.baseUrl().toString());

    Header scene;
    QSignalSpy answered(&scene.header, &PrimitiveHeroHeader::remoteThumbnailAnswered);
    const QColor placeholder = thumbnailCentre(scene.header);
    scene.header.setThumbnailURL(address == u"-" ? std::nullopt : std::optional<QUrl>(QUrl(address)));
    if (address.startsWith(u"http")) {
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(peer.requests().size(), 1);
    }
    QCOMPARE(scene.header.showsThumbnail(), shown);
    if (shown)
        QCOMPARE(thumbnailCentre(scene.header), QColor(Qt::red));
    else
        QCOMPARE(thumbnailCentre(scene.header), placeholder);
}

void TestPrimitiveHeroHeader::remoteThumbnailIsLoadedOnceAndOnlyForItsAddress()
{
    FakeHttpPeer peer;
    peer.setHandler([](const FakeHttpPeer::Request &request) {
        FakeHttpPeer::Response slow{200, {{"Content-Type", "image/png"}}, pngPicture(Qt::blue)};
        if (request.path() == u"/slow.png")
            slow.delay = std::chrono::milliseconds(300);
        return slow;
    });
    Header scene;
    QSignalSpy answered(&scene.header, &PrimitiveHeroHeader::remoteThumbnailAnswered);
    const QUrl remote = peer.url(u"/quick.png"_s);

    // Shown again and again while it loads (every change of the item shows it again), it is asked for once.
    scene.header.setThumbnailURL(remote);
    scene.header.setThumbnailURL(remote);
    QTRY_VERIFY(scene.header.showsThumbnail());
    scene.header.setThumbnailURL(remote);
    QVERIFY(scene.header.showsThumbnail());
    QCOMPARE(peer.requests().size(), 1);

    // A picture that arrives after the header moved on to another one is not shown.
    const QUrl slow = peer.url(u"/slow.png"_s);
    scene.header.setThumbnailURL(slow);
    QVERIFY(!scene.header.showsThumbnail());
    scene.header.setThumbnailURL(QUrl::fromLocalFile(m_files.filePath(u"picture.png"_s)));
    QTRY_COMPARE(answered.size(), 2);
    QCOMPARE(answered.last().first().toUrl(), slow);
    QCOMPARE(thumbnailCentre(scene.header), QColor(Qt::red));
    QCOMPARE(peer.requests().size(), 2);
}

void TestPrimitiveHeroHeader::descriptionEditor()
{
    Header scene;
    QSignalSpy edits(&scene.header, &PrimitiveHeroHeader::descriptionEdited);
    QSignalSpy commits(&scene.header, &PrimitiveHeroHeader::descriptionCommitted);
    scene.header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.header));
    auto *label = scene.header.findChild<ElidedLabel *>();
    auto *editor = scene.header.findChild<QLineEdit *>();
    QVERIFY(label && editor);
    QCOMPARE(label->text(), u"No description"_s);
    Screenshots::save(&scene.header, u"hero header"_s, u"empty"_s);

    // A click on the text opens an empty field.
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(scene.header.isEditingDescription());
    QVERIFY(editor->isVisible() && !label->isVisible());
    QCOMPARE(editor->text(), QString());
    QCOMPARE(editor->placeholderText(), u"Description"_s);

    // Every keystroke is reported; the owner hands the text back, which leaves what is typed alone.
    editor->setFocus();
    QTest::keyClicks(editor, u"Surf"_s);
    QCOMPARE(edits.size(), 4);
    QCOMPARE(edits.last().first().toString(), u"Surf"_s);
    QCOMPARE(commits.size(), 0);
    editor->setCursorPosition(2);
    scene.header.setDescription(u"Surf"_s);
    QCOMPARE(editor->cursorPosition(), 2);
    QCOMPARE(edits.size(), 4);
    Screenshots::save(&scene.header, u"hero header"_s, u"editing"_s);

    // Losing the focus keeps the editor open; Return closes it.
    editor->clearFocus();
    QVERIFY(scene.header.isEditingDescription());
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(!scene.header.isEditingDescription());
    QVERIFY(label->isVisible() && !editor->isVisible());
    QCOMPARE(label->text(), u"Surf"_s);
    QCOMPARE(commits.size(), 1);

    // The pencil opens it too, with the text shown.
    scene.header.findChild<QToolButton *>()->click();
    QVERIFY(scene.header.isEditingDescription());
    QCOMPARE(editor->text(), u"Surf"_s);

    // A text a screen reader sets whole, which no Return follows, is reported and committed at once; the
    // editor stays open. A text the owner hands in is neither.
    QVERIFY(WidgetDriver::setAccessibleText(editor, u"Surf at dawn"_s));
    QCOMPARE(scene.header.description(), u"Surf at dawn"_s);
    QCOMPARE(edits.size(), 5);
    QCOMPARE(edits.last().first().toString(), u"Surf at dawn"_s);
    QCOMPARE(commits.size(), 2);
    QVERIFY(scene.header.isEditingDescription());
    scene.header.setDescription(u"Sunrise"_s);
    QCOMPARE(editor->text(), u"Sunrise"_s);
    QCOMPARE(edits.size(), 5);
    QCOMPARE(commits.size(), 2);

    // A long description is cut to two lines.
    QTest::keyClick(editor, Qt::Key_Return);
    scene.header.setDescription(QString(u"A walk along the beach at dawn. "_s).repeated(20));
    QTRY_COMPARE(label->visibleLines(label->width()).size(), 2);
    QVERIFY(label->visibleLines(label->width()).last().endsWith(u'…'));
}

void TestPrimitiveHeroHeader::rowsAndButtons()
{
    PrimitiveHeroHeader header;
    header.resize(900, 116);
    header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&header));

    // No tags, no figures, no buttons: nothing of them shows, and a header with nothing stays low.
    QVERIFY(header.findChildren<TagView *>().isEmpty());
    QVERIFY(header.findChildren<StatBadge *>().isEmpty());
    QVERIFY(!WidgetDriver::button(&header, u"Import"_s));
    const int bareHeight = header.sizeHint().height();

    QStringList tags;
    for (int number = 1; number <= 20; ++number)
        tags << u"tag %1"_s.arg(number);
    header.setTags(tags);
    header.setStats(
        {HeroStat{u"Tasks"_s, u"3"_s, ViewStyle::Tint::red}, HeroStat{u"Clips"_s, u"7"_s, ViewStyle::Tint::blue}});
    QTRY_VERIFY(header.sizeHint().height() > bareHeight);
    const QList<TagView *> shownTags = header.findChildren<TagView *>();
    QCOMPARE(shownTags.size(), 20);
    // Twenty tags stay on one line.
    for (const TagView *tag : shownTags)
        QCOMPARE(tag->y(), shownTags.first()->y());
    QVERIFY(shownTags.first()->isVisible());
    QStringList stats;
    for (const StatBadge *badge : header.findChildren<StatBadge *>())
        stats << badge->value() + u' ' + badge->label();
    QCOMPARE(stats, (QStringList{u"3 Tasks"_s, u"7 Clips"_s}));

    header.setTags({});
    header.setStats({});
    QVERIFY(header.findChildren<TagView *>().isEmpty());
    QVERIFY(header.findChildren<StatBadge *>().isEmpty());
    QTRY_COMPARE(header.sizeHint().height(), bareHeight);

    // A button shows only with both its label and its action.
    int clicks = 0;
    header.setAction(HeroAction{u"Import"_s, u"plus.circle"_s, {}}, ViewStyle::Tint::accent);
    header.setSecondaryAction(HeroAction{std::nullopt, u"play.fill"_s, [&clicks] { ++clicks; }});
    QVERIFY(!WidgetDriver::button(&header, u"Import"_s));
    for (QPushButton *button : header.findChildren<QPushButton *>())
        QVERIFY(!button->isVisible());
    header.setSecondaryAction(HeroAction{u"Run Job"_s, QString(), [&clicks] { ++clicks; }});
    QAbstractButton *run = WidgetDriver::button(&header, u"Run Job"_s);
    QVERIFY(run);
    QVERIFY(run->icon().isNull());
    WidgetDriver::click(run);
    QCOMPARE(clicks, 1);
}

void TestPrimitiveHeroHeader::loadingAction()
{
    Header scene;
    scene.header.setDescription(u"Three days by the sea"_s);
    scene.header.setStats({HeroStat{u"Tasks"_s, u"3"_s, ViewStyle::Tint::red}});
    scene.header.setTags({u"holiday"_s, u"beach"_s});
    scene.header.setThumbnailURL(QUrl::fromLocalFile(m_files.filePath(u"picture.png"_s)));
    scene.header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.header));
    Screenshots::save(&scene.header, u"hero header"_s, u"with picture tags and stats"_s);
    QAbstractButton *import = WidgetDriver::button(&scene.header, u"Import"_s);
    QVERIFY(import);
    const QString style = import->styleSheet();

    scene.header.setActionLoading(true);
    QAbstractButton *loading = WidgetDriver::button(&scene.header, u"Loading..."_s);
    QCOMPARE(loading, import);
    QVERIFY(!loading->isEnabled());
    QVERIFY(!loading->icon().isNull());
    // It keeps its colour.
    QCOMPARE(loading->styleSheet(), style);
    QTest::mouseClick(loading, Qt::LeftButton);
    QCOMPARE(scene.imports, 0);
    // The secondary button works on.
    WidgetDriver::click(WidgetDriver::button(&scene.header, u"Run Job"_s));
    QCOMPARE(scene.runs, 1);
    Screenshots::save(&scene.header, u"hero header"_s, u"loading"_s);

    scene.header.setActionLoading(false);
    QCOMPARE(import->text(), u"Import"_s);
    WidgetDriver::click(import);
    QCOMPARE(scene.imports, 1);
}

void TestPrimitiveHeroHeader::textsReadAndButtonsAreNamedInBothAppearances()
{
    Header scene;
    // The job view's count of tasks, in red.
    scene.header.setStats(
        {HeroStat{u"Tasks"_s, u"3"_s, ViewStyle::Tint::red}, HeroStat{u"Clips"_s, u"7"_s, ViewStyle::Tint::blue}});
    scene.header.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scene.header));
    auto *label = scene.header.findChild<ElidedLabel *>();
    QVERIFY(label);
    const auto descriptionContrast = [&] {
        return Legibility::textContrast(scene.header.grab().toImage(), label->geometry());
    };
    // The pencil is all there is of its button.
    QCOMPARE(Legibility::namelessControls(&scene.header), QStringList());
    QCOMPARE(QAccessible::queryAccessibleInterface(scene.header.findChild<QToolButton *>())->text(QAccessible::Name),
             u"Edit Description"_s);

    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        const Legibility::AppearanceScope appearance(scheme);
        QTRY_COMPARE(scene.header.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        const QString name = scheme == Appearance::ColorScheme::dark ? u"dark"_s : u"light"_s;
        // "No description" is fainter than a description, never too faint to read.
        scene.header.setDescription({});
        Screenshots::save(&scene.header, u"hero header"_s, u"empty, "_s + name);
        const double placeholder = descriptionContrast();
        scene.header.setDescription(u"Surf"_s);
        const double description = descriptionContrast();
        QVERIFY2(placeholder >= Contrast::quietTextMinimum && placeholder < description,
                 qPrintable(u"%1: %2, against %3"_s.arg(name).arg(placeholder).arg(description)));
        // Each figure's value, then its label, on the figure's tinted ground.
        const QImage shown = scene.header.grab().toImage();
        for (const StatBadge *badge : scene.header.findChildren<StatBadge *>()) {
            const QRect area(badge->mapTo(&scene.header, QPoint(0, 0)), badge->size());
            // Between the value, past the badge's padding, and the label.
            const int valueEnd = 10 + qCeil(QFontMetricsF(ViewStyle::systemFont(14, QFont::Bold))
                                                .horizontalAdvance(badge->value())) + 3;
            const std::pair<QString, QRect> texts[] = {
                {badge->value(), area.adjusted(0, 0, valueEnd - area.width(), 0)},
                {badge->label(), area.adjusted(valueEnd, 0, 0, 0)}};
            for (const auto &[text, part] : texts) {
                const double contrast = Legibility::textContrast(shown, part);
                QVERIFY2(contrast >= Contrast::textMinimum, qPrintable(u"%1 %2: %3"_s.arg(name, text).arg(contrast)));
            }
        }
        // Import's text on its tint, Run Job's on its ground, and the pencil.
        const QStringList illegible = Legibility::illegibleControls(&scene.header);
        QVERIFY2(illegible.isEmpty(), qPrintable(name + u": "_s + illegible.join(u"; "_s)));
    }
}

QTEST_MAIN(TestPrimitiveHeroHeader)
#include "tst_primitiveheroheader.moc"
