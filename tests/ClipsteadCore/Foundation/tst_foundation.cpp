/*
 * Data-driven Qt tests pin down how the Text, Numbers and Paths helpers and DomainError behave.
 * Each *_data slot builds a table of named rows. Its partner slot fetches one row at a time and
 * compares the helper's result with the expected columns, so a new case needs only a new row.
 * Numbers are checked in both directions: formatted text must parse back to the same double. The
 * locale test changes the process's numeric locale and restores it before any check can return.
 */
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/Numbers.h"
#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "support/FolderTexts.h"

#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

using OptionalDouble = std::optional<double>;
using OptionalWhole = std::optional<qint64>;
// std::optional has no metatype of its own; these declarations let QTest::addColumn and QFETCH
// carry an optional double or qint64, where an empty optional stands for text that must be
// refused.
Q_DECLARE_METATYPE(OptionalDouble)
Q_DECLARE_METATYPE(OptionalWhole)

class FoundationTest : public QObject
{
    Q_OBJECT

private slots:
    void trimming_data();
    void trimming();
    void graphemes_data();
    void graphemes();
    void md5_data();
    void md5();
    void prettyPrintedJSON_data();
    void prettyPrintedJSON();
    void urlValidity_data();
    void urlValidity();
    void parseDouble_data();
    void parseDouble();
    void parseDoubleIgnoresUserLocale();
    void parseWholeNumber_data();
    void parseWholeNumber();
    void truncatedWholeNumber_data();
    void truncatedWholeNumber();
    void formatNumber_data();
    void formatNumber();
    void formatNumberWithFraction_data();
    void formatNumberWithFraction();
    void paths_data();
    void paths();
    void folderOfASettingsText_data();
    void folderOfASettingsText();
    void domainErrorDescribesItsMessage();
};

void FoundationTest::trimming_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "abc" << "abc";
    // Trimming removes ASCII control blanks from both ends; tab, CR and LF all go, while blanks
    // between words stay, as the inner-blanks row shows.
    QTest::newRow("ascii blanks and breaks") << " \t\r\n abc \n" << "abc";
    QTest::newRow("vertical tab and form feed") << "\v\fabc\f" << "abc";
    // U+00A0, U+3000 and U+2003 are Unicode spaces, so a trim that knew only ASCII would leave
    // them in place.
    QTest::newRow("no-break and ideographic spaces") << QStringLiteral("\u00A0\u3000abc\u2003") << "abc";
    QTest::newRow("line and paragraph separators, NEL") << QStringLiteral("\u2028\u0085abc\u2029") << "abc";
    QTest::newRow("inner blanks stay") << "  a  b  " << "a  b";
    // U+200B is a format character, not white space, so it must survive at the start; the expected
    // text keeps it.
    QTest::newRow("zero-width space is not white space") << QStringLiteral("\u200Babc") << QStringLiteral("\u200Babc");
    // Text made only of blanks trims to empty, the same as empty input.
    QTest::newRow("only blanks") << " \n\t " << "";
    QTest::newRow("empty") << "" << "";
}

void FoundationTest::trimming()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Text::trimmed(text), expected);
}

void FoundationTest::graphemes_data()
{
    QTest::addColumn<QString>("text");
    // count is in graphemes; afterFirst is the QString offset, in UTF-16 units, just past the
    // first grapheme.
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<qsizetype>("afterFirst");
    QTest::newRow("ascii") << "abc" << qsizetype(3) << qsizetype(1);
    // U+2764 and the selector U+FE0F form one grapheme of two units, so the count is three and the
    // offset is 2.
    QTest::newRow("heart with variation selector")
        << QStringLiteral("\u2764\uFE0Fab") << qsizetype(3) << qsizetype(2);
    // Three characters outside the BMP take two units each and the two joiners take one each: 3×2
    // + 2 = 8 units for the first grapheme, then x makes a count of 2.
    QTest::newRow("family emoji sequence")
        << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467x") << qsizetype(2) << qsizetype(8);
    QTest::newRow("decomposed accent") << QStringLiteral("e\u0301a") << qsizetype(2) << qsizetype(2);
    // CR followed by LF is a single grapheme, so x is the second grapheme and the first ends at
    // offset 2.
    QTest::newRow("carriage return with line feed") << "\r\nx" << qsizetype(2) << qsizetype(2);
    // One base letter plus 40 combining acute marks is still one grapheme of 41 units, so a long
    // run of marks must not be split.
    QTest::newRow("long run of combining marks")
        << QStringLiteral("a") + QString(40, QChar(0x0301)) + QStringLiteral("b") << qsizetype(2) << qsizetype(41);
    QTest::newRow("empty") << "" << qsizetype(0) << qsizetype(0);
}

