// The trimmer on the desktop's real media player, on a real X server (CTest runs it under xvfb-run): a
// generated five-second clip is played, both marks are set from where playback stopped, and the task keeps
// them; once playback reached the end, the picture still follows every move of the playhead.

#include "ClipsteadShared/Views/Task/TimeCode.h"
#include "ClipsteadShared/Views/Trimmer/QtVideoPlayer.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerController.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerView.h"
#include "support/AppStateFixture.h"
#include "support/MediaFixtures.h"
#include "support/Screenshots.h"
#include "support/StandardOutput.h"
#include "support/ToolRun.h"
#include "support/TrimmingFixture.h"
#include "support/WidgetDriver.h"

#include <QApplication>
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

// An H.264 clip with a tone whose picture is one flat colour per second, so a frame tells where it was taken.
bool makeColourClip(const QString &path)
{
    QString sources;
    for (qsizetype second = 0; second < secondColours.size(); ++second)
        sources += u"color=c=%1:size=160x90:rate=10:duration=1[s%2];"_s.arg(secondColours[second].name()).arg(second);
    for (qsizetype second = 0; second < secondColours.size(); ++second)
        sources += u"[s%1]"_s.arg(second);
    sources += u"concat=n=%1[out0]"_s.arg(secondColours.size());
    const ToolRunResult made = runTool(u"ffmpeg"_s,
        {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, sources,
         u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=%1"_s.arg(secondColours.size()), u"-shortest"_s,
         u"-pix_fmt"_s, u"yuv420p"_s, u"-c:v"_s, u"libx264"_s, u"file:"_s + path});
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

// The transport's play and pause button, while it offers to play.
QToolButton *playButton(const QWidget &view)
{
    for (QToolButton *button : view.findChildren<QToolButton *>()) {
        if (button->toolTip() == u"Play")
            return button;
    }
    return nullptr;
}

// A left click on the position bar at `fraction` of its width.
void clickBar(QSlider *bar, qreal fraction)
{
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(qRound((bar->width() - 1) * fraction), bar->height() / 2));
}

}

class VideoTrimmerPlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void marksAPlayedClip();
    void showsTheFrameOfEverySeekAfterTheEnd_data();
    void showsTheFrameOfEverySeekAfterTheEnd();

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
    const QString clip = media.filePath(u"five seconds.mp4"_s);
    QVERIFY(makeClip(clip, 320, 180, 5));
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, clip);
    VideoTrimmerView view(tree.task->id(), fixture.appState(), fixture.defaults());
    view.resize(900, 760);

    QString printed;
    QVERIFY(showUntilRead(view, &printed));
    QCOMPARE(view.controller().errorMessage(), std::nullopt);
    QVERIFY2(printed.contains(u"VideoTrimmerView: Video size: 320x180"_s), qPrintable(printed));
    VideoPlayer &player = view.player();
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.duration() - 5000) < 200, 20'000);

    const std::optional<qint64> start = playPast(player, 1000);
    QVERIFY(start);
    WidgetDriver::click(WidgetDriver::button(&view, u"MARK START"_s));
    const std::optional<qint64> end = playPast(player, 3000);
    QVERIFY(end);
    WidgetDriver::click(WidgetDriver::button(&view, u"MARK END"_s));
    Screenshots::save(&view, u"VideoTrimmerView"_s, u"real player"_s);

    QCOMPARE(view.controller().errorMessage(), std::nullopt);
    QVERIFY(*start < *end && *end < 5000);
    QCOMPARE(tree.stored(u"cs_start"_s), TimeCode::formatTime(*start));
    QCOMPARE(tree.stored(u"cs_end"_s), TimeCode::formatTime(*end));
    QCOMPARE(tree.stored(u"cs_shadow_file"_s), clip);

    // Opened again, the window starts at the stored start.
    standardOutputOf([&view] { view.close(); });
    VideoTrimmerView again(tree.task->id(), fixture.appState(), fixture.defaults());
    QVERIFY(showUntilRead(again));
    QTRY_COMPARE_WITH_TIMEOUT(again.player().position(), TimeCode::parseTime(TimeCode::formatTime(*start)), 20'000);
    QCOMPARE(again.controller().endTime(), TimeCode::formatTime(*end));
    standardOutputOf([&again] { again.close(); });
}

