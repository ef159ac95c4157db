// The trimmer on the desktop's real media player, on a real X server (CTest runs it under xvfb-run): a
// generated five-second clip is played, both marks are set from where playback stopped, and the task keeps
// them.

#include "ClipsteadShared/Views/Task/TimeCode.h"
#include "ClipsteadShared/Views/Trimmer/QtVideoPlayer.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerController.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerView.h"
#include "support/AppStateFixture.h"
#include "support/MediaFixtures.h"
#include "support/Screenshots.h"
#include "support/StandardOutput.h"
#include "support/TrimmingFixture.h"
#include "support/WidgetDriver.h"

#include <QApplication>
#include <QtTest>

using namespace Qt::StringLiterals;

class VideoTrimmerPlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void marksAPlayedClip();

private:
    // Plays until the playhead passed `milliseconds`, then pauses; the position it stopped at, or none when
    // playback did not get there.
    static std::optional<qint64> playPast(VideoPlayer &player, qint64 milliseconds);
};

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

    const QString printed = standardOutputOf([&view] {
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.controller().display() != VideoTrimmerController::Display::Loading, 20'000);
    });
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
    standardOutputOf([&again] {
        again.show();
        QTRY_VERIFY_WITH_TIMEOUT(again.controller().display() != VideoTrimmerController::Display::Loading, 20'000);
    });
    QTRY_COMPARE_WITH_TIMEOUT(again.player().position(), TimeCode::parseTime(TimeCode::formatTime(*start)), 20'000);
    QCOMPARE(again.controller().endTime(), TimeCode::formatTime(*end));
    standardOutputOf([&again] { again.close(); });
}

int main(int argc, char *argv[])
{
    QtVideoPlayer::selectMediaBackend();
    QApplication application(argc, argv);
    VideoTrimmerPlaybackTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_videotrimmerplayback.moc"
