#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Faces/VisionFrameFilter.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadShared/Actions/ThumbnailSearchAction.h"
#include "ClipsteadShared/Engine/TaskRunner.h"
#include "support/AppStateFixture.h"
#include "support/Coroutines.h"
#include "support/FaceFixtures.h"
#include "support/FakeFaceAnalyzer.h"
#include "support/FakeHttpPeer.h"
#include "support/ProcessGroups.h"
#include "support/ProjectTrees.h"
#include "support/RecordingLogger.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// The AI thumbnail search on a clip whose every frame shows its own time, with a fake face analyzer that
// sees faces at chosen times and the AI proxy played by a loopback fake: which frames are scanned, scored
// and offered, how the answer is read, which candidates are written, and what is left behind.
namespace {

using FrameScore = VisionFrameFilter::FrameScore;

const QString proxyPath = u"/api/gemini/proxy"_s;

FakeHttpPeer::Response geminiAnswer(const QString &text)
{
    const QJsonObject part{{u"text"_s, text}};
    const QJsonObject candidate{{u"content"_s, QJsonObject{{u"parts"_s, QJsonArray{part}}}}};
    return FakeHttpPeer::Response::json(200, QJsonDocument(QJsonObject{{u"candidates"_s, QJsonArray{candidate}}}).toJson());
}

// What the AI was shown: each caption's time and the time the image after it shows.
struct Offered
{
    QStringList captions;
    QList<double> shown;
};

Offered offeredFrames(const FakeHttpPeer::Request &request)
{
    Offered offered;
    const QJsonArray parts = request.json()[u"contents"_s][0][u"parts"_s].toArray();
    for (const QJsonValue &part : parts) {
        const QString text = part[u"text"_s].toString();
        if (text.startsWith(u"Image at timestamp "_s))
            offered.captions.append(text.mid(19).chopped(1));
        const QString data = part[u"inline_data"_s][u"data"_s].toString();
        if (!data.isEmpty())
            offered.shown.append(FaceFixtures::rampTime(QImage::fromData(QByteArray::fromBase64(data.toLatin1()))));
    }
    return offered;
}

QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ClipsteadError &error) {
        return error.description();
    } catch (...) {
        return u"not a ClipsteadError"_s;
    }
}

FrameScore frame(int index, double aperture, double quality, bool acceptable)
{
    return FrameScore{u"/scan/f_%1.jpg"_s.arg(index), u"%1.000"_s.arg(index), aperture, quality, acceptable};
}

// Where in the log the first line that holds every one of `parts` is; -1 when none does.
qsizetype lineHolding(const QStringList &lines, const QStringList &parts)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (std::all_of(parts.cbegin(), parts.cend(), [&](const QString &part) { return lines[i].contains(part); }))
            return i;
    }
    return -1;
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                          : QStringList();
}

QStringList timestamps(const QList<FrameScore> &frames)
{
    QStringList found;
    for (const FrameScore &score : frames)
        found.append(score.timestamp);
    return found;
}

}

class TestThumbnailSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void labelsEveryFrameWithItsOwnTime();
    void stopsAtOnce();
    void stopsTheBatchesAheadOnceTheTargetIsReached();
    void stopEndsEveryStartedBatchAtOnce();
    void decodesAheadWhileTheBatchBeingReadRuns();
    void endsWithoutCandidates_data();
    void endsWithoutCandidates();
    void choosesFramesForReview();
    void readsTheAnswer_data();
    void readsTheAnswer();
    void parsesStartTimes_data();
    void parsesStartTimes();
    void ordersFrameFiles();

