// The trimmer's decisions over a player the test moves: finding the input video, restoring the stored marks,
// storing each mark the moment it is set, the three error states and the diagnostic lines.

#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadShared/Views/Trimmer/VideoTrimmerController.h"
#include "support/AppStateFixture.h"
#include "support/FakeVideoPlayer.h"
#include "support/HeldFileRead.h"
#include "support/MediaFixtures.h"
#include "support/StandardOutput.h"
#include "support/TrimmingFixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;
using Shown = VideoTrimmerController::Display;

namespace {

// The controller shown and its video read, with what it printed meanwhile.
QString appearAndLoad(VideoTrimmerController &trimmer)
{
    // The output is captured around both the call and the wait, so lines the controller prints
    // while it reads the video after appear() returns are included too; QTRY_VERIFY processes
    // events while it polls, which lets that reading finish.
    return standardOutputOf([&trimmer] {
        trimmer.appear();
        QTRY_VERIFY(trimmer.display() != Shown::Loading);
    });
}

}

// Each test builds its own app state, task tree, fake player and controller, so the only state the
// tests share is the clip made once in initTestCase.
class VideoTrimmerControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void opensAtTheStartWhenNothingIsMarked();
    void opensAtTheStoredStartMark();
    void marksAreStoredTheMomentTheyAreSet();
    void clearAllStoresTheEmptyMarks();
    void saveAndFinishCompletesTheTaskAndCloses();
    void closeKeepsWhatWasStored();
    void aTaskGoneFromTheTreeIsNotWritten();
    void showsWhyTheVideoCannotBeShown_data();
    void showsWhyTheVideoCannotBeShown();
    void aPlaybackFailureEndsInTheErrorState();
    void disappearingStopsAndReleasesTheVideo();
    void theHeaderFollowsTheJob();
    void waitsForAnEarlierReadOfTheVideoToReturn();

private:
    // Holds the generated media for the whole run; it and its files are removed once the test
    // object is destroyed after the last test.
    QTemporaryDir m_media;
    // The clip's name contains a space, and the tests compare the printed, stored and played paths
    // with that space kept as it is.
    QString m_clip;
};

void VideoTrimmerControllerTest::initTestCase()
{
    QVERIFY(m_media.isValid());
    m_clip = m_media.filePath(u"take one.mp4"_s);
    // These arguments match the lines the first test expects: "Video size: 160x90" and "Asset
    // duration: 2.0 seconds".
    QVERIFY(makeClip(m_clip, 160, 90, 2));
}

void VideoTrimmerControllerTest::opensAtTheStartWhenNothingIsMarked()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);
    // Before appear() is called, the controller has not read anything and reports Loading.
    QCOMPARE(trimmer.display(), Shown::Loading);

    const QString printed = appearAndLoad(trimmer);

    QCOMPARE(trimmer.display(), Shown::Player);
    QCOMPARE(trimmer.videoPath(), m_clip);
    // With no stored marks, the start is shown as the zero time code and the end as an empty
    // string.
    QCOMPARE(trimmer.startTime(), u"00:00:00.000"_s);
    QCOMPARE(trimmer.endTime(), QString());
    QCOMPARE(player.source(), m_clip);
    // Loading makes exactly one seek, to 0 ms, and leaves the player paused.
    QCOMPARE(player.seeks(), QList<qint64>{0});
    QVERIFY(!player.isPlaying());
    // The id printed in the log is the UUID in upper case without braces, so the expected line is
    // built the same way.
    const QString id = tree.task->id().toString(QUuid::WithoutBraces).toUpper();
    // SkipEmptyParts drops the empty piece after the final newline; comparing whole lists fixes
    // both the order and the number of diagnostic lines.
    QCOMPARE(printed.split(u'\n', Qt::SkipEmptyParts),
             QStringList({u"VideoTrimmerView: onAppear for task "_s + id,
                          u"VideoTrimmerView: Loading input path: "_s + m_clip,
                          u"VideoTrimmerView: Asset duration: 2.0 seconds"_s,
                          u"VideoTrimmerView: Asset has 2 tracks"_s,
                          u"VideoTrimmerView: Track type: video, Playable: true"_s,
                          u"VideoTrimmerView: Video size: 160x90"_s,
                          u"VideoTrimmerView: Track type: audio, Playable: true"_s}));
    // Merely opening stores nothing.
    QCOMPARE(tree.stored(u"cs_start"_s), u"<absent>"_s);
}