void FoundationTest::graphemes()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(qsizetype, afterFirst);
    QCOMPARE(Text::graphemeCount(text), count);
    QCOMPARE(Text::graphemeOffset(text, 1), afterFirst);
    // The offset after the last grapheme is the full length; for empty text, count 0 gives 0.
    QCOMPARE(Text::graphemeOffset(text, count), text.size());
    // An index past the end is clamped to the text's length rather than running off it.
    QCOMPARE(Text::graphemeOffset(text, count + 1), text.size());
}

void FoundationTest::md5_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << "" << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("a") << "a" << "0cc175b9c0f1b6a831c399e269772661";
    QTest::newRow("abc") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("message digest") << "message digest" << "f96b697d7cb7938d525a2f31aaf161d0";
    QTest::newRow("alphabet") << "abcdefghijklmnopqrstuvwxyz" << "c3fcd3d76192e4007dfb496cca67e13b";
    // The precomposed and decomposed spellings look the same but hash differently, so md5 digests
    // the characters as given, with no normalisation first.
    QTest::newRow("precomposed") << QStringLiteral("caf\u00E9") << "07117fe4a1ebd544965dc19573183da2";
    QTest::newRow("decomposed") << QStringLiteral("cafe\u0301") << "10a85865ce7a7d2f0dc3faf37c617a8d";
}

void FoundationTest::md5()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(Text::md5(text), digest);
}

void FoundationTest::prettyPrintedJSON_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Members come out sorted by key, indented by four spaces, one to a line, with a final
    // newline.
    QTest::newRow("keys sorted, one member a line") << R"({"b":1,"a":"x"})" << "{\n    \"a\": \"x\",\n    \"b\": 1\n}\n";
    QTest::newRow("array") << "[1,2]" << "[\n    1,\n    2\n]\n";
}

void FoundationTest::prettyPrintedJSON()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Text::prettyPrintedJSON(text), expected);
    // Input that is neither an object nor an array, bare scalars and empty text included, yields a
    // message beginning "Error parsing JSON: " rather than an exception; this is checked again on
    // every row, and the failing input names the failure.
    for (const char *invalid : {"42", "\"text\"", "not json", ""})
        QVERIFY2(Text::prettyPrintedJSON(QString::fromUtf8(invalid)).startsWith("Error parsing JSON: "), invalid);
}

void FoundationTest::urlValidity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("web address") << "https://www.youtube.com/watch?v=abc" << true;
    QTest::newRow("file address") << "file:///tmp/a.mp4" << true;
    // A blank inside the path is accepted, so isValidUrl treats it as something to encode rather
    // than as a fault.
    QTest::newRow("blank inside is encoded") << "https://example.com/a b" << true;
    // Text without a scheme still counts as a valid relative address; only empty text and a
    // malformed part such as a non-numeric port are refused.
    QTest::newRow("relative text") << "some/path" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("broken port") << "http://example.com:abc/" << false;
}

void FoundationTest::urlValidity()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(Text::isValidUrl(text), valid);
}