void VideoTrimmerPlaybackTest::showsTheFrameOfEverySeekAfterTheEnd_data()
{
    QTest::addColumn<bool>("playsToTheEnd");
    QTest::newRow("played to the end") << true;
    QTest::newRow("a click at the end of the bar") << false;
}

void VideoTrimmerPlaybackTest::showsTheFrameOfEverySeekAfterTheEnd()
{
    QFETCH(bool, playsToTheEnd);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString clip = folder.filePath(u"colours.mp4"_s);
    QVERIFY(makeColourClip(clip));
    const qint64 length = secondColours.size() * 1000;
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, clip);
    VideoTrimmerView view(tree.task->id(), fixture.appState(), fixture.defaults());
    view.resize(900, 760);
    QVERIFY(showUntilRead(view));
    QCOMPARE(view.controller().errorMessage(), std::nullopt);
    VideoPlayer &player = view.player();
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.duration() - length) < 200, 20'000);
    auto *bar = view.findChild<QSlider *>();
    auto *video = view.findChild<QVideoWidget *>();
    auto *media = player.findChild<QMediaPlayer *>();
    QToolButton *playPause = playButton(view);
    QVERIFY(bar && video && media && playPause);

    // The middle of every picture the window receives, how often it was told to show none, and every position
    // the player reports.
    QColor shown;
    int blanks = 0;
    connect(video->videoSink(), &QVideoSink::videoFrameChanged, this, [&shown, &blanks](const QVideoFrame &frame) {
        const QImage picture = frame.toImage();
        if (picture.isNull())
            ++blanks;
        else
            shown = picture.pixelColor(picture.rect().center());
    });
    QList<qint64> positions;
    connect(&player, &VideoPlayer::positionChanged, this, [&positions](qint64 position) { positions << position; });
    const auto showsSecond = [&shown](qsizetype second) { return shown.isValid() && secondShowing(shown) == second; };
    QTRY_VERIFY_WITH_TIMEOUT(showsSecond(0), 20'000);

    if (playsToTheEnd) {
        clickBar(bar, 0.9);
        QTRY_VERIFY_WITH_TIMEOUT(showsSecond(5), 20'000);
        // What is left plays in half a second, so the end is waited for rather than the playing.
        WidgetDriver::click(playPause);
    } else {
        clickBar(bar, 1);
    }
    QTRY_COMPARE_WITH_TIMEOUT(media->mediaStatus(), QMediaPlayer::EndOfMedia, 20'000);
    QVERIFY(!player.isPlaying());

    // Each click moves the playhead and the picture with it, the first one too, and the picture never goes
    // black on the way.
    const qint64 handleTolerance = length * 20 / bar->width();
    for (const auto &[fraction, second] : {std::pair(0.25, 1), std::pair(0.75, 4)}) {
        clickBar(bar, fraction);
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(player.position() - qRound64(length * fraction)) <= handleTolerance,
                                  qPrintable(QString::number(player.position())), 20'000);
        QTRY_VERIFY2_WITH_TIMEOUT(showsSecond(second), qPrintable(shown.name()), 20'000);
    }
    QCOMPARE(blanks, 0);

    // Play goes on from the playhead, not from the beginning.
    positions.clear();
    WidgetDriver::click(playPause);
    QTRY_VERIFY_WITH_TIMEOUT(showsSecond(5), 20'000);
    QVERIFY(!positions.isEmpty());
    const qint64 earliest = std::ranges::min(positions);
    QVERIFY2(earliest > length / 2, qPrintable(QString::number(earliest)));
    standardOutputOf([&view] { view.close(); });
}

int main(int argc, char *argv[])
{
    QtVideoPlayer::selectMediaBackend();
    QApplication application(argc, argv);
    VideoTrimmerPlaybackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_videotrimmerplayback.moc"