void VideoTrimmerControllerTest::opensAtTheStoredStartMark()
{
    AppStateFixture fixture;
    // The stored marks are given to the task as its properties JSON.
    const TrimmingFixture tree(fixture, m_clip, uR"({"cs_start": "00:01:23.250", "cs_end": "00:01:30.000"})"_s);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);

    appearAndLoad(trimmer);

    QCOMPARE(trimmer.startTime(), u"00:01:23.250"_s);
    QCOMPARE(trimmer.endTime(), u"00:01:30.000"_s);
    // 00:01:23.250 is 1 × 60000 + 23 × 1000 + 250 = 83250 ms, which is the only seek made while
    // loading.
    QCOMPARE(player.seeks(), QList<qint64>{83'250});
    QVERIFY(!player.isPlaying());
}

void VideoTrimmerControllerTest::marksAreStoredTheMomentTheyAreSet()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);
    appearAndLoad(trimmer);
    // The spy is attached after loading, so it records only the changes caused by marking.
    QSignalSpy changes(&trimmer, &VideoTrimmerController::changed);

    // playTo moves the fake playhead, and markStart takes its position: 83250 ms is formatted as
    // 00:01:23.250.
    player.playTo(83'250);
    trimmer.markStart();

    QCOMPARE(trimmer.startTime(), u"00:01:23.250"_s);
    QVERIFY(!changes.isEmpty());
    QCOMPARE(tree.stored(u"cs_start"_s), u"00:01:23.250"_s);
    // The end is stored as shown: none yet.
    QCOMPARE(tree.stored(u"cs_end"_s), QString());
    // Setting a mark also stores the input path under cs_shadow_file.
    QCOMPARE(tree.stored(u"cs_shadow_file"_s), m_clip);

    // An end before the start is taken as it is.
    player.playTo(61'005);
    trimmer.markEnd();
    QCOMPARE(trimmer.endTime(), u"00:01:01.005"_s);
    QCOMPARE(tree.stored(u"cs_start"_s), u"00:01:23.250"_s);
    QCOMPARE(tree.stored(u"cs_end"_s), u"00:01:01.005"_s);
    // Storing marks leaves the task Pending; only saveAndFinish completes it.
    QCOMPARE(tree.task->status(), JobTaskStatus::Pending);
}

void VideoTrimmerControllerTest::clearAllStoresTheEmptyMarks()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip, uR"({"cs_start": "00:00:05.000", "cs_end": "00:00:09.000"})"_s);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);
    appearAndLoad(trimmer);

    // clearAll overwrites the stored 5 s and 9 s marks with a zero start and an empty end.
    trimmer.clearAll();

    QCOMPARE(trimmer.startTime(), u"00:00:00.000"_s);
    QCOMPARE(trimmer.endTime(), QString());
    QCOMPARE(tree.stored(u"cs_start"_s), u"00:00:00.000"_s);
    QCOMPARE(tree.stored(u"cs_end"_s), QString());
}

void VideoTrimmerControllerTest::saveAndFinishCompletesTheTaskAndCloses()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);
    appearAndLoad(trimmer);
    QSignalSpy closing(&trimmer, &VideoTrimmerController::closeRequested);

    trimmer.saveAndFinish();

    // saveAndFinish emits closeRequested exactly once.
    QCOMPARE(closing.size(), 1);
    QCOMPARE(tree.task->status(), JobTaskStatus::Completed);
    // The task read back through the fixture has the Completed status and the default marks, as
    // well as the task held in memory.
    const std::shared_ptr<JobTask> task = tree.storedTask();
    QVERIFY(task);
    QCOMPARE(task->status(), JobTaskStatus::Completed);
    QCOMPARE(task->property<QString>(u"cs_start"_s), u"00:00:00.000"_s);
    QCOMPARE(task->property<QString>(u"cs_end"_s), QString());
}

void VideoTrimmerControllerTest::closeKeepsWhatWasStored()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);
    appearAndLoad(trimmer);
    QSignalSpy closing(&trimmer, &VideoTrimmerController::closeRequested);
    // 1500 ms is stored as 00:00:01.500 when the start is marked.
    player.playTo(1500);
    trimmer.markStart();

    // close only asks for the window to close: the mark stored earlier stays, and the status is
    // unchanged.
    trimmer.close();

    QCOMPARE(closing.size(), 1);
    QCOMPARE(tree.stored(u"cs_start"_s), u"00:00:01.500"_s);
    QCOMPARE(tree.task->status(), JobTaskStatus::Pending);
}

