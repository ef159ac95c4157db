#include "ClipsteadShared/Views/Task/TimeCode.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TimeCodeTest : public QObject
{
    Q_OBJECT

private slots:
    void formatsMilliseconds_data();
    void formatsMilliseconds();
    void parsesLeniently_data();
    void parsesLeniently();
    void roundTrips();
    void tellsUnambiguousTimeCodes_data();
    void tellsUnambiguousTimeCodes();
};

void TimeCodeTest::formatsMilliseconds_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << qint64(0) << u"00:00:00.000"_s;
    QTest::newRow("one hour, two minutes, five and a half seconds") << qint64(3'725'500) << u"01:02:05.500"_s;
    QTest::newRow("last millisecond of a second") << qint64(999) << u"00:00:00.999"_s;
    QTest::newRow("290 ms, which a double would give as .289") << qint64(290) << u"00:00:00.290"_s;
    QTest::newRow("99 hours") << qint64(99) * 3'600'000 + 3'599'999 << u"99:59:59.999"_s;
    QTest::newRow("100 hours") << qint64(360'000'000) << u"100:00:00.000"_s;
    QTest::newRow("beyond 32 bits") << qint64(10'000) * 3'600'000 + 1 << u"10000:00:00.001"_s;
    QTest::newRow("negative keeps the sign per field") << qint64(-1500) << u"00:00:-1.-500"_s;
}

void TimeCodeTest::formatsMilliseconds()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, expected);
    QCOMPARE(TimeCode::formatTime(milliseconds), expected);
}

void TimeCodeTest::parsesLeniently_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("milliseconds");

    QTest::newRow("canonical") << u"01:02:05.500"_s << qint64(3'725'500);
    QTest::newRow("comma as decimal mark") << u"00:01:30,250"_s << qint64(90'250);
    QTest::newRow("one fraction digit counts milliseconds") << u"00:00:01.5"_s << qint64(1005);
    QTest::newRow("four fraction digits count milliseconds") << u"00:00:01.5000"_s << qint64(6000);
    QTest::newRow("further parts ignored") << u"00:00:01.250.9"_s << qint64(1250);
    QTest::newRow("no fraction") << u"00:01:00"_s << qint64(60'000);
    QTest::newRow("single digits") << u"1:2:3"_s << qint64(3'723'000);
    QTest::newRow("fields beyond their range") << u"00:00:75.000"_s << qint64(75'000);
    QTest::newRow("hours beyond 99") << u"100:00:00.000"_s << qint64(360'000'000);
    QTest::newRow("fractional minutes") << u"00:1.5:00"_s << qint64(90'000);
    QTest::newRow("exponent") << u"1e0:00:00"_s << qint64(3'600'000);
    QTest::newRow("half a millisecond rounds away from zero") << u"00:00:00.5e-1"_s << qint64(1);
    QTest::newRow("fraction of a millisecond in the minutes") << u"00:0.0001:00"_s << qint64(6);
    QTest::newRow("rounds to the nearest millisecond") << u"0.0000004:00:00"_s << qint64(1);
    QTest::newRow("plain seconds") << u"90"_s << qint64(0);
    QTest::newRow("two pieces") << u"01:02"_s << qint64(0);
    QTest::newRow("four pieces") << u"00:01:02:03"_s << qint64(0);
    QTest::newRow("empty") << u""_s << qint64(0);
    QTest::newRow("end of file") << u"End of File"_s << qint64(0);
    QTest::newRow("trimmer's empty end") << u"--:--:--.---"_s << qint64(0);
    QTest::newRow("leading blank makes hours 0") << u" 01:00:05"_s << qint64(5000);
    QTest::newRow("trailing blank makes seconds 0") << u"00:01:05 "_s << qint64(60'000);
    QTest::newRow("infinite hours") << u"inf:00:00"_s << qint64(0);
    QTest::newRow("not-a-number hours") << u"nan:00:00"_s << qint64(0);
    QTest::newRow("beyond what milliseconds count") << u"1e300:00:00"_s << qint64(0);
}

void TimeCodeTest::parsesLeniently()
{
    QFETCH(QString, text);
    QFETCH(qint64, milliseconds);
    QCOMPARE(TimeCode::parseTime(text), milliseconds);
}

void TimeCodeTest::roundTrips()
{
    for (const qint64 milliseconds : {qint64(0), qint64(1), qint64(83'250), qint64(3'725'500), qint64(359'999'999),
                                      qint64(360'000'000), qint64(36'000'000'123)}) {
        const QString text = TimeCode::formatTime(milliseconds);
        QCOMPARE(TimeCode::parseTime(text), milliseconds);
        QCOMPARE(TimeCode::formatTime(TimeCode::parseTime(text)), text);
    }
    QCOMPARE(TimeCode::parseTime(TimeCode::zero), 0);
}

void TimeCodeTest::tellsUnambiguousTimeCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unambiguous");

    QTest::newRow("canonical") << u"00:01:02.500"_s << true;
    QTest::newRow("no fraction") << u"00:01:02"_s << true;
    QTest::newRow("one hour digit") << u"1:01:02.000"_s << true;
    QTest::newRow("four hour digits") << u"1234:00:00.000"_s << true;
    QTest::newRow("five hour digits") << u"12345:00:00.000"_s << false;
    QTest::newRow("60 minutes") << u"00:60:00.000"_s << false;
    QTest::newRow("60 seconds") << u"00:00:60.000"_s << false;
    QTest::newRow("one fraction digit") << u"00:00:01.5"_s << false;
    QTest::newRow("four fraction digits") << u"00:00:01.5000"_s << false;
    QTest::newRow("comma") << u"00:00:01,500"_s << false;
    QTest::newRow("one minute digit") << u"00:1:02.000"_s << false;
    QTest::newRow("minutes and seconds only") << u"01:02.000"_s << false;
    QTest::newRow("empty") << u""_s << false;
    QTest::newRow("sign") << u"-00:00:01.000"_s << false;
    QTest::newRow("trailing line break") << u"00:00:01.000\n"_s << false;
    QTest::newRow("leading blank") << u" 00:00:01.000"_s << false;
    QTest::newRow("command after it") << u"00:00:01.000; touch /tmp/x"_s << false;
    QTest::newRow("other digits") << u"00:00:0\u0661.000"_s << false;
}

void TimeCodeTest::tellsUnambiguousTimeCodes()
{
    QFETCH(QString, text);
    QFETCH(bool, unambiguous);
    QCOMPARE(TimeCode::isUnambiguous(text), unambiguous);
}

QTEST_GUILESS_MAIN(TimeCodeTest)
#include "tst_timecode.moc"
