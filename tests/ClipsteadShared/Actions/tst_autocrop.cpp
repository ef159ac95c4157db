#include "ClipsteadCore/Engine/ShellCommandError.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Faces/VisionFrameFilter.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadShared/Actions/AutocropAction.h"
#include "support/AppStateFixture.h"
#include "support/Coroutines.h"
#include "support/FaceFixtures.h"
#include "support/FakeFaceAnalyzer.h"
#include "support/ProjectTrees.h"
#include "support/RecordingLogger.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The eye-locked crop on clips whose every frame shows its own time, with the real ffprobe and ffmpeg (or
// an ffprobe stand-in that prints a given line) and a fake face analyzer that records which moment the
// reference frame shows and what the task held at that point.
namespace {

QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

}

class TestAutocrop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTheProbe_data();
    void readsTheProbe();
    void cropsTheSource_data();
    void cropsTheSource();

private:
    QTemporaryDir m_scratch;
};

void TestAutocrop::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QVERIFY(FaceFixtures::makeTimeRamp(m_scratch.filePath(u"long.mp4"_s), 40));
    QVERIFY(FaceFixtures::makeTimeRamp(m_scratch.filePath(u"short.mp4"_s), 5));
}

void TestAutocrop::readsTheProbe_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<double>("duration"); // -1 for none

    QTest::newRow("size and duration") << u"1920x1080x123.456000\n"_s << true << qint64(1920) << qint64(1080) << 123.456;
    QTest::newRow("no duration") << u"1920x1080"_s << true << qint64(1920) << qint64(1080) << -1.0;
    QTest::newRow("duration unknown") << u"1920x1080xN/A"_s << true << qint64(1920) << qint64(1080) << -1.0;
    QTest::newRow("blank around") << u" \n1280x720x5.5\n\n"_s << true << qint64(1280) << qint64(720) << 5.5;
    QTest::newRow("further pieces ignored") << u"640x480x2.0x9"_s << true << qint64(640) << qint64(480) << 2.0;
    QTest::newRow("empty") << QString() << false << qint64(0) << qint64(0) << -1.0;
    QTest::newRow("width alone") << u"1920"_s << false << qint64(0) << qint64(0) << -1.0;
    QTest::newRow("size not whole") << u"1920.5x1080"_s << false << qint64(0) << qint64(0) << -1.0;
    QTest::newRow("an error text") << u"clip.mp4: Invalid data found when processing input"_s << false << qint64(0)
                                   << qint64(0) << -1.0;
}

void TestAutocrop::readsTheProbe()
{
    QFETCH(QString, output);
    QFETCH(bool, read);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(double, duration);

    const std::optional<AutocropAction::SourceFacts> facts = AutocropAction::parseProbe(output);
    QCOMPARE(bool(facts), read);
    if (!facts)
        return;
    QCOMPARE(facts->width, width);
    QCOMPARE(facts->height, height);
    QCOMPARE(facts->duration.value_or(-1), duration);
}

void TestAutocrop::cropsTheSource_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("probe");  // what a stand-in ffprobe prints, "exit N" to fail; empty for the real one
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<double>("shown");   // the moment the reference frame shows; -1 when none was analysed
    QTest::addColumn<QString>("during"); // the task's size and duration properties while the frame is analysed
    QTest::addColumn<QString>("outcome"); // the result, or the error
    QTest::addColumn<QString>("logged");

    // The face's eyes stand at (0.5, 0.6) of the frame; a 320×240 source at zoom 1 crops 134×240 around them.
    QTest::newRow("a long clip: sampled at 10 s")
        << u"long.mp4"_s << QString() << u"1.0"_s << 10.0
        << uR"({"cs_width": "320", "cs_height": "240", "cs_duration_sec": "40.0"})"_s
        << uR"({"cs_autocrop_filter": "crop=134:240:92:0", "cs_width": "320", "cs_height": "240", "cs_duration_sec": "40.0"})"_s
        << u"[INFO] ✅ Eye-Lock: Detected duration: 40.0 sec"_s;
    QTest::newRow("a short clip: sampled at 1 s")
        << u"short.mp4"_s << QString() << u"1.0"_s << 1.0
        << uR"({"cs_width": "320", "cs_height": "240", "cs_duration_sec": "5.0"})"_s
        << uR"({"cs_autocrop_filter": "crop=134:240:92:0", "cs_width": "320", "cs_height": "240", "cs_duration_sec": "5.0"})"_s
        << u"[INFO] 🎯 Autocrop Calculation Result: 'crop=134:240:92:0' for 320x240 source (Zoom: 1.0)"_s;
    QTest::newRow("no duration probed, default zoom")
        << u"long.mp4"_s << u"1920x1080xN/A"_s << QString() << 1.0 << uR"({"cs_width": "1920", "cs_height": "1080"})"_s
        << uR"({"cs_autocrop_filter": "crop=466:830:726:250", "cs_width": "1920", "cs_height": "1080", "cs_duration_sec": "0.0"})"_s
        << u"[INFO] ✅ Eye-Lock: Detected source resolution: 1920x1080"_s;
    QTest::newRow("probe says too little") << u"long.mp4"_s << u"1920"_s << u"abc"_s << 1.0 << u"{}"_s
        << uR"({"cs_autocrop_filter": "crop=466:830:726:250", "cs_width": "1920", "cs_height": "1080", "cs_duration_sec": "0.0"})"_s
        << u"[INFO] ⚠️ Eye-Lock: Dimension probe failed. Falling back to defaults."_s;
    QTest::newRow("zoom not a number")
        << u"long.mp4"_s << QString() << u"nan"_s << -1.0 << QString()
        << uR"({"cs_autocrop_filter": "crop=ih*9/16:ih:(iw-ih*9/16)/2:0", "cs_width": "320", "cs_height": "240", "cs_duration_sec": "40.0"})"_s
        << u"[INFO] ⚠️ Eye-Lock: Zoom nan cannot size a crop window. Using fallback."_s;
    QTest::newRow("ffprobe fails") << u"long.mp4"_s << u"exit 3"_s << u"1.0"_s << -1.0 << QString()
                                   << u"ShellCommandError"_s << QString();
    QTest::newRow("no video") << u"gone.mp4"_s << QString() << u"1.0"_s << -1.0 << QString()
                              << u"Gemini API Error: Video file not found at: "_s + m_scratch.filePath(u"gone.mp4"_s)
                              << QString();
}

