#include "ClipsteadCore/Typography/FontResolver.h"
#include "ClipsteadCore/Typography/FontTextMeasurer.h"
#include "ClipsteadCore/Typography/TextMeasurer.h"
#include "ClipsteadCore/Typography/Typography.h"
#include "ClipsteadCore/Foundation/Text.h"

#include <QFileInfo>
#include <QRawFont>
#include <QtTest>

#include <vector>

namespace {

// Every character is half the size wide and a line is the size tall, so each fit can be worked out by hand.
class HalfSizeAdvanceMeasurer : public TextMeasurer
{
public:
    QSizeF measure(const QString &text, int pixelSize) const override
    {
        calls.push_back({text, pixelSize});
        if (text.isEmpty())
            return {0, 0};
        return {0.5 * pixelSize * double(Text::graphemeCount(text)), double(pixelSize)};
    }

    struct Call {
        QString text;
        int pixelSize;
    };
    mutable std::vector<Call> calls;
};

const QString decomposedE = QStringLiteral("e\u0301");
const QString thumbsUpMediumSkin = QStringLiteral("\U0001F44D\U0001F3FD");

}

class TestTypography : public QObject
{
    Q_OBJECT

private slots:
    void wrap_data();
    void wrap();
    void layout_data();
    void layout();
    void sizeSearchBisects_data();
    void sizeSearchBisects();
    void measuresTheQuotationMarkNotTheApostrophe();

    void resolvesInstalledFaces_data();
    void resolvesInstalledFaces();
    void unknownNamesGetTheSystemFace_data();
    void unknownNamesGetTheSystemFace();
    void measuresWithTheResolvedFile_data();
    void measuresWithTheResolvedFile();
    void measuredWidthGrowsWithTheText();
    void layoutWithInstalledFonts();
};

void TestTypography::wrap_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<qint64>("lineCount");
    QTest::addColumn<QString>("expected");

    const QStringList three{"alpha", "beta", "gamma"};
    QTest::newRow("no words") << QStringList() << qint64(3) << QString();
    QTest::newRow("one line") << three << qint64(1) << "alpha beta gamma";
    QTest::newRow("line count below one") << three << qint64(0) << "alpha beta gamma";
    QTest::newRow("six short words into two lines")
        << QStringList{"one", "two", "six", "ten", "red", "big"} << qint64(2) << "one two six\rten red big";
    QTest::newRow("three balanced lines")
        << QStringList{"the", "quick", "brown", "fox", "jumps", "over", "the", "lazy", "dog"} << qint64(3)
        << "the quick brown\rfox jumps over\rthe lazy dog";
    QTest::newRow("never more lines than words") << QStringList{"a", "b"} << qint64(5) << "a\rb";
    QTest::newRow("a long word overshoots the target")
        << QStringList{"extraordinarily", "a", "b"} << qint64(2) << "extraordinarily\ra b";
    QTest::newRow("equally close keeps the word on the line")
        << QStringList{"aa", "b", "c"} << qint64(2) << "aa b\rc";
    QTest::newRow("remaining words fill the last line")
        << QStringList{"a", "b", "c", "dddddddddddd"} << qint64(2) << "a b c\rdddddddddddd";
    QTest::newRow("accents count as one character")
        << QStringList{decomposedE + decomposedE, "ab", "cd"} << qint64(2) << decomposedE + decomposedE + " ab\rcd";
    QTest::newRow("emoji sequences count as one character")
        << QStringList{thumbsUpMediumSkin + thumbsUpMediumSkin, "ab", "cd"} << qint64(2)
        << thumbsUpMediumSkin + thumbsUpMediumSkin + " ab\rcd";
}

void TestTypography::wrap()
{
    QFETCH(QStringList, words);
    QFETCH(qint64, lineCount);
    QFETCH(QString, expected);
    QCOMPARE(Typography::wrap(words, lineCount), expected);
}