void VideoTrimmerControllerTest::aTaskGoneFromTheTreeIsNotWritten()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);
    appearAndLoad(trimmer);
    QSignalSpy closing(&trimmer, &VideoTrimmerController::closeRequested);
    // This snapshot of the properties is taken before the task is removed from its job. The
    // fixture still holds a pointer to the task.
    const QString before = tree.task->propertiesJSON();
    tree.job->setTasks({});

    // The steps give start 4000 and end 4000, then clearAll gives a zero start and an empty end,
    // then the end is marked at 2000. None of these reach the removed task.
    player.playTo(4000);
    trimmer.markStart();
    trimmer.markEnd();
    trimmer.clearAll();
    player.playTo(2000);
    trimmer.markEnd();
    trimmer.saveAndFinish();

    // The marks still follow the playhead on screen.
    QCOMPARE(trimmer.startTime(), u"00:00:00.000"_s);
    QCOMPARE(trimmer.endTime(), u"00:00:02.000"_s);
    // The detached task's properties are unchanged, byte for byte.
    QCOMPARE(tree.task->propertiesJSON(), before);
    QCOMPARE(tree.task->status(), JobTaskStatus::Pending);
    // saveAndFinish does not close the window when the task has left the tree.
    QCOMPARE(closing.size(), 0);
}

void VideoTrimmerControllerTest::showsWhyTheVideoCannotBeShown_data()
{
    // The columns are the path given to the fixture, whether the controller gets the fixture's
    // task id or a fresh one, the expected error message and the last line printed.
    QTest::addColumn<QString>("inputFile");
    QTest::addColumn<bool>("inTree");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("lastLine");

    // A fresh id matches no task, so the lookup fails and the path in this row never comes into
    // play.
    QTest::newRow("no such task") << u"/media/take.mp4"_s << false << u"Task not found in environment."_s
                                  << u"VideoTrimmerView: Task not found!"_s;
    QTest::newRow("no input file") << QString() << true << u"No input file found for this task."_s
                                   << u"VideoTrimmerView: Input path is empty!"_s;
    // The message joins the system's error text with a hint to convert the file.
    QTest::newRow("missing file") << u"/nowhere/take.mp4"_s << true
                                  << u"Could not read media file: No such file or directory\n"
                                     "Try converting to H.264 first."_s
                                  << u"VideoTrimmerView: FAILED TO LOAD ASSET: No such file or directory"_s;
    // This name is turned into a path inside the temporary folder, where the test body writes a
    // text file.
    QTest::newRow("not media") << u"notes.mp4"_s << true
                               << u"Could not read media file: Invalid data found when processing input\n"
                                  "Try converting to H.264 first."_s
                               << u"VideoTrimmerView: FAILED TO LOAD ASSET: Invalid data found when processing input"_s;
}

void VideoTrimmerControllerTest::showsWhyTheVideoCannotBeShown()
{
    QFETCH(QString, inputFile);
    QFETCH(bool, inTree);
    QFETCH(QString, message);
    QFETCH(QString, lastLine);
    // Only the "not media" row creates its file; the file holds plain text, so reading it as media
    // fails.
    if (inputFile == u"notes.mp4"_s) {
        inputFile = m_media.filePath(inputFile);
        QFile notes(inputFile);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        // The QFile closes when it goes out of scope at the end of this block, so the text is on
        // disk before the controller reads it.
        notes.write("Not a video, only a few words.\n");
    }
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, inputFile);
    FakeVideoPlayer player;
    // QUuid::createUuid gives an id that no task in the fixture has.
    VideoTrimmerController trimmer(inTree ? tree.task->id() : QUuid::createUuid(), fixture.appState(),
                                   fixture.defaults(), player);

    const QString printed = appearAndLoad(trimmer);

    QCOMPARE(trimmer.display(), Shown::Error);
    QCOMPARE(trimmer.errorMessage(), message);
    // Only the last line is compared, because the lines printed before it differ between rows.
    QCOMPARE(printed.split(u'\n', Qt::SkipEmptyParts).last(), lastLine);
    // In every error case the player is never given a source.
    QCOMPARE(player.source(), QString());
}