void TestAutocrop::cropsTheSource()
{
    QFETCH(QString, clip);
    QFETCH(QString, probe);
    QFETCH(QString, zoom);
    QFETCH(double, shown);
    QFETCH(QString, during);
    QFETCH(QString, outcome);
    QFETCH(QString, logged);

    AppStateFixture fixture;
    const std::shared_ptr<JobTask> task = ProjectTrees::task(u"Auto-Center Speaker"_s);
    fixture.appState().setRootItems(
        {AnyHierarchyItem(ProjectTrees::project(u"Show"_s, {ProjectTrees::job(u"Launch Day"_s, {task})}))});
    task->setProperty(m_scratch.filePath(clip), u"cs_input_file"_s);
    if (!zoom.isEmpty())
        task->setProperty(zoom, u"zoom_factor"_s);

    const QString shadow = fixture.folder() + u"/shadow"_s;
    TaskPaths settings;
    settings.values = {{u"ffmpegPath"_s, u"/usr/bin/ffmpeg"_s},
                       {u"ffprobePath"_s, u"/usr/bin/ffprobe"_s},
                       {u"shadowFolderPath"_s, shadow}};
    if (!probe.isEmpty()) {
        const QString standIn = fixture.folder() + u"/ffprobe"_s;
        QFile script(standIn);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(probe.startsWith(u"exit"_s) ? (u"#!/bin/sh\n"_s + probe + u'\n').toUtf8()
                                                 : (u"#!/bin/sh\nprintf '%s\\n' '"_s + probe + u"'\n"_s).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        settings.values.insert(u"ffprobePath"_s, standIn);
    }

    double seen = -1;
    QJsonObject heldDuringRun;
    const FakeFaceAnalyzer analyzer([&](double time) -> std::optional<FaceObservation> {
        seen = time;
        for (const QString &key : {u"cs_width"_s, u"cs_height"_s, u"cs_duration_sec"_s}) {
            if (const std::optional<QString> value = task->property<QString>(key))
                heldDuringRun.insert(key, *value);
        }
        return FaceObservation{QRectF(0, 0, 1, 1), FaceLandmarks{{QPointF(0.5, 0.6)}, {QPointF(0.5, 0.6)}},
                               std::nullopt, std::nullopt};
    });
    RecordingLogger logger;
    const VisionFrameFilter frameFilter(analyzer, logger);
    const CancellationToken cancellation;

    QString result;
    try {
        result = Coroutines::wait(
            AutocropAction::run(task, fixture.appState(), settings, cancellation, {logger, frameFilter}));
    } catch (const ShellCommandError &) {
        result = u"ShellCommandError"_s;
    } catch (const ClipsteadError &error) {
        result = error.description();
    }

    if (outcome.startsWith(u'{'))
        QCOMPARE(object(result), object(outcome));
    else
        QCOMPARE(result, outcome);
    QCOMPARE(seen, shown);
    if (!during.isNull())
        QCOMPARE(heldDuringRun, object(during));
    // The reference frame is gone again.
    QCOMPARE(QDir(shadow).entryList(QDir::Files), QStringList());
    if (!logged.isEmpty())
        QTRY_VERIFY2(logger.lines().contains(logged), qPrintable(logger.lines().join(u'\n')));
}

QTEST_MAIN(TestAutocrop)
#include "tst_autocrop.moc"
