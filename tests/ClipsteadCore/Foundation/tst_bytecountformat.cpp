/*
 * Checks ByteCountFormat::fileSize against a table of byte counts and locales, comparing whole
 * strings. The rows expect steps of 1000 between units and rounding that can carry into the next
 * unit. They expect no decimals for bytes and kilobytes, one for megabytes and two from gigabytes
 * up, with trailing zeros dropped. The locale sets the decimal separator.
 */
#include "ClipsteadCore/Foundation/ByteCountFormat.h"

#include <QTest>

#include <limits>

class TestByteCountFormat : public QObject
{
    Q_OBJECT

private slots:
    void fileSize_data();
    void fileSize();
};

void TestByteCountFormat::fileSize_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");

    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // A count of zero is expected as "Zero KB", not as "0 bytes".
    QTest::newRow("zero") << quint64(0) << english << "Zero KB";
    QTest::newRow("one byte") << quint64(1) << english << "1 byte";
    QTest::newRow("bytes") << quint64(999) << english << "999 bytes";
    QTest::newRow("one kilobyte is a thousand bytes") << quint64(1000) << english << "1 KB";
    QTest::newRow("kilobytes round to whole") << quint64(1499) << english << "1 KB";
    QTest::newRow("half a kilobyte rounds up") << quint64(1500) << english << "2 KB";
    QTest::newRow("largest whole kilobytes") << quint64(999'499) << english << "999 KB";
    // 999'500 bytes rounds to 1000 KB, which is expected as 1 MB rather than "1000 KB".
    QTest::newRow("a thousand kilobytes become a megabyte") << quint64(999'500) << english << "1 MB";
    QTest::newRow("megabytes without trailing zero") << quint64(1'000'000) << english << "1 MB";
    QTest::newRow("megabytes with one decimal") << quint64(12'345'678) << english << "12.3 MB";
    // 999'950'000 bytes is 999.95 MB, which rounds up to 1000.0 MB and so is expected as 1 GB.
    QTest::newRow("a thousand megabytes become a gigabyte") << quint64(999'950'000) << english << "1 GB";
    QTest::newRow("gigabytes with two decimals") << quint64(4'070'000'000) << english << "4.07 GB";
    QTest::newRow("terabytes") << quint64(2'500'000'000'000) << english << "2.5 TB";
    // 18'446'744'073'709'551'615 bytes over 10^18 is 18.446…, so two decimals give 18.45 EB.
    QTest::newRow("largest count") << std::numeric_limits<quint64>::max() << english << "18.45 EB";
    QTest::newRow("decimal comma of the locale") << quint64(1'500'000) << german << "1,5 MB";
    QTest::newRow("bytes in another locale") << quint64(532) << german << "532 bytes";
}

void TestByteCountFormat::fileSize()
{
    QFETCH(quint64, bytes);
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(ByteCountFormat::fileSize(bytes, locale), expected);
}

QTEST_GUILESS_MAIN(TestByteCountFormat)
#include "tst_bytecountformat.moc"
