#include "ClipsteadCore/Foundation/Paths.h"
#include "support/MediaFixtures.h"
#include "support/StandInWhisper.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Built from the build's binary folder, which is fixed at compile time; initTestCase fails at once
// if either adapter is not executable there.
const QString adapterFolder = QStringLiteral(CLIPSTEAD_BINARY_DIR "/ClipsteadBasic");
const QString whisperAdapter = adapterFolder + u"/clipstead-mlx-whisper"_s;
const QString upscaleAdapter = adapterFolder + u"/clipstead-fx-upscale"_s;

}

class TestToolAdapters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void whisperRunsWithTemplateCommandLine();
    void whisperMapsModelNames_data();
    void whisperMapsModelNames();
    void whisperRefusesWhatItCannotMap_data();
    void whisperRefusesWhatItCannotMap();
    void whisperWithoutOpenAiWhisperFails();

    void upscaleWritesScaledCopyBesideInput_data();
    void upscaleWritesScaledCopyBesideInput();
    void upscaleRefusesBadCommandLines_data();
    void upscaleRefusesBadCommandLines();

    void checkSaysWhetherTheProgramIsThere_data();
    void checkSaysWhetherTheProgramIsThere();

private:
    QProcessEnvironment whisperEnvironment() const;
    QJsonArray recordedWhisperArguments() const;

    QTemporaryDir m_scratch;
    // Path of the clip made in initTestCase; cases copy it or read it but never write over it.
    QString m_clip;
};

void TestToolAdapters::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QVERIFY2(QFileInfo(whisperAdapter).isExecutable(), "the adapters are copied beside the executable");
    QVERIFY(QFileInfo(upscaleAdapter).isExecutable());

    QVERIFY(QDir(m_scratch.path()).mkpath(u"bin"_s));
    QVERIFY(writeStandInWhisper(m_scratch.filePath(u"bin"_s)));

    m_clip = m_scratch.filePath(u"clip.mp4"_s);
    QVERIFY(makeClip(m_clip, 64, 36, 0.5));
}

QProcessEnvironment TestToolAdapters::whisperEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, m_scratch.filePath(u"bin"_s) + u':' + environment.value(u"PATH"_s));
    environment.insert(u"STAND_IN_ARGUMENTS"_s, m_scratch.filePath(u"arguments.json"_s));
    return environment;
}

QJsonArray TestToolAdapters::recordedWhisperArguments() const
{
    QFile record(m_scratch.filePath(u"arguments.json"_s));
    // A missing record means whisper was never started, and the refusal and check cases rely on
    // this coming back as an empty array.
    if (!record.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray arguments = QJsonDocument::fromJson(record.readAll()).array();
    // Removing the record after reading it stops one case's arguments from satisfying a later
    // case's check.
    record.remove();
    return arguments;
}

void TestToolAdapters::whisperRunsWithTemplateCommandLine()
{
    // The Transcribe template's own option spelling, an input name that looks like an option, and an output
    // folder with a blank: every option arrives respelled, the input after the end of options.
    const QString output = m_scratch.filePath(u"shadow files"_s);
    QVERIFY(QDir().mkpath(output));
    const QString input = output + u"/-take one.mp4"_s;
    const ToolRunResult run = runTool(whisperAdapter,
        {input, u"--model"_s, u"mlx-community/whisper-medium"_s, u"--language"_s, u"en"_s,
         u"--output-format"_s, u"all"_s, u"--word-timestamps"_s, u"True"_s, u"--max-line-width"_s, u"30"_s,
         u"--max-line-count"_s, u"1"_s, u"--output-dir"_s, output},
        whisperEnvironment());
    QVERIFY2(run.exitCode == 0, run.standardError.constData());

    // Each hyphenated option comes back spelled with underscores, for example --output-dir as
    // --output_dir, and the hub id mlx-community/whisper-medium is reduced to medium. The input
    // follows a bare -- so that the name starting with a hyphen cannot be read as an option.
    const QJsonArray expected = QJsonArray::fromStringList(
        {u"--model"_s, u"medium"_s, u"--language"_s, u"en"_s, u"--output_format"_s, u"all"_s,
         u"--word_timestamps"_s, u"True"_s, u"--max_line_width"_s, u"30"_s, u"--max_line_count"_s, u"1"_s,
         u"--output_dir"_s, output, u"--"_s, input});
    QCOMPARE(recordedWhisperArguments(), expected);
    // One file per requested format is expected, named after the input's base name with its
    // leading hyphen and blank kept.
    QVERIFY(QFile::exists(output + u"/-take one.srt"_s));
    QVERIFY(QFile::exists(output + u"/-take one.txt"_s));
}

void TestToolAdapters::whisperMapsModelNames_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("whisperModel");
    // Each row pairs a name the adapter may receive with the short name whisper should get. For
    // example, whisper-small.en-mlx loses both its whisper- prefix and its -mlx suffix to give
    // small.en, and a bare name such as base passes through unchanged.
    QTest::newRow("hub id") << u"mlx-community/whisper-medium"_s << u"medium"_s;
    QTest::newRow("turbo") << u"mlx-community/whisper-large-v3-turbo"_s << u"large-v3-turbo"_s;
    QTest::newRow("mlx suffix") << u"mlx-community/whisper-small.en-mlx"_s << u"small.en"_s;
    QTest::newRow("quantised") << u"mlx-community/whisper-tiny-mlx-4bit"_s << u"tiny"_s;
    QTest::newRow("plain name") << u"base"_s << u"base"_s;
}