private:
    // Runs the search on a task holding `properties`, stopped from the start when `stopped`; the result, or
    // the error's description.
    QString search(const QJsonObject &properties, bool stopped = false);
    QString search(const QJsonObject &properties, const CancellationToken &cancellation, const FaceAnalyzer &analyzer);
    // An ffmpeg that notes every run in the file "runs" and runs the real one, save for the batches whose
    // folder is named in `stalled`: those note their process in the file "started", and when asked to terminate take a moment to note it in
    // "terminated" and exit, so a search that did not wait for them would end while they still run.
    QString stallingFfmpeg(const QStringList &stalled);

    QTemporaryDir m_scratch;
    QString m_clip;
    QString m_temporary;
    FakeHttpPeer m_proxy;
    GeminiAPI m_gemini{HttpClient::shared(), [](const QByteArray &) {}};
    FakeFaceAnalyzer m_analyzer{[](double time) -> std::optional<FaceObservation> {
        // Open eyes every four seconds from second 3; half-closed ones in between, better later on.
        if (std::fmod(time - 3, 4) == 0)
            return FakeFaceAnalyzer::face(0.02 + time / 1000, std::nullopt);
        return FakeFaceAnalyzer::face(0.005 + time / 10000, std::nullopt);
    }};
    // Every frame shows a face with open eyes.
    FakeFaceAnalyzer m_openEyes{[](double) { return FakeFaceAnalyzer::face(0.05, std::nullopt); }};
    RecordingLogger m_logger;
    std::unique_ptr<AppStateFixture> m_fixture;
    std::shared_ptr<JobTask> m_task;
    TaskPaths m_settings;
};

void TestThumbnailSearch::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_clip = m_scratch.filePath(u"ramp clip.mp4"_s);
    QVERIFY(FaceFixtures::makeTimeRamp(m_clip, 40));
    m_temporary = m_scratch.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(m_temporary));
    m_gemini.setProxyConfig(GeminiAPI::ProxyConfiguration{m_proxy.url(proxyPath), u"proxy-token"_s});
}

void TestThumbnailSearch::init()
{
    m_fixture = std::make_unique<AppStateFixture>();
    m_task = ProjectTrees::task(u"Find AI Thumbnail"_s);
    const std::shared_ptr<Job> job = ProjectTrees::job(u"Launch Day"_s, {m_task});
    m_fixture->appState().setRootItems({AnyHierarchyItem(ProjectTrees::project(u"Show"_s, {job}))});
    m_settings.values = {{u"ffmpegPath"_s, u"/usr/bin/ffmpeg"_s},
                         {u"shadowFolderPath"_s, m_fixture->folder() + u"/shadow files"_s}};
    m_logger.clearLines();
}

QString TestThumbnailSearch::search(const QJsonObject &properties, bool stopped)
{
    CancellationToken cancellation;
    if (stopped)
        cancellation.cancel();
    return search(properties, cancellation, m_analyzer);
}

QString TestThumbnailSearch::search(const QJsonObject &properties, const CancellationToken &cancellation,
                                    const FaceAnalyzer &analyzer)
{
    m_task->mergeProperties(properties, true);
    const VisionFrameFilter frameFilter(analyzer, m_logger);
    // The search's scan folders go here, so a test sees whether any is left.
    const ScopedEnvironment temporaryFolder("TMPDIR", m_temporary.toUtf8());
    try {
        return Coroutines::wait(ThumbnailSearchAction::run(m_task, m_fixture->appState(), m_settings, cancellation,
                                                           {m_logger, frameFilter, m_gemini}),
                                std::chrono::minutes(3));
    } catch (...) {
        return describe(std::current_exception());
    }
}