void FoundationTest::parseDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalDouble>("expected");
    QTest::newRow("fraction") << "4.2" << OptionalDouble(4.2);
    QTest::newRow("exponent") << "1e3" << OptionalDouble(1000.0);
    QTest::newRow("signs") << "-2.5" << OptionalDouble(-2.5);
    QTest::newRow("plus") << "+7" << OptionalDouble(7.0);
    // Hexadecimal and the spellings inf and Infinity are accepted alongside the decimal and
    // exponent forms.
    QTest::newRow("hexadecimal") << "0x10" << OptionalDouble(16.0);
    QTest::newRow("infinity") << "inf" << OptionalDouble(std::numeric_limits<double>::infinity());
    QTest::newRow("long infinity") << "-Infinity" << OptionalDouble(-std::numeric_limits<double>::infinity());
    // Parsing is strict: a blank before or after, leftover characters, or a comma for the decimal
    // point all make the result empty rather than a partial value.
    QTest::newRow("leading blank") << " 4.2" << OptionalDouble();
    QTest::newRow("leading tab") << "\t4.2" << OptionalDouble();
    QTest::newRow("trailing blank") << "4.2 " << OptionalDouble();
    QTest::newRow("leftover") << "42abc" << OptionalDouble();
    QTest::newRow("comma") << "4,2" << OptionalDouble();
    // A NUL in the middle must not end the text early: "4.2" followed by NUL and "1" is refused,
    // not read as 4.2.
    QTest::newRow("embedded NUL") << QStringLiteral("4.2") + QChar(0) + QStringLiteral("1") << OptionalDouble();
    QTest::newRow("empty") << "" << OptionalDouble();
}

void FoundationTest::parseDouble()
{
    QFETCH(QString, text);
    QFETCH(OptionalDouble, expected);
    QCOMPARE(Numbers::parseDouble(text), expected);
}

void FoundationTest::parseDoubleIgnoresUserLocale()
{
    // A German user's locale writes decimals with a comma; stored numbers must not follow it.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Whether the switch worked is kept and checked later, so the locale is restored before any
    // QVERIFY can return from the test.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const auto value = Numbers::parseDouble(QStringLiteral("4.2"));
    const auto comma = Numbers::parseDouble(QStringLiteral("4,2"));
    const auto nan = Numbers::parseDouble(QStringLiteral("nan"));
    // The locale is restored here, ahead of every check, because a failing QVERIFY returns at once
    // and would leave the German numeric locale in place for the tests after it.
    std::setlocale(LC_NUMERIC, previous.c_str());
    QVERIFY2(switched, "the de_DE.UTF-8 locale comes with locales-all");
    QVERIFY(value && *value == 4.2);
    // Under that locale a comma would be the decimal point; parseDouble still refuses "4,2", and
    // "nan" still parses to NaN.
    QVERIFY(!comma);
    QVERIFY(nan && std::isnan(*nan));
}

void FoundationTest::parseWholeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalWhole>("expected");
    QTest::newRow("plain") << "42" << OptionalWhole(42);
    QTest::newRow("plus") << "+42" << OptionalWhole(42);
    QTest::newRow("minus") << "-42" << OptionalWhole(-42);
    // The bounds of qint64 parse exactly; one past either end, 2^63 or -2^63 - 1, overflows and
    // gives no value rather than a wrapped one.
    QTest::newRow("64-bit maximum") << "9223372036854775807" << OptionalWhole(std::numeric_limits<qint64>::max());
    QTest::newRow("64-bit minimum") << "-9223372036854775808" << OptionalWhole(std::numeric_limits<qint64>::min());
    QTest::newRow("overflow") << "9223372036854775808" << OptionalWhole();
    QTest::newRow("underflow") << "-9223372036854775809" << OptionalWhole();
    QTest::newRow("leading blank") << " 42" << OptionalWhole();
    QTest::newRow("fraction") << "4.2" << OptionalWhole();
    QTest::newRow("leftover") << "42abc" << OptionalWhole();
    // A sign needs digits after it, and only one sign is taken.
    QTest::newRow("sign alone") << "-" << OptionalWhole();
    QTest::newRow("two signs") << "+-4" << OptionalWhole();
    // Only ASCII digits count; digits from other scripts are refused.
    QTest::newRow("non-ASCII digit") << QStringLiteral("\u0664\u0662") << OptionalWhole();
    QTest::newRow("empty") << "" << OptionalWhole();
}