void TestTypography::layout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("maxLines");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("lineHeightMultiplier");
    QTest::addColumn<double>("margin");
    QTest::addColumn<QString>("wrappedText");
    QTest::addColumn<qint64>("fontSize");
    QTest::addColumn<double>("lineHeight");

    // 8 characters are 4 x size wide: 150 fills 600 exactly.
    QTest::newRow("width limit is inclusive")
        << "abcdefgh" << qint64(1) << 600.0 << 1000.0 << 1.2 << 0.0 << "abcdefgh" << qint64(150) << 180.0;
    QTest::newRow("margin is kept on both sides")
        << "abcdefgh" << qint64(1) << 1200.0 << 1000.0 << 1.2 << 0.25 << "abcdefgh" << qint64(150) << 180.0;
    // The lines may use 0.9 of the height: 90 of 100.
    QTest::newRow("height limit is inclusive")
        << "ab" << qint64(1) << 10000.0 << 100.0 << 1.2 << 0.0 << "ab" << qint64(90) << 108.0;
    // One line is 4.5 x size wide (80 fits 360); two lines are 2 x size wide and 1.5 x size + size tall
    // (144 fills 0.9 x 400 exactly).
    QTest::newRow("more lines win with a larger size")
        << "aaaa bbbb" << qint64(2) << 360.0 << 400.0 << 1.5 << 0.0 << "aaaa\rbbbb" << qint64(144) << 216.0;
    QTest::newRow("max lines below one tries one line")
        << "aaaa bbbb" << qint64(0) << 360.0 << 400.0 << 1.5 << 0.0 << "aaaa bbbb" << qint64(80) << 120.0;
    QTest::newRow("too wide at every size and line count")
        << "aaaaaaaaaa bbbbbbbbbb cccccccccc" << qint64(4) << 100.0 << 1000.0 << 1.2 << 0.05
        << "aaaaaaaaaa bbbbbbbbbb cccccccccc" << qint64(40) << 48.0;
    QTest::newRow("short title in a large box")
        << "Hi there" << qint64(4) << 10000.0 << 10000.0 << 1.2 << 0.05 << "Hi there" << qint64(180) << 216.0;
    // Without leading both line counts are held to 90 by the height: the tie keeps one line.
    QTest::newRow("a tie keeps the fewer lines")
        << "aaaa bbbb" << qint64(2) << 10000.0 << 100.0 << 0.0 << 0.0 << "aaaa bbbb" << qint64(90) << 0.0;
    QTest::newRow("apostrophes become quotation marks")
        << "It's Bob's" << qint64(4) << 10000.0 << 10000.0 << 1.2 << 0.05 << "It\u2019s Bob\u2019s" << qint64(180)
        << 216.0;
    QTest::newRow("blanks around and between words")
        << "  \t big\u00A0 \t\u2003news  \n" << qint64(1) << 10000.0 << 10000.0 << 1.2 << 0.05 << "big news"
        << qint64(180) << 216.0;
    QTest::newRow("a line break inside the title is no word break")
        << "top\nstory" << qint64(4) << 10000.0 << 10000.0 << 1.2 << 0.05 << "top\nstory" << qint64(180) << 216.0;
    QTest::newRow("blank title") << " \n " << qint64(4) << 1000.0 << 100.0 << 1.2 << 0.05 << QString()
                                 << qint64(180) << 216.0;
}

void TestTypography::layout()
{
    QFETCH(QString, text);
    QFETCH(qint64, maxLines);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, lineHeightMultiplier);
    QFETCH(double, margin);
    QFETCH(QString, wrappedText);
    QFETCH(qint64, fontSize);
    QFETCH(double, lineHeight);

    const HalfSizeAdvanceMeasurer measurer;
    const Typography::LayoutResult result =
        Typography::layout(text, measurer, maxLines, width, height, lineHeightMultiplier, margin);
    QCOMPARE(result.wrappedText, wrappedText);
    QCOMPARE(result.fontSize, fontSize);
    QCOMPARE(result.lineHeight, lineHeight);
}

void TestTypography::sizeSearchBisects_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<qint64>("fontSize");

    QTest::newRow("nothing fits") << 10.0 << qint64(40);
    QTest::newRow("everything fits") << 100000.0 << qint64(180);
    QTest::newRow("fits up to 150") << 600.0 << qint64(150);
    QTest::newRow("fits up to 31") << 124.0 << qint64(40);
    QTest::newRow("fits up to 199") << 796.0 << qint64(180);
}

void TestTypography::sizeSearchBisects()
{
    QFETCH(double, width);
    QFETCH(qint64, fontSize);

    const HalfSizeAdvanceMeasurer measurer;
    const Typography::LayoutResult result = Typography::layout("abcdefgh", measurer, 1, width, 10000.0, 1.2, 0.0);
    QCOMPARE(result.fontSize, fontSize);
    QVERIFY2(measurer.calls.size() <= 8, qPrintable(QString::number(measurer.calls.size())));
}

void TestTypography::measuresTheQuotationMarkNotTheApostrophe()
{
    const HalfSizeAdvanceMeasurer measurer;
    Typography::layout("Don't stop what's working now", measurer, 4, 2160.0, 345.6, 1.2, 0.05);
    QVERIFY(!measurer.calls.empty());
    for (const HalfSizeAdvanceMeasurer::Call &call : measurer.calls)
        QVERIFY2(!call.text.contains(u'\''), qPrintable(call.text));
    QVERIFY(std::any_of(measurer.calls.begin(), measurer.calls.end(),
                        [](const HalfSizeAdvanceMeasurer::Call &call) { return call.text.contains(u'\u2019'); }));
}

void TestTypography::resolvesInstalledFaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("family") << "DejaVu Sans" << "DejaVuSans.ttf";
    QTest::newRow("family in another letter case") << "dejavu sans mono" << "DejaVuSansMono.ttf";
    QTest::newRow("full name") << "DejaVu Sans Condensed Bold" << "DejaVuSansCondensed-Bold.ttf";
    QTest::newRow("PostScript name") << "LiberationSerif-Italic" << "LiberationSerif-Italic.ttf";
    QTest::newRow("family with style words") << "Liberation Mono Bold Italic" << "LiberationMono-BoldItalic.ttf";
    // The names the built-in templates use, through fontconfig's metric-compatible stand-ins.
    QTest::newRow("Arial") << "Arial" << "LiberationSans-Regular.ttf";
    QTest::newRow("Arial Bold") << "Arial Bold" << "LiberationSans-Bold.ttf";
    QTest::newRow("Times New Roman Italic") << "Times New Roman Italic" << "LiberationSerif-Italic.ttf";
    QTest::newRow("Courier New") << "Courier New" << "LiberationMono-Regular.ttf";
    QTest::newRow("Arial Black, not installed, as the heaviest Arial") << "Arial Black Italic"
                                                                      << "LiberationSans-BoldItalic.ttf";
}