QString TestThumbnailSearch::stallingFfmpeg(const QStringList &stalled)
{
    // A folder of its own for each, named by chance: the list of stalled batches can outgrow a file name.
    const QString folder = m_scratch.filePath(u"stalling ffmpeg "_s + QUuid::createUuid().toString(QUuid::Id128));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString path = folder + u"/ffmpeg"_s;
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write(uR"sh(#!/bin/bash
cd "$(dirname "$0")"
echo "${@: -1}" >> runs
for batch in %1; do
    if [[ "${@: -1}" == */$batch/* ]]; then
        trap 'sleep 0.3; echo $$ >> terminated; exit 143' TERM
        echo $$ >> started
        sleep 600 &
        wait
        exit 1
    fi
done
exec /usr/bin/ffmpeg "$@"
)sh"_s.arg(stalled.join(u' ')).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    return path;
}

void TestThumbnailSearch::labelsEveryFrameWithItsOwnTime()
{
    m_proxy.setHandler([](const FakeHttpPeer::Request &) {
        return geminiAnswer(u"1. 7.000 | 9 | Joy\n  11.000|8\nnan | 7 | Calm\n39.000 | 6 | Smiling\n15.000 | 5 | Late"_s);
    });
    const qsizetype requestsBefore = m_proxy.requests().size();
    const QString result = search({{u"cs_input_file"_s, m_clip},
                                   {u"cs_start_time"_s, u"00:00:03"_s},
                                   {u"cs_max_search_sec"_s, u"60"_s},
                                   {u"cs_sample_rate"_s, u"2"_s}});

    // Two batches: 3 s to 33 s, then 33 s to the clip's end; the third would start at the search limit.
    // Every frame offered carries the time it shows: the 10 with open eyes in order, then the 9 others,
    // the best first.
    QCOMPARE(m_proxy.requests().size(), requestsBefore + 1);
    const Offered offered = offeredFrames(m_proxy.requests().last());
    const QStringList acceptable{u"3.000"_s,  u"7.000"_s,  u"11.000"_s, u"15.000"_s, u"19.000"_s,
                                 u"23.000"_s, u"27.000"_s, u"31.000"_s, u"35.000"_s, u"39.000"_s};
    const QStringList rejectedBestFirst{u"37.000"_s, u"33.000"_s, u"29.000"_s, u"25.000"_s, u"21.000"_s,
                                        u"17.000"_s, u"13.000"_s, u"9.000"_s,  u"5.000"_s};
    QCOMPARE(offered.captions, acceptable + rejectedBestFirst);
    QCOMPARE(offered.shown.size(), offered.captions.size());
    for (qsizetype i = 0; i < offered.captions.size(); ++i)
        QCOMPARE(offered.shown[i], offered.captions[i].toDouble());

    // The picked moments are extracted again, showing the same frames; the "nan" line is skipped but keeps
    // its place in the file names, and lines after the fourth are never used.
    const QJsonObject object = QJsonDocument::fromJson(result.toUtf8()).object();
    QCOMPARE(object.value(u"cs_thumb_status"_s).toString(), u"completed"_s);
    const QJsonArray candidates = object.value(u"cs_thumbnail_candidates"_s).toArray();
    const QString prefix = m_settings.shadowFolderPath() + u"/thumb_ai_"_s
                           + m_task->id().toString(QUuid::WithoutBraces).toUpper().left(4) + u"_cand"_s;
    const QList<QJsonObject> expected{
        {{u"path"_s, prefix + u"0.jpg"_s}, {u"timestamp"_s, u"7.000"_s}, {u"score"_s, u"9"_s}, {u"emotion"_s, u"Joy"_s}},
        {{u"path"_s, prefix + u"1.jpg"_s}, {u"timestamp"_s, u"11.000"_s}, {u"score"_s, u"8"_s}, {u"emotion"_s, u"Unknown"_s}},
        {{u"path"_s, prefix + u"3.jpg"_s}, {u"timestamp"_s, u"39.000"_s}, {u"score"_s, u"6"_s}, {u"emotion"_s, u"Smiling"_s}},
    };
    QCOMPARE(candidates.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QJsonObject candidate = candidates[i].toObject();
        QCOMPARE(candidate, expected[i]);
        const QImage extracted(candidate[u"path"_s].toString());
        QCOMPARE(FaceFixtures::rampTime(extracted), candidate[u"timestamp"_s].toString().toDouble());
    }
    QVERIFY(!QFileInfo::exists(prefix + u"2.jpg"_s));

    // Nothing of the scan is left behind.
    QCOMPARE(QDir(m_temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    const QStringList expectedLines{
        u"[INFO] Starting iterative search for 24 high-quality frames at 00:00:03..."_s,
        u"[INFO] 🕒 AI Thumbnail Search: Resolved '00:00:03' to 3.0s offset (Duration: 0.0s)."_s,
        u"[INFO] Batch scan at 3.0s: Found 8 quality frames. Total: 8/24"_s,
        u"[INFO] Batch scan at 33.0s: Found 2 quality frames. Total: 10/24"_s,
        u"[INFO] Search ended. Found 10 high-quality frames. Padded with 9 'Best Effort' candidates."_s,
        u"[INFO] System Prompt:\n"_s + GeminiAPI::thumbnailPrompt,
        u"[INFO] Prompt Context: Analyzing 19 frames discovered forward from 00:00:03 (total scanned: 60.0s)."_s,
        u"[INFO] Extracted 5 candidate lines from Gemini response."_s,
        u"[INFO] Line 1: 11.000|8"_s,
        u"[INFO] ⚠️ Gemini Hallucination: Timestamp nan is outside search range [3.0-63.0]. Skipping candidate."_s,
    };
    QTRY_VERIFY(m_logger.lines().contains(expectedLines.last()));
    for (const QString &line : expectedLines)
        QVERIFY2(m_logger.lines().contains(line), qPrintable(line));
    const QRegularExpression batch(u"^\\[INFO\\] 🎬 Running batch extraction: /usr/bin/ffmpeg -y -threads 1 -ss 33\\.0 -i "_s
                                   + QRegularExpression::escape(m_clip)
                                   + u" -t 30\\.0 -vf fps=1/2\\.0:round=up,scale=1280:720 -pix_fmt yuvj420p -strict -2 "_s
                                   + QRegularExpression::escape(m_temporary) + u"/[0-9A-F-]{36}/batch_30/f_%03d\\.jpg$"_s);
    QVERIFY(!m_logger.lines().filter(batch).isEmpty());
    QVERIFY(m_logger.lines().contains(u"[INFO] 🎬 Running high-res extraction: /usr/bin/ffmpeg -y -ss 39.000 -i "_s + m_clip
                                      + u" -frames:v 1 -update 1 -q:v 2 -pix_fmt yuvj420p -strict -2 "_s + prefix + u"3.jpg"_s));

    // The second batch's ffmpeg runs while the first one's frames are scored, yet the log reads as if the
    // batches ran one after the other: each batch's command, then what its ffmpeg wrote, then its count.
    const QStringList &lines = m_logger.lines();
    const QList<qsizetype> order{
        lineHolding(lines, {u"🎬 Running batch extraction: "_s, u"/batch_0/"_s}),
        lineHolding(lines, {u"Output #0, image2, to '"_s, u"/batch_0/"_s}),
        lineHolding(lines, {u"Batch scan at 3.0s"_s}),
        lineHolding(lines, {u"🎬 Running batch extraction: "_s, u"/batch_30/"_s}),
        lineHolding(lines, {u"Output #0, image2, to '"_s, u"/batch_30/"_s}),
        lineHolding(lines, {u"Batch scan at 33.0s"_s}),
    };
    QVERIFY2(!order.contains(-1) && std::is_sorted(order.cbegin(), order.cend()), qPrintable(lines.join(u'\n')));
}

void TestThumbnailSearch::stopsAtOnce()
{
    const qsizetype requestsBefore = m_proxy.requests().size();
    QCOMPARE(search({{u"cs_input_file"_s, m_clip}, {u"cs_start_time"_s, u"1"_s}}, true), u"The action was stopped."_s);
    QCOMPARE(m_proxy.requests().size(), requestsBefore);
    QCOMPARE(QDir(m_temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestThumbnailSearch::stopsTheBatchesAheadOnceTheTargetIsReached()
{
    m_proxy.setHandler([](const FakeHttpPeer::Request &) { return geminiAnswer(u"NONE_MEET_THE_BAR"_s); });
    const qsizetype requestsBefore = m_proxy.requests().size();
    const QStringList ahead{u"batch_30"_s, u"batch_60"_s, u"batch_90"_s};
    m_settings.values[u"ffmpegPath"_s] = stallingFfmpeg(ahead);
    const QString stalled = QFileInfo(m_settings.ffmpegPath()).path();
    CancellationToken cancellation;
    // One frame a second: the first batch alone holds the 24 frames wanted, while the ffmpeg of each batch
    // after it has started and would never end of itself.
    const QString result = search({{u"cs_input_file"_s, m_clip},
                                   {u"cs_start_time"_s, u"1"_s},
                                   {u"cs_max_search_sec"_s, u"120"_s},
                                   {u"cs_sample_rate"_s, u"1"_s}},
                                  cancellation, m_openEyes);
    QCOMPARE(result, u"{\"cs_thumb_status\":\"NONE_MEET_THE_BAR\"}"_s);

    // The batches ahead were stopped by request when the search ended, and nothing of them is left.
    QStringList started = linesOf(stalled + u"/started"_s);
    QVERIFY(!started.isEmpty());
    QStringList terminated = linesOf(stalled + u"/terminated"_s);
    terminated.sort();
    started.sort();
    QCOMPARE(terminated, started);
    for (const QString &process : std::as_const(started))
        QCOMPARE(ProcessGroups::members(process.toLongLong()), QList<qint64>());
    QCOMPARE(QDir(m_temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // Only the first batch counts: the first 24 frames in order, each showing its time.
    QCOMPARE(m_proxy.requests().size(), requestsBefore + 1);
    const Offered offered = offeredFrames(m_proxy.requests().last());
    QStringList first24;
    for (int second = 1; second <= 24; ++second)
        first24.append(u"%1.000"_s.arg(second));
    QCOMPARE(offered.captions, first24);
    for (qsizetype i = 0; i < offered.captions.size(); ++i)
        QCOMPARE(offered.shown[i], offered.captions[i].toDouble());

    // The batches never reached log nothing.
    QTRY_VERIFY(m_logger.lines().contains(u"[INFO] Gemini determined no frames meet the quality bar."_s));
    const QStringList &lines = m_logger.lines();
    QVERIFY(lines.contains(u"[INFO] Batch scan at 1.0s: Found 30 quality frames. Total: 30/24"_s));
    QVERIFY(lines.contains(u"[INFO] Target achieved: 24 high-quality frames found."_s));
    for (const QString &batch : ahead)
        QCOMPARE(lineHolding(lines, {u'/' + batch + u'/'}), -1);
    QCOMPARE(lineHolding(lines, {u"Batch scan at 31.0s"_s}), -1);
}

void TestThumbnailSearch::stopEndsEveryStartedBatchAtOnce()
{
    const qsizetype requestsBefore = m_proxy.requests().size();
    // Every batch of a search longer than those run at once stalls.
    const auto atOnce = qsizetype(ThumbnailSearchAction::batchesAtOnce());
    QVERIFY(atOnce >= 2);
    QStringList batches;
    for (qsizetype batch = 0; batch < atOnce + 2; ++batch)
        batches.append(u"batch_%1"_s.arg(batch * 30));
    m_settings.values[u"ffmpegPath"_s] = stallingFfmpeg(batches);
    const QString stalled = QFileInfo(m_settings.ffmpegPath()).path();
    CancellationToken cancellation;
    // Stopped once the first batch's ffmpeg, which the search waits for, and those of the batches ahead of
    // it run (or when they are long overdue, for the count below to fail).
    QTimer allRunning;
    QElapsedTimer waited;
    waited.start();
    connect(&allRunning, &QTimer::timeout, [&] {
        if (linesOf(stalled + u"/started"_s).size() == atOnce || waited.elapsed() > 20000)
            cancellation.cancel();
    });
    allRunning.start(10);
    const QString result = search({{u"cs_input_file"_s, m_clip},
                                   {u"cs_start_time"_s, u"1"_s},
                                   {u"cs_max_search_sec"_s, QString::number(batches.size() * 30)}},
                                  cancellation, m_analyzer);
    QCOMPARE(result, u"The action was stopped."_s);

    // All were asked to terminate, and all have gone; no batch beyond them was started.
    const QStringList started = linesOf(stalled + u"/started"_s);
    QCOMPARE(started.size(), atOnce);
    QStringList terminated = linesOf(stalled + u"/terminated"_s);
    terminated.sort();
    QStringList expected = started;
    expected.sort();
    QCOMPARE(terminated, expected);
    for (const QString &process : started)
        QCOMPARE(ProcessGroups::members(process.toLongLong()), QList<qint64>());
    QCOMPARE(QDir(m_temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(m_proxy.requests().size(), requestsBefore);
}

void TestThumbnailSearch::decodesAheadWhileTheBatchBeingReadRuns()
{
    // The first batch stalls; every other ends soon, most of them beyond the clip's 40 seconds.
    const auto atOnce = qsizetype(ThumbnailSearchAction::batchesAtOnce());
    const qsizetype batches = 2 * atOnce + 4;
    m_settings.values[u"ffmpegPath"_s] = stallingFfmpeg({u"batch_0"_s});
    const QString stalled = QFileInfo(m_settings.ffmpegPath()).path();
    CancellationToken cancellation;
    // Stopped a while after the most batches that may wait unread have run, long enough for more to start
    // if they could (or when that is long overdue, for the count below to fail).
    const qsizetype mostRuns = 1 + 2 * atOnce;
    QTimer allRun;
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer sinceAllRan;
    connect(&allRun, &QTimer::timeout, [&] {
        if (!sinceAllRan.isValid() && linesOf(stalled + u"/runs"_s).size() >= mostRuns)
            sinceAllRan.start();
        if ((sinceAllRan.isValid() && sinceAllRan.elapsed() > 500) || waited.elapsed() > 20000)
            cancellation.cancel();
    });
    allRun.start(10);
    const QString result = search({{u"cs_input_file"_s, m_clip},
                                   {u"cs_start_time"_s, u"1"_s},
                                   {u"cs_max_search_sec"_s, QString::number(batches * 30)}},
                                  cancellation, m_analyzer);
    QCOMPARE(result, u"The action was stopped."_s);

    // The batches after the first ran while it did, the next starting as one ended, until twice as many as
    // run at once waited.
    QStringList ran;
    for (const QString &output : linesOf(stalled + u"/runs"_s))
        ran.append(QFileInfo(output).dir().dirName());
    QStringList expected;
    for (qsizetype batch = 0; batch < mostRuns; ++batch)
        expected.append(u"batch_%1"_s.arg(batch * 30));
    std::sort(ran.begin(), ran.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(ran, expected);
    QCOMPARE(linesOf(stalled + u"/terminated"_s), linesOf(stalled + u"/started"_s));
    QCOMPARE(QDir(m_temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestThumbnailSearch::endsWithoutCandidates_data()
{
    QTest::addColumn<QJsonObject>("properties"); // over the clip and a start at 1 second
    QTest::addColumn<int>("status");             // of the AI's answer
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("outcome");        // the result, or the error's description
    QTest::addColumn<QString>("logged");         // one line the log holds
    QTest::addColumn<int>("requests");           // sent to the AI

    const QJsonObject tenSeconds{{u"cs_max_search_sec"_s, u"10"_s}};
    const QString noFrames =
        u"Gemini API Error: Could not extract any frames for analysis after scanning 0.0s of footage."_s;
    QTest::newRow("none meets the bar")
        << tenSeconds << 200 << u"Sorry.\nNONE_MEET_THE_BAR\n12.000 | 9 | Joy"_s
        << u"{\"cs_thumb_status\":\"NONE_MEET_THE_BAR\"}"_s
        << u"[INFO] Gemini determined no frames meet the quality bar."_s << 1;
    QTest::newRow("no candidate line") << tenSeconds << 200 << u"All frames look fine."_s
                                       << u"{\"cs_thumb_status\":\"completed\",\"cs_thumbnail_candidates\":[]}"_s
                                       << u"[INFO] Extracted 0 candidate lines from Gemini response."_s << 1;
    QTest::newRow("only bad timestamps")
        << tenSeconds << 200 << u"inf | 9 | Joy\n75.5s | 8 | Calm\n0x10 | 7 | Odd\n1e1 | 6 | Odd\n"_s
        << u"{\"cs_thumb_status\":\"completed\",\"cs_thumbnail_candidates\":[]}"_s
        << u"[INFO] ⚠️ Gemini Hallucination: Timestamp 0x10 is outside search range [1.0-31.0]. Skipping candidate."_s
        << 1;
    QTest::newRow("the AI fails") << tenSeconds << 500 << u"{\"error\": {\"message\": \"quota\"}}"_s
                                  << u"Gemini API Error: quota"_s << u"[INFO] Batch scan at 1.0s: Found 7 quality frames. Total: 7/24"_s
                                  << 1;
    QTest::newRow("no search time") << QJsonObject{{u"cs_max_search_sec"_s, u"0"_s}} << 200 << QString()
                                    << noFrames
                                    << u"[INFO] 🕒 AI Thumbnail Search: Resolved '1' to 1.0s offset (Duration: 0.0s)."_s << 0;
    QTest::newRow("start beyond the end")
        << QJsonObject{{u"cs_start_time"_s, u"500"_s}, {u"cs_duration_sec"_s, u"30"_s}, {u"cs_max_search_sec"_s, u"10"_s}}
        << 200 << u"NONE_MEET_THE_BAR"_s << u"{\"cs_thumb_status\":\"NONE_MEET_THE_BAR\"}"_s
        << u"[INFO] ⚠️ Start time 500 (500.0s) is beyond video duration (30.0s). Falling back to 1.0s."_s << 1;
    QTest::newRow("scan past the end") << QJsonObject{{u"cs_start_time"_s, u"45"_s}} << 200 << QString()
                                       << noFrames
                                       << u"[INFO] 🕒 AI Thumbnail Search: Resolved '45' to 45.0s offset (Duration: 0.0s)."_s << 0;
    QTest::newRow("no video") << QJsonObject{{u"cs_input_file"_s, u"/gone/clip.mp4"_s}} << 200 << QString()
                              << u"Gemini API Error: Video file not found at: /gone/clip.mp4"_s << QString() << 0;
}

void TestThumbnailSearch::endsWithoutCandidates()
{
    QFETCH(QJsonObject, properties);
    QFETCH(int, status);
    QFETCH(QString, answer);
    QFETCH(QString, outcome);
    QFETCH(QString, logged);
    QFETCH(int, requests);

    m_proxy.setHandler([status, answer](const FakeHttpPeer::Request &) {
        return status == 200 ? geminiAnswer(answer) : FakeHttpPeer::Response::json(status, answer.toUtf8());
    });
    const qsizetype requestsBefore = m_proxy.requests().size();
    QJsonObject inputs{{u"cs_input_file"_s, m_clip}, {u"cs_start_time"_s, u"1"_s}};
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        inputs.insert(it.key(), it.value());

    QCOMPARE(search(inputs), outcome);
    QCOMPARE(m_proxy.requests().size() - requestsBefore, requests);
    QCOMPARE(QDir(m_temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QDir(m_settings.shadowFolderPath()).exists() || QDir(m_settings.shadowFolderPath()).isEmpty());
    if (!logged.isEmpty())
        QTRY_VERIFY2(m_logger.lines().contains(logged), qPrintable(m_logger.lines().join(u'\n').right(3000)));
}

void TestThumbnailSearch::choosesFramesForReview()
{
    RecordingLogger logger;
    QList<FrameScore> scores;

    // 30 with open eyes: the first 24 in extraction order.
    for (int i = 0; i < 30; ++i)
        scores.append(frame(i, 0.05, 0.5, true));
    QCOMPARE(timestamps(ThumbnailSearchAction::framesForReview(scores, logger)),
             timestamps(scores.first(24)));

    // 10 of 40: those 10 in order, then the 14 best of the rest by aperture plus quality; equal sums keep
    // their order.
    scores.clear();
    for (int i = 0; i < 40; ++i) {
        const bool acceptable = i % 4 == 0;
        scores.append(frame(i, acceptable ? 0.05 : 0.001 * (i % 7), acceptable ? 0.5 : 0.1, acceptable));
    }
    QStringList expected{u"0.000"_s, u"4.000"_s, u"8.000"_s, u"12.000"_s, u"16.000"_s,
                         u"20.000"_s, u"24.000"_s, u"28.000"_s, u"32.000"_s, u"36.000"_s};
    // Rejected frames by i % 7, largest first: 6 (6, 13, 27, 34), 5 (5, 19, 26, 33), 4 (11, 18, 25, 39), 3 (3, 10, 17, ...
    expected << u"6.000"_s << u"13.000"_s << u"27.000"_s << u"34.000"_s << u"5.000"_s << u"19.000"_s << u"26.000"_s
             << u"33.000"_s << u"11.000"_s << u"18.000"_s << u"25.000"_s << u"39.000"_s << u"3.000"_s << u"10.000"_s;
    QCOMPARE(timestamps(ThumbnailSearchAction::framesForReview(scores, logger)), expected);

    // None acceptable: the best 24 of all, best first.
    scores.clear();
    for (int i = 0; i < 30; ++i)
        scores.append(frame(i, 0.0001 * i, 0.25, false));
    QList<FrameScore> bestFirst = scores;
    std::reverse(bestFirst.begin(), bestFirst.end());
    QCOMPARE(timestamps(ThumbnailSearchAction::framesForReview(scores, logger)), timestamps(bestFirst.first(24)));

    QCOMPARE(ThumbnailSearchAction::framesForReview({}, logger).size(), 0);

    QTRY_COMPARE(logger.lines().size(), 4);
    QCOMPARE(logger.lines(),
             QStringList({u"[INFO] Target achieved: 24 high-quality frames found."_s,
                          u"[INFO] Search ended. Found 10 high-quality frames. Padded with 14 'Best Effort' candidates."_s,
                          u"[INFO] Vision: No frames passed. Best frame score: [eye: 0.0029, quality: 0.2500]"_s,
                          u"[INFO] Vision Filter found 0 perfect frames. Falling back to the 24 'Best of Batch' "
                          "candidates for Gemini's final opinion."_s}));
}

void TestThumbnailSearch::readsTheAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("picks"); // index|timestamp|score|emotion

    QTest::newRow("numbered") << u"1. 75.500 | 9 | Joy"_s << QStringList{u"0|75.500|9|Joy"_s};
    QTest::newRow("two fields") << u"75.5|8"_s << QStringList{u"0|75.5|8|Unknown"_s};
    QTest::newRow("indented, with prose around")
        << u"Here are my picks:\n\t  12.000 | 7 | Calm  \nThanks!"_s << QStringList{u"0|12.000|7|Calm"_s};
    QTest::newRow("extra fields ignored") << u"3.0 | 9 | Joy | extra"_s << QStringList{u"0|3.0|9|Joy"_s};
    QTest::newRow("only the first four")
        << u"1 | a | A\n2 | b | B\n3 | c | C\n4 | d | D\n5 | e | E"_s
        << QStringList{u"0|1|a|A"_s, u"1|2|b|B"_s, u"2|3|c|C"_s, u"3|4|d|D"_s};
    QTest::newRow("numbering without a blank stays") << u"2.5| 9 | Joy"_s << QStringList{u"0|2.5|9|Joy"_s};
    QTest::newRow("windows line ends") << u"4.000 | 9 | Joy\r\n6.000 | 8 | Calm\r\n"_s
                                       << QStringList{u"0|4.000|9|Joy"_s, u"1|6.000|8|Calm"_s};
}

void TestThumbnailSearch::readsTheAnswer()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, picks);

    QStringList found;
    for (const ThumbnailSearchAction::Pick &pick : ThumbnailSearchAction::picks(answer))
        found.append(u"%1|%2|%3|%4"_s.arg(pick.index).arg(pick.timestamp, pick.score, pick.emotion));
    QCOMPARE(found, picks);
}

void TestThumbnailSearch::parsesStartTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");

    QTest::newRow("h:m:s") << u"00:01:00"_s << 60.0;
    QTest::newRow("m:s") << u"1:30"_s << 90.0;
    QTest::newRow("seconds") << u"95"_s << 95.0;
    QTest::newRow("decimal seconds") << u"2.5"_s << 2.5;
    QTest::newRow("words") << u"abc"_s << 0.0;
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("a piece that is no number") << u"1:xx:30"_s << 90.0;
    QTest::newRow("four pieces") << u"1:2:3:4"_s << 0.0;
    QTest::newRow("fractions") << u"0:1:2.5"_s << 62.5;
}

void TestThumbnailSearch::parsesStartTimes()
{
    QFETCH(QString, text);
    QFETCH(double, seconds);
    QCOMPARE(TaskRunner::parseTimestamp(text), seconds);
}

void TestThumbnailSearch::ordersFrameFiles()
{
    const QStringList listed{u"/b/f_101.jpg"_s, u"/b/f_1000.jpg"_s, u"/b/f_002.JPG"_s, u"/b/f_001.jpg"_s,
                             u"/b/notes.txt"_s, u"/a/f_003.jpg"_s};
    QCOMPARE(TaskRunner::sortFrameURLs(TaskRunner::jpegFiles(listed)),
             QStringList({u"/b/f_001.jpg"_s, u"/a/f_003.jpg"_s, u"/b/f_1000.jpg"_s, u"/b/f_101.jpg"_s}));
}

QTEST_MAIN(TestThumbnailSearch)
#include "tst_thumbnailsearch.moc"