void VideoTrimmerControllerTest::aPlaybackFailureEndsInTheErrorState()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);
    appearAndLoad(trimmer);

    // Only the failure's output is captured, so the comparison below expects exactly one line.
    const QString printed = standardOutputOf([&player] { player.fail(u"Decoder gave up"_s); });

    QCOMPARE(trimmer.display(), Shown::Error);
    QCOMPARE(trimmer.errorMessage(), u"Playback error: Decoder gave up"_s);
    QCOMPARE(printed, u"VideoTrimmerView: FAILED TO PLAY: Decoder gave up\n"_s);
}

void VideoTrimmerControllerTest::disappearingStopsAndReleasesTheVideo()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);
    appearAndLoad(trimmer);
    // Playback is started so that disappear has something to stop.
    player.play();

    const QString printed = standardOutputOf([&trimmer] { trimmer.disappear(); });

    QCOMPARE(printed, u"VideoTrimmerView: onDisappear - Stopping playback\n"_s);
    QVERIFY(!player.isPlaying());
    // An empty source shows that the video was released, not just paused.
    QCOMPARE(player.source(), QString());
    // A failure of the released video no longer concerns the window.
    player.fail(u"late"_s);
    // errorMessage is optional, and nullopt means no error is shown.
    QCOMPARE(trimmer.errorMessage(), std::nullopt);
}

void VideoTrimmerControllerTest::theHeaderFollowsTheJob()
{
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, m_clip);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);
    // appear() is never called here: the job header is read from the tree without loading any
    // video.
    QSignalSpy changes(&trimmer, &VideoTrimmerController::changed);

    QCOMPARE(trimmer.jobHeader()->name, u"Main Video Job"_s);
    QCOMPARE(trimmer.jobHeader()->description, u"The long cut"_s);

    // Renaming the job emits changed exactly once, and the header shows the new name.
    tree.job->setName(u"Second take"_s);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(trimmer.jobHeader()->name, u"Second take"_s);

    // Emptying the root items takes the job out of the tree, so the header becomes empty and
    // changed fires one more time.
    fixture.appState().setRootItems({});
    QCOMPARE(changes.size(), 2);
    QVERIFY(!trimmer.jobHeader());
    // The job is no longer followed once it left the tree.
    tree.job->setDescription(u"gone"_s);
    QCOMPARE(changes.size(), 2);
}

void VideoTrimmerControllerTest::waitsForAnEarlierReadOfTheVideoToReturn()
{
    // Another part of the application reads the video, and its read does not return; when it does, the notes that
    // were there have become the clip. The trimmer does not open the file meanwhile: it goes on loading, then plays.
    const QString arriving = m_media.filePath(u"arriving.mp4"_s);
    QFile notes(arriving);
    // The text is written and closed, so the file on disk is not a video until the held read
    // returns.
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("Not a video yet.\n") > 0);
    notes.close();
    // The callback swaps the notes for the clip. The trimmer only sees that swap if it waits for
    // the held read instead of opening the file at once.
    HeldFileRead earlier(arriving, [&] {
        QFile::remove(arriving);
        QFile::copy(m_clip, arriving);
    });
    AppStateFixture fixture;
    const TrimmingFixture tree(fixture, arriving);
    FakeVideoPlayer player;
    VideoTrimmerController trimmer(tree.task->id(), fixture.appState(), fixture.defaults(), player);

    standardOutputOf([&trimmer] {
        trimmer.appear();
        // After other reads are settled, a display still showing Loading can only be due to the
        // held read.
        HeldFileRead::settleUnheldReads();
    });
    QCOMPARE(trimmer.display(), Shown::Loading);

    // Releasing the held read runs the swap; the wait then finds the clip readable, and the player
    // gets the same path.
    earlier.letGo();
    standardOutputOf([&trimmer] { QTRY_VERIFY(trimmer.display() != Shown::Loading); });
    QCOMPARE(trimmer.display(), Shown::Player);
    QCOMPARE(player.source(), arriving);
}

// A GUI-less application is enough, because the fake player draws nothing.
QTEST_GUILESS_MAIN(VideoTrimmerControllerTest)
#include "tst_videotrimmercontroller.moc"