void TestToolAdapters::whisperMapsModelNames()
{
    QFETCH(QString, model);
    QFETCH(QString, whisperModel);
    const ToolRunResult run = runTool(whisperAdapter,
        {m_clip, u"--model"_s, model, u"--output-dir"_s, m_scratch.path()}, whisperEnvironment());
    QVERIFY2(run.exitCode == 0, run.standardError.constData());
    const QJsonArray arguments = recordedWhisperArguments();
    // The model option is expected to lead the forwarded arguments, which puts its mapped value at
    // index 1.
    QCOMPARE(arguments.first().toString(), u"--model"_s);
    QCOMPARE(arguments.at(1).toString(), whisperModel);
}

void TestToolAdapters::whisperRefusesWhatItCannotMap_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Each row is a command line the adapter must reject with exit code 2 before whisper runs: an
    // unknown option, a shortened option, or a value that cannot be checked.
    QTest::newRow("unknown option") << QStringList{u"--task"_s, u"translate"_s};
    QTest::newRow("abbreviated option") << QStringList{u"--lang"_s, u"en"_s};
    QTest::newRow("word timestamps not a flag") << QStringList{u"--word-timestamps"_s, u"yes"_s};
    QTest::newRow("line width not a number") << QStringList{u"--max-line-width"_s, u"wide"_s};
    QTest::newRow("unknown format") << QStringList{u"--output-format"_s, u"docx"_s};
    QTest::newRow("no input") << QStringList{u"--model"_s, u"medium"_s};
}

void TestToolAdapters::whisperRefusesWhatItCannotMap()
{
    QFETCH(QStringList, arguments);
    // Rows without --model get the clip prepended as input, so the listed fault is their only one;
    // the 'no input' row keeps its model option and leaves the input out on purpose.
    if (!arguments.contains(u"--model"_s))
        arguments.prepend(m_clip);
    const ToolRunResult run = runTool(whisperAdapter, arguments, whisperEnvironment());
    QCOMPARE(run.exitCode, 2);
    QVERIFY(!run.standardError.isEmpty());
    QVERIFY2(recordedWhisperArguments().isEmpty(), "whisper must not run");
}

void TestToolAdapters::whisperWithoutOpenAiWhisperFails()
{
    QProcessEnvironment environment = whisperEnvironment();
    environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    const ToolRunResult run = runTool(whisperAdapter, {m_clip, u"--output-dir"_s, m_scratch.path()}, environment);
    QCOMPARE(run.exitCode, 127);
    QVERIFY(run.standardError.contains("openai-whisper"));
}

void TestToolAdapters::upscaleWritesScaledCopyBesideInput_data()
{
    QTest::addColumn<QString>("fileName");
    // File names that trip up naive path splitting or shell quoting: several dots, a leading
    // hyphen with blanks and quotes, no extension, a leading dot only, and a colon prefix.
    QTest::newRow("plain") << u"clip.mp4"_s;
    QTest::newRow("several dots") << u"take.2.final.mp4"_s;
    QTest::newRow("option-like, blanks, quotes") << u"-odd name's \"$x\".mp4"_s;
    QTest::newRow("no extension") << u"raw take"_s;
    QTest::newRow("leading dot only") << u".hidden"_s;
    QTest::newRow("protocol-like") << u"concat:clip.mp4"_s;
}