void FoundationTest::parseWholeNumber()
{
    QFETCH(QString, text);
    QFETCH(OptionalWhole, expected);
    QCOMPARE(Numbers::parseWholeNumber(text), expected);
}

void FoundationTest::truncatedWholeNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<OptionalWhole>("expected");
    // Conversion truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    QTest::newRow("toward zero") << 2.9 << OptionalWhole(2);
    QTest::newRow("negative toward zero") << -2.9 << OptionalWhole(-2);
    // -2^63 is exactly representable as a double and equals the qint64 minimum, so it converts;
    // 2^63 is one past the maximum and gives no value, as do 1e19, NaN and infinity.
    QTest::newRow("minimum") << -9223372036854775808.0 << OptionalWhole(std::numeric_limits<qint64>::min());
    QTest::newRow("2^63") << 9223372036854775808.0 << OptionalWhole();
    QTest::newRow("1e19") << 1e19 << OptionalWhole();
    QTest::newRow("nan") << std::nan("") << OptionalWhole();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << OptionalWhole();
}

void FoundationTest::truncatedWholeNumber()
{
    QFETCH(double, value);
    QFETCH(OptionalWhole, expected);
    QCOMPARE(Numbers::truncatedWholeNumber(value), expected);
}

void FoundationTest::formatNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integral") << 1080.0 << "1080";
    // Negative zero prints as "0" here, whereas formatWithFraction keeps the sign.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("fraction") << 2.5 << "2.5";
    // Output is the shortest text that reads back as the same double: 0.1 rather than its full
    // binary expansion, and 1/3 with 16 digits.
    QTest::newRow("shortest round trip") << 0.1 << "0.1";
    QTest::newRow("third") << 1.0 / 3.0 << "0.3333333333333333";
    // Integral values beyond what 64 bits can hold switch to exponent form, as 1e20 does.
    QTest::newRow("beyond 64 bits") << 1e20 << "1e+20";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
}

void FoundationTest::formatNumber()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(Numbers::format(value), text);
    // Only finite values are read back, and each formatted text must parse to the same double;
    // -0.0 passes because "0" parses to a zero that compares equal to it.
    if (std::isfinite(value))
        QCOMPARE(Numbers::parseDouble(text), OptionalDouble(value));
}

void FoundationTest::formatNumberWithFraction_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Whole numbers keep a ".0" so the text always reads as a fraction: 90 becomes "90.0".
    QTest::newRow("whole") << 90.0 << "90.0";
    QTest::newRow("whole with trailing zeros") << 3723.0 << "3723.0";
    QTest::newRow("negative whole") << -45.0 << "-45.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    // Here the sign of negative zero is kept.
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("fraction") << 45.5 << "45.5";
    QTest::newRow("below one") << 0.25 << "0.25";
    // 0.1 + 0.2 is not exactly 0.3 as a double, and the shortest round-trip text shows that
    // difference.
    QTest::newRow("shortest round trip") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("smallest plain") << 0.0001 << "0.0001";
    // The plain form holds down to 0.0001; 0.00001 switches to exponent form with a two-digit
    // exponent, "1e-05".
    QTest::newRow("small in exponent form") << 0.00001 << "1e-05";
    // 2^53 = 9007199254740992 still prints in full with ".0", while 1e16, above it, prints as
    // "1e+16".
    QTest::newRow("2^53 stays plain") << 9007199254740992.0 << "9007199254740992.0";
    QTest::newRow("beyond 2^53 in exponent form") << 1e16 << "1e+16";
    QTest::newRow("three-digit exponent") << -1.5e300 << "-1.5e+300";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "nan";
}

void FoundationTest::formatNumberWithFraction()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(Numbers::formatWithFraction(value), text);
    // NaN is skipped because it never compares equal to itself; the other rows must parse back to
    // the very same double.
    if (std::isfinite(value))
        QCOMPARE(Numbers::parseDouble(text), OptionalDouble(value));
}

