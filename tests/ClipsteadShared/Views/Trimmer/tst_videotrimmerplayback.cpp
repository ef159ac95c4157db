// The trimmer on the desktop's real media player, on a real X server (CTest runs it under xvfb-run): a
// generated thirty-second clip is played, both marks are set from where playback stopped, and the task keeps
// them; a position set on the bar through the accessibility bus moves playback for a mark; once the player has
// read the clip to its end, the picture still follows every move of the playhead and playback goes on from a
// move; a click at the very end of the bar shows the last picture, and Play then plays from the beginning; the
// full-screen picture goes back into the window on Escape and on a double click; a video whose reads stop
// answering while it plays is said to be not answering, and the window still closes.

#include "ClipsteadCore/Foundation/FileReadGate.h"
#include "ClipsteadShared/Views/Task/TimeCode.h"
#include "ClipsteadShared/Views/Trimmer/QtVideoPlayer.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerController.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerView.h"
#include "support/AppStateFixture.h"
#include "support/HeldFileRead.h"
#include "support/Legibility.h"
#include "support/MediaFixtures.h"
#include "support/Screenshots.h"
#include "support/StandardOutput.h"
#include "support/ToolRun.h"
#include "support/TrimmingFixture.h"
#include "support/WidgetDriver.h"

#include <QApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Each second of the clip the test plays shows one of these, in this order.
const QList<QColor> secondColours = {Qt::red, Qt::green, Qt::blue, Qt::white, Qt::yellow, Qt::magenta};

// An H.264 clip whose picture is one flat colour per second, so a frame tells where it was taken, with a tone
// of `soundSeconds`.
bool makeColourClip(const QString &path, double soundSeconds)
{
    QString sources;
    for (qsizetype second = 0; second < secondColours.size(); ++second)
        sources += u"color=c=%1:size=160x90:rate=10:duration=1[s%2];"_s.arg(secondColours[second].name()).arg(second);
    for (qsizetype second = 0; second < secondColours.size(); ++second)
        sources += u"[s%1]"_s.arg(second);
    sources += u"concat=n=%1[out0]"_s.arg(secondColours.size());
    const ToolRunResult made = runTool(u"ffmpeg"_s,
        {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, sources,
         u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=%1"_s.arg(soundSeconds),
         u"-pix_fmt"_s, u"yuv420p"_s, u"-c:v"_s, u"libx264"_s, u"file:"_s + path});
    return made.exitCode == 0;
}

// A clip of twenty seconds stored without loss, so that a player reads more of it every moment it plays.
bool makeHeavyClip(const QString &path)
{
    const ToolRunResult made = runTool(u"ffmpeg"_s,
        {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"testsrc2=size=640x360:rate=25:duration=20"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:v"_s, u"libx264"_s,
         u"-preset"_s, u"ultrafast"_s, u"-qp"_s, u"0"_s, u"file:"_s + path});
    return made.exitCode == 0;
}

// The second of the clip whose colour is nearest to `colour`.
qsizetype secondShowing(const QColor &colour)
{
    const auto distance = [&colour](const QColor &other) {
        const int red = colour.red() - other.red(), green = colour.green() - other.green(),
                  blue = colour.blue() - other.blue();
        return red * red + green * green + blue * blue;
    };
    return std::ranges::min_element(secondColours, {}, distance) - secondColours.begin();
}

// The transport's button whose help text is `toolTip`: "Play" (while it offers to play) or "Full Screen".
QToolButton *transportButton(const QWidget &view, const QString &toolTip)
{
    for (QToolButton *button : view.findChildren<QToolButton *>()) {
        if (button->toolTip() == toolTip)
            return button;
    }
    return nullptr;
}

// Whether a label of the window shows `text`.
bool showsLabel(const QWidget &view, const QString &text)
{
    const QList<QLabel *> labels = view.findChildren<QLabel *>();
    return std::ranges::any_of(labels,
                               [&text](const QLabel *label) { return label->isVisible() && label->text() == text; });
}

// A left click on the position bar at `fraction` of its width.
void clickBar(QSlider *bar, qreal fraction)
{
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(qRound((bar->width() - 1) * fraction), bar->height() / 2));
}

