// The trimmer window as a user works it, over a player the test moves: the loading note, the marks set by
// their buttons from the playhead, the transport controls (the position bar set through the accessibility bus
// too), finishing and closing, the error page, its controls and their texts legible in both appearances, and
// every control named for a screen reader.

#include "ClipsteadShared/Views/Common/ElidedLabel.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Task/TimeCode.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerController.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerView.h"
#include "support/AppStateFixture.h"
#include "support/FakeVideoPlayer.h"
#include "support/Legibility.h"
#include "support/MediaFixtures.h"
#include "support/Screenshots.h"
#include "support/StandardOutput.h"
#include "support/TrimmingFixture.h"
#include "support/WidgetDriver.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The texts of the labels the user sees on the window's current page, sorted.
QStringList shownTexts(const VideoTrimmerView &view)
{
    // Gathers QLabel and ElidedLabel texts in two separate passes; hidden labels and empty texts
    // are skipped.
    QStringList texts;
    // Only the labels on the stacked widget's current page count, so texts on the other pages
    // never appear.
    const QWidget *page = view.pages()->currentWidget();
    for (const QLabel *label : page->findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts.append(label->text());
    }
    for (const ElidedLabel *label : page->findChildren<ElidedLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts.append(label->text());
    }
    // Sorting makes the result independent of child creation order, so tests can compare against a
    // fixed list or use contains.
    texts.sort();
    return texts;
}

// A left click on the position bar at `fraction` of its width.
void clickBar(QSlider *bar, qreal fraction)
{
    // The pointer lands at the rounded fraction of the bar's width, halfway down; on an 800 px
    // bar, 0.25 clicks at x = 200.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(qRound(bar->width() * fraction), bar->height() / 2));
}

// The window with its video read, over `player`, which the window owns.
VideoTrimmerView *openTrimmer(TrimmingFixture &tree, FakeVideoPlayer *&player)
{
    // The test keeps this raw pointer to drive the fake player, while the view takes ownership
    // through the unique_ptr; the pointer is valid only while the view lives.
    player = new FakeVideoPlayer;
    auto *view = new VideoTrimmerView(tree.task->id(), tree.fixture.appState(), tree.fixture.defaults(),
                                      std::unique_ptr<VideoPlayer>(player));
    // Closing deletes the view, which is how the tests that hold a QPointer see it disappear; a
    // test owning the view through a unique_ptr must turn this off.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->resize(900, 760);
    // Output printed while showing is captured, and the wait ends on any display other than
    // Loading, whether the player page or the failure page.
    standardOutputOf([view] {
        view->show();
        QTRY_VERIFY(view->controller().display() != VideoTrimmerController::Display::Loading);
    });
    return view;
}

}

class VideoTrimmerViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void notesWhatABlackVideoMeansWhileLoading();
    void marksTheKeptPartFromThePlayhead();
    void transportControlsMoveThePlayer();
    void showsWhyTheVideoFailedAndCloses();
    void controlsStandOutAndAreNamedInBothAppearances();

private:
    // The temporary folder holds the clip for the whole test case, and m_clip is the clip's path
    // inside it.
    QTemporaryDir m_media;
    QString m_clip;
};

void VideoTrimmerViewTest::initTestCase()
{
    QVERIFY(m_media.isValid());
    m_clip = m_media.filePath(u"take one.mp4"_s);
    // One 160 by 90 clip is made once and shared by every test that opens a readable video.
    QVERIFY(makeClip(m_clip, 160, 90, 2));
}

// Builds the view on the stack instead of through openTrimmer, because openTrimmer waits until
// loading ends and this test must see the Loading state first; the test never drives this player.
void VideoTrimmerViewTest::notesWhatABlackVideoMeansWhileLoading()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip);
    VideoTrimmerView view(tree.task->id(), fixture.appState(), fixture.defaults(),
                          std::make_unique<FakeVideoPlayer>());
    view.resize(900, 760);
    QCOMPARE(view.windowTitle(), u"Interactive Video Trimmer"_s);

    // The video is read in the background; until then the window says so.
    standardOutputOf([&view] { view.show(); });
    // Checked straight after show: the video is still being read in the background, so the display
    // is still Loading.
    QCOMPARE(view.controller().display(), VideoTrimmerController::Display::Loading);
    QCOMPARE(shownTexts(view),
             QStringList({u"Loading video for trimming..."_s, u"Note: If the video screen stays black or only plays audio, it might be an unsupported "
                          "codec (like VP9)."_s,
                          u"Try running the 'Convert to H.264' task first."_s}));
    Screenshots::save(&view, u"VideoTrimmerView"_s, u"loading"_s);
    standardOutputOf([&view] {
        // The window is closed only after the background read reaches the Player display, so the
        // view is not torn down while still loading.
        QTRY_COMPARE(view.controller().display(), VideoTrimmerController::Display::Player);
        view.close();
    });
}

