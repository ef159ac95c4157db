#include "ClipsteadShared/Views/Task/AIClip.h"
#include "ClipsteadShared/Views/Task/ClipProjectInputs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

class ClipProjectInputsTest : public QObject
{
    Q_OBJECT

private slots:
    void checksAClipFromAnAIAnswer_data();
    void checksAClipFromAnAIAnswer();
};

namespace {

// The clip as it comes back out of a "cs_clips" text the AI wrote.
AIClip clipFromAnswer(const QString &title, const QString &start, const QString &end)
{
    const QJsonObject clip{{u"title"_s, title}, {u"description"_s, u"Watch to the end"_s}, {u"startTime"_s, start},
                           {u"endTime"_s, end}, {u"duration"_s, 29.5}, {u"type"_s, u"Shorts"_s}};
    const QList<AIClip> clips =
        AIClip::clips(QString::fromUtf8(QJsonDocument(QJsonArray{clip}).toJson(QJsonDocument::Compact)));
    return clips.value(0);
}

}

void ClipProjectInputsTest::checksAClipFromAnAIAnswer_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    // The project's title, or the refusal when it starts with "The clip".
    QTest::addColumn<QString>("expected");

    const QString start = u"00:01:02.000"_s;
    const QString end = u"00:01:31.500"_s;
    QTest::newRow("plain") << u"Why: it works"_s << start << end << u"Why: it works"_s;
    QTest::newRow("no fraction") << u"Intro"_s << u"00:00:05"_s << u"1:00:00"_s << u"Intro"_s;
    QTest::newRow("climbs out of the folder") << u"../../.ssh/keys"_s << start << end << u"_._.._.ssh_keys"_s;
    QTest::newRow("hidden") << u".profile"_s << start << end << u"_profile"_s;
    QTest::newRow("an option") << u"-rf everything"_s << start << end << u"_rf everything"_s;
    QTest::newRow("quotes and NUL") << u"say \"hi\"\u0000now"_s << start << end << u"say _hi__now"_s;
    const auto refusal = [](const QString &which, const QString &time) {
        return u"The clip \"Hook\" cannot become a project: its %1 time \"%2\" is not a time code such as "
               u"00:01:02.500."_s.arg(which, time);
    };
    QTest::newRow("a command after the start")
        << u"Hook"_s << u"00:00:01.000; touch /tmp/owned"_s << end
        << refusal(u"start"_s, u"00:00:01.000; touch /tmp/owned"_s);
    QTest::newRow("a substitution in the end") << u"Hook"_s << start << u"$(reboot)"_s
                                               << refusal(u"end"_s, u"$(reboot)"_s);
    QTest::newRow("fraction the trimmer reads otherwise") << u"Hook"_s << u"00:00:01.5"_s << end
                                                          << refusal(u"start"_s, u"00:00:01.5"_s);
    QTest::newRow("subtitle comma") << u"Hook"_s << start << u"00:01:31,500"_s
                                    << refusal(u"end"_s, u"00:01:31,500"_s);
    QTest::newRow("minutes and seconds only") << u"Hook"_s << u"01:02"_s << end << refusal(u"start"_s, u"01:02"_s);
    QTest::newRow("no end") << u"Hook"_s << start << u""_s << refusal(u"end"_s, u""_s);
    QTest::newRow("a runaway title is cut in the message")
        << QString(70, u'w') << u"soon"_s << end
        << u"The clip \""_s + QString(60, u'w')
               + u"…\" cannot become a project: its start time \"soon\" is not a time code such as 00:01:02.500."_s;
    QTest::newRow("placeholders in the title stay text")
        << u"%1 %2"_s << u"later"_s << end
        << u"The clip \"%1 %2\" cannot become a project: its start time \"later\" is not a time code such as "
           u"00:01:02.500."_s;
}

void ClipProjectInputsTest::checksAClipFromAnAIAnswer()
{
    QFETCH(QString, title);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, expected);

    const AIClip clip = clipFromAnswer(title, start, end);
    QCOMPARE(clip.title, title);
    QString refusal;
    const std::optional<ClipProjectInputs> inputs = ClipProjectInputs::fromClip(clip, refusal);
    if (expected.startsWith(u"The clip "_s)) {
        QVERIFY(!inputs);
        QCOMPARE(refusal, expected);
        return;
    }
    QVERIFY2(inputs, qPrintable(refusal));
    QCOMPARE(inputs->title, expected);
    QCOMPARE(inputs->description, u"Watch to the end"_s);
    QCOMPARE(inputs->startTime, start);
    QCOMPARE(inputs->endTime, end);
    QCOMPARE(inputs->duration, u"29.5"_s);
}

QTEST_GUILESS_MAIN(ClipProjectInputsTest)
#include "tst_clipprojectinputs.moc"