// The trimmer on the real player over a clip of `secondColours`, showing its first second; what its video
// widget received and where the player said it was.
struct ColourClipTrimmer
{
    ~ColourClipTrimmer()
    {
        if (view)
            standardOutputOf([this] { view->close(); });
    }

    // False when the window could not be brought that far.
    bool open(double soundSeconds)
    {
        const QString clip = folder.filePath(u"colours.mp4"_s);
        if (!folder.isValid() || !makeColourClip(clip, soundSeconds))
            return false;
        tree.emplace(fixture, clip);
        view = std::make_unique<VideoTrimmerView>(tree->task->id(), fixture.appState(), fixture.defaults());
        view->resize(900, 760);
        bool read = false;
        standardOutputOf([this, &read] {
            view->show();
            read = QTest::qWaitFor(
                [this] { return view->controller().display() == VideoTrimmerController::Display::Player; }, 20'000);
        });
        auto *video = view->findChild<QVideoWidget *>();
        if (!read || !video)
            return false;
        QObject::connect(video->videoSink(), &QVideoSink::videoFrameChanged, view.get(),
                         [this](const QVideoFrame &frame) {
                             const QImage picture = frame.toImage();
                             if (picture.isNull())
                                 ++blanks;
                             else
                                 shown = picture.pixelColor(picture.rect().center());
                         });
        QObject::connect(&player(), &VideoPlayer::positionChanged, view.get(),
                         [this](qint64 position) { positions << position; });
        const qint64 fileLength = qRound64(std::max<double>(soundSeconds * 1000, length()));
        return QTest::qWaitFor(
            [this, fileLength] { return qAbs(player().duration() - fileLength) < 200 && showsSecond(0); }, 20'000);
    }

    VideoPlayer &player() const { return view->player(); }
    QSlider *bar() const { return view->findChild<QSlider *>(); }
    // The length of the pictures.
    qint64 length() const { return secondColours.size() * 1000; }
    bool showsSecond(qsizetype second) const { return shown.isValid() && secondShowing(shown) == second; }

    QTemporaryDir folder;
    AppStateFixture fixture;
    std::optional<TrimmingFixture> tree;
    std::unique_ptr<VideoTrimmerView> view;
    QColor shown;
    // How often the window was told to show no picture.
    int blanks = 0;
    // Every position the player reported.
    QList<qint64> positions;
};

}

class VideoTrimmerPlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void marksAPlayedClip();
    void showsTheFrameOfEverySeekAfterTheEnd_data();
    void showsTheFrameOfEverySeekAfterTheEnd();
    void keepsPlayingAfterAMoveNearTheEnd();
    void playsFromTheStartAfterAClickAtTheEnd_data();
    void playsFromTheStartAfterAClickAtTheEnd();
    void fullScreenIsLeftAsAUserTriesIt_data();
    void fullScreenIsLeftAsAUserTriesIt();
    void saysAVideoThatStopsAnsweringWhilePlaying();

private:
    // Shows the window and waits until it has read its video; false when it never did. What it printed
    // meanwhile goes to `printed` when one is given.
    static bool showUntilRead(VideoTrimmerView &view, QString *printed = nullptr);
    // Plays until the playhead passed `milliseconds`, then pauses; the position it stopped at, or none when
    // playback did not get there.
    static std::optional<qint64> playPast(VideoPlayer &player, qint64 milliseconds);
};