void VideoTrimmerViewTest::marksTheKeptPartFromThePlayhead()
{
    AppStateFixture fixture;
    TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer *player = nullptr;
    QPointer<VideoTrimmerView> view = openTrimmer(tree, player);
    // The duration and positions are in milliseconds: 2000 is two seconds, as the time codes
    // checked below show.
    player->setDuration(2000);
    // Page 1 is the player page; the failure test expects page 2 for the error page.
    QCOMPARE(view->pages()->currentIndex(), 1);
    QVERIFY(shownTexts(*view).contains(u"Main Video Job"_s));
    QVERIFY(shownTexts(*view).contains(u"The long cut"_s));
    QVERIFY(shownTexts(*view).contains(u"00:00:00.000"_s));
    // Before any mark, the start shows zero and the end shows the placeholder.
    QVERIFY(shownTexts(*view).contains(u"--:--:--.---"_s));

    // playTo moves the fake playhead, and each MARK button takes the current position: 500 ms
    // becomes 00:00:00.500.
    player->playTo(500);
    WidgetDriver::click(WidgetDriver::button(view, u"MARK START"_s));
    player->playTo(1750);
    WidgetDriver::click(WidgetDriver::button(view, u"MARK END"_s));

    QVERIFY(shownTexts(*view).contains(u"00:00:00.500"_s));
    QVERIFY(shownTexts(*view).contains(u"00:00:01.750"_s));
    // The readout shows whole seconds, so 1750 of 2000 ms reads 00:01 / 00:02.
    QVERIFY(shownTexts(*view).contains(u"00:01 / 00:02"_s));
    // Marks reach the stored task as soon as they are set, before finishing.
    QCOMPARE(tree.stored(u"cs_start"_s), u"00:00:00.500"_s);
    QCOMPARE(tree.stored(u"cs_end"_s), u"00:00:01.750"_s);
    Screenshots::save(view, u"VideoTrimmerView"_s, u"marked"_s);

    // Clear All empties both marks: the end goes back to the placeholder and is stored as an empty
    // string.
    WidgetDriver::click(WidgetDriver::button(view, u"Clear All"_s));
    QVERIFY(shownTexts(*view).contains(u"--:--:--.---"_s));
    QCOMPARE(tree.stored(u"cs_end"_s), QString());
    player->playTo(1000);
    // Only the end is marked this time, so finishing stores the missing start as 00:00:00.000.
    WidgetDriver::click(WidgetDriver::button(view, u"MARK END"_s));

    const QString printed = standardOutputOf([&view] {
        WidgetDriver::click(WidgetDriver::button(view, u"SAVE & FINISH"_s));
        // The QPointer turns null once the close has deleted the view.
        QTRY_VERIFY(!view);
    });
    QCOMPARE(printed, u"VideoTrimmerView: onDisappear - Stopping playback\n"_s);
    QCOMPARE(tree.storedTask()->status(), JobTaskStatus::Completed);
    QCOMPARE(tree.stored(u"cs_start"_s), u"00:00:00.000"_s);
    QCOMPARE(tree.stored(u"cs_end"_s), u"00:00:01.000"_s);
}

void VideoTrimmerViewTest::transportControlsMoveThePlayer()
{
    AppStateFixture fixture;
    TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer *player = nullptr;
    std::unique_ptr<VideoTrimmerView> view(openTrimmer(tree, player));
    // The unique_ptr owns the view, so closing must not delete it too.
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    // Seeks made while opening are counted as a baseline, so the later checks count only the seeks
    // this test causes.
    const qsizetype seeksOnOpening = player->seeks().size();
    player->setDuration(2000);
    auto *slider = view->findChild<QSlider *>();
    QCOMPARE(slider->maximum(), 2000);

    // findChild returns the first QToolButton found, and this test takes it to be the play/pause
    // button.
    auto *playPause = view->findChild<QToolButton *>();
    QCOMPARE(playPause->toolTip(), u"Play"_s);
    playPause->click();
    QVERIFY(player->isPlaying());
    QCOMPARE(playPause->toolTip(), u"Pause"_s);
    // The bar follows playback, so its value reaches 1200.
    player->playTo(1200);
    QCOMPARE(slider->value(), 1200);
    playPause->click();
    QVERIFY(!player->isPlaying());
    // The bar follows playback without moving the playhead itself.
    QCOMPARE(player->seeks().size(), seeksOnOpening);

    // A value a screen reader sets on the bar moves the playhead, and a mark takes it from there.
    QVERIFY(WidgetDriver::setAccessibleValue(slider, 1500));
    QCOMPARE(player->seeks().size(), seeksOnOpening + 1);
    QCOMPARE(player->position(), 1500);
    WidgetDriver::click(WidgetDriver::button(view.get(), u"MARK START"_s));
    QCOMPARE(tree.stored(u"cs_start"_s), u"00:00:01.500"_s);

    // A click on the bar puts the playhead where it lands: the handle's middle comes under the pointer, so
    // the position is the clicked fraction of the length give or take half a handle.
    const qint64 handleTolerance = 2000 * 20 / slider->width();
    for (const qreal fraction : {0.25, 0.75}) {
        const qsizetype seeksBefore = player->seeks().size();
        clickBar(slider, fraction);
        QCOMPARE(player->seeks().size(), seeksBefore + 1);
        // The expected positions are 500 for 0.25 and 1500 for 0.75.
        QVERIFY2(qAbs(player->position() - qRound64(2000 * fraction)) <= handleTolerance,
                 qPrintable(QString::number(player->position())));
        QCOMPARE(slider->value(), player->position());
    }
    WidgetDriver::click(WidgetDriver::button(view.get(), u"MARK END"_s));
    // The stored end is the position after the 0.75 click, formatted with the same TimeCode
    // routine.
    QCOMPARE(tree.stored(u"cs_end"_s), TimeCode::formatTime(player->position()));
    Screenshots::save(view.get(), u"VideoTrimmerView"_s, u"after a click at 75%"_s);
    // Closing inside standardOutputOf keeps the view's stop-playback line off the test log.
    standardOutputOf([&view] { view->close(); });
}