void FoundationTest::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("withoutExtension");
    QTest::addColumn<QString>("parent");
    // For each path the columns hold its last component, its extension, the path without that
    // extension, and its parent.
    QTest::newRow("file") << "/tmp/scratch.tiff" << "scratch.tiff" << "tiff" << "/tmp/scratch" << "/tmp";
    QTest::newRow("no extension") << "/tmp/scratch" << "scratch" << "" << "/tmp/scratch" << "/tmp";
    // A trailing slash is ignored: the last component is "lock" and the parent is "/tmp".
    QTest::newRow("trailing slash") << "/tmp/lock/" << "lock" << "" << "/tmp/lock" << "/tmp";
    // Doubled slashes collapse, so deletingPathExtension gives "/tmp/a" with a single slash.
    QTest::newRow("doubled slashes") << "/tmp//a.mp4" << "a.mp4" << "mp4" << "/tmp/a" << "/tmp";
    // Only the final extension counts: "b.tar.gz" has extension "gz".
    QTest::newRow("two extensions") << "/a/b.tar.gz" << "b.tar.gz" << "gz" << "/a/b.tar" << "/a";
    // A leading dot marks a hidden name, not an extension, and a trailing dot gives an empty
    // extension with the name left whole.
    QTest::newRow("hidden file") << "/a/.profile" << ".profile" << "" << "/a/.profile" << "/a";
    QTest::newRow("trailing dot") << "/a/b." << "b." << "" << "/a/b." << "/a";
    QTest::newRow("dot in folder only") << "/a.d/b" << "b" << "" << "/a.d/b" << "/a.d";
    QTest::newRow("top level") << "/tmp" << "tmp" << "" << "/tmp" << "/";
    // The root is its own last component and its own parent; a relative name has an empty parent.
    QTest::newRow("root") << "/" << "/" << "" << "/" << "/";
    QTest::newRow("relative name") << "clip.mov" << "clip.mov" << "mov" << "clip" << "";
    QTest::newRow("empty") << "" << "" << "" << "" << "";
}

void FoundationTest::paths()
{
    QFETCH(QString, path);
    QFETCH(QString, last);
    QFETCH(QString, extension);
    QFETCH(QString, withoutExtension);
    QFETCH(QString, parent);
    QCOMPARE(Paths::lastPathComponent(path), last);
    QCOMPARE(Paths::pathExtension(path), extension);
    QCOMPARE(Paths::deletingPathExtension(path), withoutExtension);
    QCOMPARE(Paths::deletingLastPathComponent(path), parent);
    // Appending the last component back onto the parent rebuilds the path in normal form. For
    // example, "/tmp//a.mp4" rebuilds as "/tmp/a.mp4". "/tmp", whose parent is "/", rebuilds as
    // "/tmp" because the root parent becomes an empty string before the slash. Relative names
    // rebuild as the name alone, and empty and root paths are skipped.
    if (!path.isEmpty() && path != u"/")
        QCOMPARE(Paths::appendingPathComponent(Paths::deletingLastPathComponent(path), last),
                 path.startsWith(u'/') ? QStringLiteral("%1/%2").arg(parent == u"/" ? QString() : parent, last)
                                       : last);
}

void FoundationTest::folderOfASettingsText_data()
{
    // Rows and their text and folder columns come from the shared FolderTexts helper.
    FolderTexts::addRows();
}

void FoundationTest::folderOfASettingsText()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    // An empty folder column means the text names no folder, so absoluteFolder must return
    // nullopt.
    QCOMPARE(Paths::absoluteFolder(text), folder.isEmpty() ? std::nullopt : std::optional(folder));
}

void FoundationTest::domainErrorDescribesItsMessage()
{
    const DomainError error(QStringLiteral("Backend"), 401, QStringLiteral("Unauthorized"));
    // Read through the ClipsteadError base, description and what() both give the message alone,
    // without domain or code.
    const ClipsteadError &base = error;
    QCOMPARE(base.description(), QStringLiteral("Unauthorized"));
    QCOMPARE(QByteArray(base.what()), QByteArray("Unauthorized"));
    QCOMPARE(error.code(), 401);
    QCOMPARE(error.domain(), QStringLiteral("Backend"));
}

QTEST_GUILESS_MAIN(FoundationTest)
#include "tst_foundation.moc"