bool VideoTrimmerPlaybackTest::showUntilRead(VideoTrimmerView &view, QString *printed)
{
    bool read = false;
    const QString output = standardOutputOf([&view, &read] {
        view.show();
        read = QTest::qWaitFor(
            [&view] { return view.controller().display() != VideoTrimmerController::Display::Loading; }, 20'000);
    });
    if (printed)
        *printed = output;
    return read;
}

std::optional<qint64> VideoTrimmerPlaybackTest::playPast(VideoPlayer &player, qint64 milliseconds)
{
    player.play();
    if (!QTest::qWaitFor([&player, milliseconds] { return player.position() > milliseconds; }, 20'000))
        return std::nullopt;
    player.pause();
    if (!QTest::qWaitFor([&player] { return !player.isPlaying(); }))
        return std::nullopt;
    return player.position();
}

void VideoTrimmerPlaybackTest::marksAPlayedClip()
{
    QTemporaryDir media;
    QVERIFY(media.isValid());
    // Longer than what is played, so that a loaded machine that pauses late still pauses inside the clip.
    const QString clip = media.filePath(u"thirty seconds.mp4"_s);
    QVERIFY(makeClip(clip, 320, 180, 30));
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, clip);
    VideoTrimmerView view(tree.task->id(), fixture.appState(), fixture.defaults());
    view.resize(900, 760);

    QString printed;
    QVERIFY(showUntilRead(view, &printed));
    QCOMPARE(view.controller().errorMessage(), std::nullopt);
    QVERIFY2(printed.contains(u"VideoTrimmerView: Video size: 320x180"_s), qPrintable(printed));
    // Full Screen shows with the desktop's video widget alone.
    QCOMPARE(Legibility::namelessControls(&view), QStringList());
    VideoPlayer &player = view.player();
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.duration() - 30000) < 200, 20'000);

    const std::optional<qint64> start = playPast(player, 1000);
    QVERIFY(start);
    WidgetDriver::click(WidgetDriver::button(&view, u"MARK START"_s));
    const std::optional<qint64> end = playPast(player, 3000);
    QVERIFY(end);
    WidgetDriver::click(WidgetDriver::button(&view, u"MARK END"_s));
    Screenshots::save(&view, u"VideoTrimmerView"_s, u"real player"_s);

    QCOMPARE(view.controller().errorMessage(), std::nullopt);
    QVERIFY2(*start < *end && *end < 30000, qPrintable(u"marked %1 and %2 ms"_s.arg(*start).arg(*end)));
    QCOMPARE(tree.stored(u"cs_start"_s), TimeCode::formatTime(*start));
    QCOMPARE(tree.stored(u"cs_end"_s), TimeCode::formatTime(*end));
    QCOMPARE(tree.stored(u"cs_shadow_file"_s), clip);

    // Opened again, the window starts at the stored start.
    standardOutputOf([&view] { view.close(); });
    VideoTrimmerView again(tree.task->id(), fixture.appState(), fixture.defaults());
    QVERIFY(showUntilRead(again));
    QTRY_COMPARE_WITH_TIMEOUT(again.player().position(), TimeCode::parseTime(TimeCode::formatTime(*start)), 20'000);
    QCOMPARE(again.controller().endTime(), TimeCode::formatTime(*end));

    // A value a screen reader sets on the position bar moves playback there, and a mark takes it.
    QVERIFY(WidgetDriver::setAccessibleValue(again.findChild<QSlider *>(), 4000));
    QTRY_COMPARE_WITH_TIMEOUT(again.player().position(), 4000, 20'000);
    WidgetDriver::click(WidgetDriver::button(&again, u"MARK END"_s));
    QCOMPARE(tree.stored(u"cs_end"_s), u"00:00:04.000"_s);
    standardOutputOf([&again] { again.close(); });
}

void VideoTrimmerPlaybackTest::fullScreenIsLeftAsAUserTriesIt_data()
{
    QTest::addColumn<bool>("clicksFirst");
    QTest::addColumn<bool>("doubleClicks"); // else presses Escape
    QTest::newRow("Escape") << false << false;
    QTest::newRow("a click, then Escape") << true << false;
    QTest::newRow("a double click") << false << true;
}

void VideoTrimmerPlaybackTest::fullScreenIsLeftAsAUserTriesIt()
{
    QFETCH(bool, clicksFirst);
    QFETCH(bool, doubleClicks);
    ColourClipTrimmer trimmer;
    QVERIFY(trimmer.open(secondColours.size()));
    const VideoTrimmerView &view = *trimmer.view;
    auto *video = view.findChild<QVideoWidget *>();
    QToolButton *fullScreen = transportButton(view, u"Full Screen"_s);
    QVERIFY(video && fullScreen);

    WidgetDriver::click(fullScreen);
    QTRY_VERIFY(video->isFullScreen());
    QVERIFY(video->isWindow());
    // The keyboard's keys go to the picture that covers the screen.
    QTRY_COMPARE(QGuiApplication::focusWindow(), video->windowHandle());
    if (clicksFirst)
        QTest::mouseClick(video, Qt::LeftButton);
    if (doubleClicks)
        QTest::mouseDClick(video, Qt::LeftButton);
    else
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);

    QTRY_VERIFY(!video->isFullScreen());
    QCOMPARE(video->window(), &view);
    QVERIFY(video->isVisible());
}

void VideoTrimmerPlaybackTest::showsTheFrameOfEverySeekAfterTheEnd_data()
{
    QTest::addColumn<bool>("playsToTheEnd");
    QTest::addColumn<qreal>("fraction"); // of the bar, where the end is reached from
    QTest::newRow("played to the end") << true << 0.9;
    QTest::newRow("a click at the end of the bar") << false << 1.0;
    // The player has read the rest of the file to show that picture.
    QTest::newRow("a click just before the end") << false << 0.97;
}

void VideoTrimmerPlaybackTest::showsTheFrameOfEverySeekAfterTheEnd()
{
    QFETCH(bool, playsToTheEnd);
    QFETCH(qreal, fraction);
    ColourClipTrimmer trimmer;
    QVERIFY(trimmer.open(secondColours.size()));
    VideoPlayer &player = trimmer.player();
    QSlider *bar = trimmer.bar();
    QToolButton *playPause = transportButton(*trimmer.view, u"Play"_s);
    auto *media = player.findChild<QMediaPlayer *>();
    QVERIFY(playPause && media);

    const qsizetype last = secondColours.size() - 1;
    clickBar(bar, fraction);
    QTRY_VERIFY_WITH_TIMEOUT(trimmer.showsSecond(last), 20'000);
    if (playsToTheEnd) {
        // What is left plays in half a second, so the end is waited for rather than the playing.
        WidgetDriver::click(playPause);
        QTRY_COMPARE_WITH_TIMEOUT(media->mediaStatus(), QMediaPlayer::EndOfMedia, 20'000);
    }
    QVERIFY(!player.isPlaying());

    // Each click moves the playhead and the picture with it, the first one too, and the picture never goes
    // black on the way.
    const qint64 length = trimmer.length();
    const qint64 handleTolerance = length * 20 / bar->width();
    for (const auto &[fraction, second] : {std::pair(0.25, 1), std::pair(0.75, 4)}) {
        clickBar(bar, fraction);
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(player.position() - qRound64(length * fraction)) <= handleTolerance,
                                  qPrintable(QString::number(player.position())), 20'000);
        QTRY_VERIFY2_WITH_TIMEOUT(trimmer.showsSecond(second), qPrintable(trimmer.shown.name()), 20'000);
    }
    QCOMPARE(trimmer.blanks, 0);

    // Play goes on from the playhead, not from the beginning.
    trimmer.positions.clear();
    WidgetDriver::click(playPause);
    QTRY_VERIFY_WITH_TIMEOUT(trimmer.showsSecond(last), 20'000);
    QVERIFY(!trimmer.positions.isEmpty());
    const qint64 earliest = std::ranges::min(trimmer.positions);
    QVERIFY2(earliest > length / 2, qPrintable(QString::number(earliest)));
}

void VideoTrimmerPlaybackTest::keepsPlayingAfterAMoveNearTheEnd()
{
    ColourClipTrimmer trimmer;
    QVERIFY(trimmer.open(secondColours.size()));
    VideoPlayer &player = trimmer.player();
    QToolButton *playPause = transportButton(*trimmer.view, u"Play"_s);
    QVERIFY(playPause);

    // Playing the last second, the player has read the file to its end.
    clickBar(trimmer.bar(), 0.8);
    WidgetDriver::click(playPause);
    QTRY_VERIFY_WITH_TIMEOUT(trimmer.showsSecond(secondColours.size() - 1), 20'000);
    QVERIFY(player.isPlaying());

    trimmer.positions.clear();
    clickBar(trimmer.bar(), 0.25);
    QTRY_VERIFY2_WITH_TIMEOUT(trimmer.showsSecond(1), qPrintable(trimmer.shown.name()), 20'000);
    QTRY_VERIFY2_WITH_TIMEOUT(trimmer.showsSecond(2), qPrintable(trimmer.shown.name()), 20'000);
    QVERIFY(player.isPlaying());
    QVERIFY(!trimmer.positions.isEmpty());
    const qint64 earliest = std::ranges::min(trimmer.positions);
    QVERIFY2(earliest < 2000, qPrintable(QString::number(earliest)));
    QCOMPARE(trimmer.blanks, 0);
}

void VideoTrimmerPlaybackTest::playsFromTheStartAfterAClickAtTheEnd_data()
{
    QTest::addColumn<bool>("waitsForThePicture");
    QTest::addColumn<double>("soundSeconds");

    const double pictureSeconds = secondColours.size();
    QTest::newRow("Play at once") << false << pictureSeconds;
    QTest::newRow("Play once the last picture shows") << true << pictureSeconds;
    // The end of the file is then past the last picture, and the player finds none at a move there.
    QTest::newRow("sound outlasting the pictures") << true << pictureSeconds + 0.5;
}

void VideoTrimmerPlaybackTest::playsFromTheStartAfterAClickAtTheEnd()
{
    QFETCH(bool, waitsForThePicture);
    QFETCH(double, soundSeconds);
    ColourClipTrimmer trimmer;
    QVERIFY(trimmer.open(soundSeconds));
    VideoPlayer &player = trimmer.player();
    QToolButton *playPause = transportButton(*trimmer.view, u"Play"_s);
    QVERIFY(playPause);

    // The very end of the bar: the clock shows the end, and the picture the last second.
    clickBar(trimmer.bar(), 1);
    QCOMPARE(player.position(), player.duration());
    QVERIFY(!player.isPlaying());
    QVERIFY(showsLabel(*trimmer.view, u"00:06 / 00:06"_s));
    if (waitsForThePicture) {
        QTRY_VERIFY2_WITH_TIMEOUT(trimmer.showsSecond(secondColours.size() - 1), qPrintable(trimmer.shown.name()),
                                  20'000);
        QCOMPARE(player.position(), player.duration());
        Screenshots::save(trimmer.view.get(), u"VideoTrimmerView"_s, u"at the end of the bar"_s);
    }

    // Play starts again from the beginning and goes on playing, as after the end of playback.
    trimmer.positions.clear();
    WidgetDriver::click(playPause);
    QTRY_VERIFY_WITH_TIMEOUT(trimmer.showsSecond(1), 20'000);
    QVERIFY(player.isPlaying());
    QCOMPARE(playPause->toolTip(), u"Pause"_s);
    QVERIFY(!trimmer.positions.isEmpty());
    const qint64 earliest = std::ranges::min(trimmer.positions);
    QVERIFY2(earliest < 1000, qPrintable(QString::number(earliest)));
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 1500, 20'000);
    QVERIFY(player.isPlaying());
    QCOMPARE(trimmer.blanks, 0);
}

// An earlier read of the video, as one of a share that stopped answering, holds the player's next read back: the
// player gives it up after its bound and the window says why, rather than wait for the file for ever; the window
// then closes at once.
void VideoTrimmerPlaybackTest::saysAVideoThatStopsAnsweringWhilePlaying()
{
    QTemporaryDir media;
    QVERIFY(media.isValid());
    const QString clip = media.filePath(u"heavy.mp4"_s);
    QVERIFY(makeHeavyClip(clip));
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, clip);
    VideoTrimmerView view(tree.task->id(), fixture.appState(), fixture.defaults());
    view.resize(900, 760);
    QVERIFY(showUntilRead(view));
    VideoPlayer &player = view.player();
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 500, 20'000);

    HeldFileRead held(clip, [] {});
    const QString notAnswering = u"“%1” is not answering: a read of it has not returned in 5 seconds."_s.arg(clip);
    bool said = false;
    const QString printed = standardOutputOf([&view, &notAnswering, &said] {
        said = QTest::qWaitFor([&view, &notAnswering] {
            return view.controller().errorMessage() == u"Playback error: "_s + notAnswering;
        }, 20'000);
    });
    QVERIFY2(said, qPrintable(view.controller().errorMessage().value_or(u"no error"_s)));
    QVERIFY2(printed.contains(u"VideoTrimmerView: FAILED TO PLAY: "_s + notAnswering), qPrintable(printed));
    Screenshots::save(&view, u"VideoTrimmerView"_s, u"not answering"_s);

    standardOutputOf([&view] { view.close(); });
    QVERIFY(!view.isVisible());
    QVERIFY(FileReadGate::shared().isReading(clip));
}

int main(int argc, char *argv[])
{
    QtVideoPlayer::selectMediaBackend();
    QApplication application(argc, argv);
    VideoTrimmerPlaybackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_videotrimmerplayback.moc"