void VideoTrimmerViewTest::showsWhyTheVideoFailedAndCloses()
{
    AppStateFixture fixture;
    // This path is never created in the temporary folder, so reading fails and the error page
    // shows.
    TrimmingFixture tree(fixture, m_media.filePath(u"gone.mp4"_s));
    FakeVideoPlayer *player = nullptr;
    QPointer<VideoTrimmerView> view = openTrimmer(tree, player);

    QCOMPARE(view->pages()->currentIndex(), 2);
    QVERIFY(shownTexts(*view).contains(u"Failed to load video"_s));
    // The message is a single label: the read error, a newline, then the hint.
    QVERIFY(shownTexts(*view).contains(u"Could not read media file: No such file or directory\n"
                                       "Try converting to H.264 first."_s));
    Screenshots::save(view, u"VideoTrimmerView"_s, u"failed"_s);

    standardOutputOf([&view] {
        WidgetDriver::click(WidgetDriver::button(view, u"Close"_s));
        QTRY_VERIFY(!view);
    });
    // Closing from the failure page stores no marks; the fixture reports the missing key as
    // "<absent>".
    QCOMPARE(tree.stored(u"cs_start"_s), u"<absent>"_s);
}

void VideoTrimmerViewTest::controlsStandOutAndAreNamedInBothAppearances()
{
    AppStateFixture fixture;
    TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer *player = nullptr;
    // The view is never closed here; the unique_ptr destroys it when the test returns.
    const std::unique_ptr<VideoTrimmerView> view(openTrimmer(tree, player));
    player->setDuration(2000);
    player->playTo(500);
    // A start mark is set so the checks run on a window in its marked state.
    WidgetDriver::click(WidgetDriver::button(view.get(), u"MARK START"_s));
    auto *playPause = view->findChild<QToolButton *>();
    // An empty list means every control has a name a screen reader can read.
    QCOMPARE(Legibility::namelessControls(view.get()), QStringList());
    // The interface is queried once and reused, so the name checks show it follows the button's
    // state rather than a fresh query.
    const QAccessibleInterface *playPauseForScreenReaders = QAccessible::queryAccessibleInterface(playPause);
    QVERIFY(playPauseForScreenReaders);

    for (const Appearance::ColorScheme scheme : {Appearance::ColorScheme::light, Appearance::ColorScheme::dark}) {
        // The scope object is made anew on each pass, so each scheme is in force for its own
        // iteration only.
        const Legibility::AppearanceScope appearance(scheme);
        // Waits until the view's palette has caught up with the application's before anything is
        // measured.
        QTRY_COMPARE(view->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        if (scheme == Appearance::ColorScheme::dark)
            Screenshots::save(view.get(), u"VideoTrimmerView"_s, u"dark"_s);
        const QStringList illegible = Legibility::illegibleControls(view.get());
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(u"; "_s)));
        // The transport's button shows nothing but its symbol, Play or Pause, and is named after what a click on
        // it does now.
        for (const bool playing : {false, true}) {
            // The fake player's state is changed directly, not through the button, and the button
            // is then grabbed in that state.
            playing ? player->play() : player->pause();
            const double contrast =
                Legibility::iconContrast(playPause->grab().toImage(), playPause->rect(), playPause->iconSize());
            QVERIFY2(contrast >= Contrast::controlMinimum,
                     qPrintable(u"%1: %2"_s.arg(playPause->toolTip()).arg(contrast)));
            QCOMPARE(playPauseForScreenReaders->text(QAccessible::Name), playing ? u"Pause"_s : u"Play"_s);
        }
        // Each pass ends paused, so the next scheme starts from the same state.
        player->pause();
    }
}

QTEST_MAIN(VideoTrimmerViewTest)
#include "tst_videotrimmerview.moc"