void TestTypography::resolvesInstalledFaces()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);

    const FontResolver::Face face = FontResolver::shared().face(name);
    QCOMPARE(QFileInfo(face.filePath).fileName(), fileName);
    QVERIFY(QFileInfo(face.filePath).isFile());
}

void TestTypography::unknownNamesGetTheSystemFace_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("empty") << QString();
    QTest::newRow("unknown family") << "No Such Font Anywhere";
    QTest::newRow("unknown family with a style word") << "No Such Font Bold";
    QTest::newRow("misspelt style word") << "Arial Boldd";
    QTest::newRow("style word alone") << "Bold";
    // fontconfig only prefers Liberation Sans for Helvetica; it does not declare it a stand-in.
    QTest::newRow("weakly bound family") << "Helvetica";
}

void TestTypography::unknownNamesGetTheSystemFace()
{
    QFETCH(QString, name);

    FontResolver resolver;
    const FontResolver::Face system = resolver.systemFace();
    QVERIFY(QFileInfo(system.filePath).isFile());
    QVERIFY(!system.family.isEmpty());
    QCOMPARE(resolver.face(name), system);
}

void TestTypography::measuresWithTheResolvedFile_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("regular face") << "DejaVu Sans";
    QTest::newRow("one of several faces of a family") << "DejaVu Sans Condensed Bold";
    QTest::newRow("stand-in face") << "Arial Bold";
    QTest::newRow("system face") << "No Such Font Anywhere";
}

void TestTypography::measuresWithTheResolvedFile()
{
    QFETCH(QString, name);

    const FontResolver::Face face = FontResolver::shared().face(name);
    const FontTextMeasurer measurer(face);
    const QRawFont used = QRawFont::fromFont(measurer.font(100));
    const QRawFont file(face.filePath, 100, QFont::PreferNoHinting);
    QVERIFY(used.isValid());
    QVERIFY(file.isValid());
    // The font header carries the file's checksum and dates, so equal headers mean the same file.
    QCOMPARE(used.fontTable("head"), file.fontTable("head"));
    // Sizes are pixels, not points scaled by the screen's resolution.
    QCOMPARE(measurer.measure("Title", 100).height(), file.ascent() + file.descent() + file.leading());
}

void TestTypography::measuredWidthGrowsWithTheText()
{
    const FontTextMeasurer measurer(FontResolver::shared().face("Arial Bold"));
    const QSizeF one = measurer.measure("W", 80);
    const QSizeF two = measurer.measure("WW", 80);
    const QSizeF sentence = measurer.measure("WW and more", 80);
    QVERIFY(one.width() > 0);
    QVERIFY(two.width() > one.width());
    QVERIFY(sentence.width() > two.width());
    QVERIFY(one.height() > 0);
    QCOMPARE(two.height(), one.height());
    // Unhinted: twice the size is twice the width, up to the 1/64 pixel the advances are kept in.
    QVERIFY(qAbs(measurer.measure("WW", 160).width() - 2 * two.width()) <= 2.0 / 64);
    QCOMPARE(measurer.measure(QString(), 80), QSizeF(0, 0));
    QCOMPARE(measurer.measure("W\nWW and more", 80), QSizeF(sentence.width(), 2 * one.height()));
}

void TestTypography::layoutWithInstalledFonts()
{
    const QString title = "Why the quiet ones build the loudest things";
    const Typography::LayoutResult narrow = Typography::layout(title, "Arial Bold", 4, 540.0, 345.6, 1.2, 0.05);
    const Typography::LayoutResult wide = Typography::layout(title, "Arial Bold", 4, 2160.0, 345.6, 1.2, 0.05);
    QVERIFY2(narrow.fontSize >= 40 && narrow.fontSize < wide.fontSize && wide.fontSize <= 180,
             qPrintable(QStringLiteral("%1 %2").arg(narrow.fontSize).arg(wide.fontSize)));
    QCOMPARE(narrow.wrappedText.split(u'\r').join(u' '), title);
    QCOMPARE(wide.lineHeight, 1.2 * double(wide.fontSize));

    const QString systemFamily = FontResolver::shared().systemFace().family;
    QCOMPARE(Typography::layout(title, "No Such Font Anywhere", 4, 1080.0, 345.6, 1.2, 0.05),
             Typography::layout(title, systemFamily, 4, 1080.0, 345.6, 1.2, 0.05));
}

QTEST_MAIN(TestTypography)
#include "tst_typography.moc"