void TestToolAdapters::upscaleWritesScaledCopyBesideInput()
{
    QFETCH(QString, fileName);
    // Each row gets its own folder named from its data tag, so the final count of two files
    // belongs to that row alone.
    const QString folder = m_scratch.filePath(u"upscale "_s + QLatin1String(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString input = folder + u'/' + fileName;
    QVERIFY(QFile::copy(m_clip, input));

    const ToolRunResult run = runTool(upscaleAdapter, {input, u"-w"_s, u"128"_s, u"-h"_s, u"72"_s});
    QVERIFY2(run.exitCode == 0, run.standardError.constData());

    // The template moves "<input base> Upscaled.mp4", with the base computed by the application's path rule.
    const QString output = Paths::deletingPathExtension(input) + u" Upscaled.mp4"_s;
    // The output name is printed on failure, which shows which base-name rule produced a different
    // name.
    QVERIFY2(QFile::exists(output), qPrintable(output));
    const VideoFacts scaled = probeVideo(output);
    QCOMPARE(scaled.codec, u"h264"_s);
    QCOMPARE(scaled.width, 128);
    QCOMPARE(scaled.height, 72);
    // The input must keep its original 64-pixel width, because the scaled copy is written beside
    // it and not over it.
    QCOMPARE(probeVideo(input).width, 64);
    // Only the input and one output may remain; QDir::Hidden is included so that the '.hidden' row
    // and any leftover hidden file are counted too.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestToolAdapters::upscaleRefusesBadCommandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("inputPresent");
    QTest::addColumn<int>("exitCode");
    const QStringList size{u"-w"_s, u"128"_s, u"-h"_s, u"72"_s};
    // Usage errors are expected to exit with 2 and a missing input file with 1. Every row puts the
    // input path first, whether or not the file exists.
    QTest::newRow("no height") << QStringList{u"-w"_s, u"128"_s} << true << 2;
    QTest::newRow("width not a number") << QStringList{u"-w"_s, u"wide"_s, u"-h"_s, u"72"_s} << true << 2;
    QTest::newRow("zero width") << QStringList{u"-w"_s, u"0"_s, u"-h"_s, u"72"_s} << true << 2;
    QTest::newRow("empty height") << QStringList{u"-w"_s, u"128"_s, u"-h"_s, QString()} << true << 2;
    QTest::newRow("unknown option") << size + QStringList{u"-s"_s, u"2"_s} << true << 2;
    QTest::newRow("missing input") << size << false << 1;
}

void TestToolAdapters::upscaleRefusesBadCommandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, inputPresent);
    QFETCH(int, exitCode);
    const QString folder = m_scratch.filePath(u"refused"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString input = folder + u"/clip.mp4"_s;
    // All rows share the 'refused' folder, so any copy left by an earlier row is removed first;
    // for the 'missing input' row the file then stays absent.
    QFile::remove(input);
    if (inputPresent)
        QVERIFY(QFile::copy(m_clip, input));

    const ToolRunResult run = runTool(upscaleAdapter, QStringList{input} + arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.standardError.isEmpty());
    // No output may be left beside the input after any refusal.
    QVERIFY(!QFile::exists(folder + u"/clip Upscaled.mp4"_s));
}

void TestToolAdapters::checkSaysWhetherTheProgramIsThere_data()
{
    QTest::addColumn<QString>("adapter");
    QTest::addColumn<bool>("programThere");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");

    // Only the start of the combined output is compared, so whatever follows 'runs ' may vary.
    QTest::newRow("whisper there") << whisperAdapter << true << 0 << QByteArray("clipstead-mlx-whisper: runs ");
    QTest::newRow("whisper missing") << whisperAdapter << false << 127
                                     << QByteArray("clipstead-mlx-whisper: openai-whisper's `whisper` command is "
                                                   "not on PATH");
    QTest::newRow("ffmpeg there") << upscaleAdapter << true << 0 << QByteArray("clipstead-fx-upscale: runs ");
    QTest::newRow("ffmpeg missing") << upscaleAdapter << false << 127
                                    << QByteArray("clipstead-fx-upscale: ffmpeg is not on PATH");
}

void TestToolAdapters::checkSaysWhetherTheProgramIsThere()
{
    QFETCH(QString, adapter);
    QFETCH(bool, programThere);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    // The stand-in whisper's folder, or one with ffmpeg alone; nothing else is searched.
    const QString folder = m_scratch.filePath(u"bin"_s);
    const QString ffmpegOnly = m_scratch.filePath(u"ffmpeg only"_s);
    // The link is made once and reused by later rows. It points at the ffmpeg found on the test
    // process's own PATH, so the 'ffmpeg there' row needs ffmpeg to be installed.
    if (!QFileInfo::exists(ffmpegOnly + u"/ffmpeg"_s)) {
        QVERIFY(QDir().mkpath(ffmpegOnly));
        QVERIFY(QFile::link(QStandardPaths::findExecutable(u"ffmpeg"_s), ffmpegOnly + u"/ffmpeg"_s));
    }
    const bool upscale = adapter == upscaleAdapter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, programThere ? (upscale ? ffmpegOnly : folder) : u"/nowhere"_s);

    // Asked before anything else on its command line is read: no input is needed.
    const ToolRunResult run = runTool(adapter, {u"--check"_s}, environment);
    QCOMPARE(run.exitCode, exitCode);
    // Standard output and standard error are joined because the expectations do not fix which
    // stream each message goes to.
    QVERIFY2((run.standardOutput + run.standardError).startsWith(said),
             (run.standardOutput + run.standardError).constData());
    // Even when whisper can be found, --check must only look for it and never run it.
    QVERIFY2(recordedWhisperArguments().isEmpty(), "whisper must not run");
}

QTEST_GUILESS_MAIN(TestToolAdapters)
#include "tst_tooladapters.moc"
