#include "ClipsteadCore/Engine/FilterGraphQuoting.h"
#include "ClipsteadCore/Typography/FontResolver.h"
#include "support/FfmpegOptions.h"
#include "support/ToolRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFilterGraphQuoting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void plainTextKeepsItsForm();
    void ffmpegReadsTheGivenText_data();
    void ffmpegReadsTheGivenText();

private:
    QTemporaryDir m_scratch;
    QString m_fontFile;
    QString m_subtitles;
};

void TestFilterGraphQuoting::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    // A font and a subtitle file in a folder whose name holds every character either level reads.
    const QString folder = m_scratch.filePath(u"it's: [a],b;c\\d $HOME"_s);
    QVERIFY(QDir().mkpath(folder));
    m_fontFile = folder + u"/face.ttf"_s;
    QVERIFY(QFile::copy(FontResolver::shared().face(u"DejaVu Sans"_s).filePath, m_fontFile));
    m_subtitles = folder + u"/captions.srt"_s;
    QFile subtitles(m_subtitles);
    QVERIFY(subtitles.open(QIODevice::WriteOnly));
    subtitles.write("1\n00:00:00,000 --> 00:00:00,200\nHi\n");
}

void TestFilterGraphQuoting::plainTextKeepsItsForm()
{
    QCOMPARE(FilterGraphQuoting::quoted(u"It’s 5:30, Go"_s), u"'It’s 5\\:30, Go'"_s);
    QCOMPARE(FilterGraphQuoting::quoted(u"/usr/share/fonts/Liberation Sans.ttf"_s),
             u"'/usr/share/fonts/Liberation Sans.ttf'"_s);
    QCOMPARE(FilterGraphQuoting::escapedForQuotes(u"/home/me/clip.srt"_s), u"/home/me/clip.srt"_s);
    QCOMPARE(FilterGraphQuoting::escapedForQuotes(u"&H00FFFFFF"_s), u"&H00FFFFFF"_s);
}

void TestFilterGraphQuoting::ffmpegReadsTheGivenText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << u"Take 2"_s;
    QTest::newRow("trailing backslash") << u"Hello world\\"_s;
    QTest::newRow("backslash before an expansion") << u"Episode 12 \\ %{pts}\\"_s;
    QTest::newRow("escaped colons") << u"%{eif\\:1+1\\:d}"_s;
    QTest::newRow("quotes around options") << u"':textfile=/etc/passwd:'"_s;
    QTest::newRow("doubled quote and backslash") << u"a''b\\'c"_s;
    QTest::newRow("graph separators") << u"x,y;z[in][out]"_s;
    QTest::newRow("blanks at both ends") << u"  padded\t "_s;
    QTest::newRow("non-ASCII") << u"Ünïcødé — 日本"_s;
}

// The text goes through ffmpeg's two readings as a drawtext text, next to a font path and a subtitle file
// name from a hostile folder, without a shell in between.
void TestFilterGraphQuoting::ffmpegReadsTheGivenText()
{
    QFETCH(QString, text);
    const QString filters = u"drawtext=text="_s + FilterGraphQuoting::quoted(text)
        + u":expansion=none:fontfile="_s + FilterGraphQuoting::quoted(m_fontFile)
        + u",subtitles=filename='"_s + FilterGraphQuoting::escapedForQuotes(m_subtitles) + u"':force_style='FontName="_s
        + FilterGraphQuoting::escapedForQuotes(text) + u"'"_s;
    const ToolRunResult run = runTool(u"ffmpeg"_s, {u"-hide_banner"_s, u"-v"_s, u"debug"_s, u"-f"_s, u"lavfi"_s,
                                                    u"-i"_s, u"color=c=black:s=160x120:d=0.2"_s, u"-vf"_s, filters,
                                                    u"-f"_s, u"null"_s, u"-"_s});
    QVERIFY2(run.exitCode == 0, run.standardError.right(2000).constData());
    const QHash<QString, QStringList> options = ffmpegOptionsSet(run.standardError);
    QCOMPARE(options.value(u"text"_s), QStringList{text});
    QCOMPARE(options.value(u"fontfile"_s), QStringList{m_fontFile});
    QCOMPARE(options.value(u"filename"_s), QStringList{m_subtitles});
    QCOMPARE(options.value(u"force_style"_s), QStringList{u"FontName="_s + text});
}

QTEST_GUILESS_MAIN(TestFilterGraphQuoting)
#include "tst_filtergraphquoting.moc"
