#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadShared/Views/Task/AIClip.h"
#include "ClipsteadShared/Views/Task/ThumbnailCandidate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class AIResultsTest : public QObject
{
    Q_OBJECT

private slots:
    void readsFlexStringsLeniently_data();
    void readsFlexStringsLeniently();
    void decodesClipsOrShowsTheHint_data();
    void decodesClipsOrShowsTheHint();
    void marksACreatedClip();
    void decodesCandidatesOrShowsTheHint_data();
    void decodesCandidatesOrShowsTheHint();
    void ranksCandidatesByScore_data();
    void ranksCandidatesByScore();
};

namespace {

QString clipJson(const QString &title, const QString &duration, const QString &extra = {})
{
    return uR"({"title":"%1","description":"A hook","startTime":"00:00:01.000","endTime":"00:00:39.500",)"
           uR"("duration":%2,"type":"Shorts"%3})"_s.arg(title, duration, extra);
}

QString candidateJson(const QString &path, const QString &score)
{
    return uR"({"path":"%1","timestamp":"12.5","score":%2,"emotion":"Joy"})"_s.arg(path, score);
}

// The error lines the shared logger takes while `work` runs, once the queued lines have landed.
QStringList errorsDuring(const std::function<void()> &work)
{
    QSignalSpy logged(&ConsoleLogger::shared(), &ConsoleLogger::logMessagesChanged);
    const qsizetype before = ConsoleLogger::shared().logMessages().size();
    work();
    QCoreApplication::processEvents();
    if (logged.isEmpty())
        return {};
    QStringList errors;
    for (const QString &line : ConsoleLogger::shared().logMessages().mid(before).split(u'\n', Qt::SkipEmptyParts)) {
        if (const qsizetype at = line.indexOf(u" [ERROR] "_s); at >= 0)
            errors.append(line.mid(at + 9));
    }
    return errors;
}

}

void AIResultsTest::readsFlexStringsLeniently_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << u"\"37.5 s\""_s << u"37.5 s"_s;
    QTest::newRow("empty text") << u"\"\""_s << u""_s;
    QTest::newRow("integer") << u"38"_s << u"38"_s;
    QTest::newRow("negative integer") << u"-4"_s << u"-4"_s;
    QTest::newRow("integer beyond 2^53") << u"9007199254740993"_s << u"9007199254740993"_s;
    QTest::newRow("integral double") << u"38.0"_s << u"38"_s;
    QTest::newRow("integral exponent") << u"1e3"_s << u"1000"_s;
    QTest::newRow("negative zero") << u"-0.0"_s << u"0"_s;
    QTest::newRow("fraction") << u"37.5"_s << u"37.5"_s;
    QTest::newRow("shortest fraction") << u"0.1"_s << u"0.1"_s;
    QTest::newRow("small") << u"0.0001"_s << u"0.0001"_s;
    QTest::newRow("smaller") << u"0.00001"_s << u"1e-05"_s;
    QTest::newRow("beyond 64 bits") << u"1e20"_s << u"1e+20"_s;
    QTest::newRow("null") << u"null"_s << u""_s;
    QTest::newRow("true") << u"true"_s << u""_s;
    QTest::newRow("object") << u"{\"s\":1}"_s << u""_s;
    QTest::newRow("array") << u"[1]"_s << u""_s;
}

void AIResultsTest::readsFlexStringsLeniently()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);

    const QJsonValue value = QJsonDocument::fromJson((u'[' + json + u']').toUtf8()).array().at(0);
    const FlexString flex = FlexString::fromJson(value);
    QCOMPARE(flex.value, expected);
    QCOMPARE(flex.toJson(), QJsonValue(expected));
}

void AIResultsTest::decodesClipsOrShowsTheHint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    // Empty when nothing is logged.
    QTest::addColumn<QString>("error");

    const QString one = clipJson(u"Opening"_s, u"38"_s);
    QTest::newRow("empty") << u""_s << QStringList() << u""_s;
    QTest::newRow("white space") << u" \n\t "_s << QStringList() << u""_s;
    QTest::newRow("empty array") << u"[]"_s << QStringList() << u""_s;
    QTest::newRow("empty array with white space inside") << u"  [ \n ] "_s << QStringList() << u""_s;
    QTest::newRow("two clips") << u"["_s + one + u',' + clipJson(u"Twist"_s, u"\"12\""_s) + u"]"_s
                               << QStringList{u"Opening00:00:01.000"_s, u"Twist00:00:01.000"_s} << u""_s;
    QTest::newRow("unknown members and a null isCreated")
        << u"["_s + clipJson(u"Opening"_s, u"null"_s, u",\"isCreated\":null,\"score\":9"_s) + u"]"_s
        << QStringList{u"Opening00:00:01.000"_s} << u""_s;
    QTest::newRow("null") << u"null"_s << QStringList()
                          << u"❌ AI Clips Decoding Error (JSON: 'null...'): The data couldn't be read because it "
                             u"isn't valid JSON (illegal value)."_s;
    QTest::newRow("an object") << one << QStringList()
                               << u"❌ AI Clips Decoding Error (JSON: '"_s + one.left(100)
                                      + u"...'): The data couldn't be read because the top level is not an array."_s;
    const QString withoutDuration = uR"([{"title":"T","description":"D","startTime":"a","endTime":"b","type":"x"}])"_s;
    QTest::newRow("one without a duration")
        << u"["_s + one + u',' + withoutDuration.mid(1) << QStringList()
        << u"❌ AI Clips Decoding Error (JSON: '"_s + (u"["_s + one + u',' + withoutDuration.mid(1)).left(100)
               + u"...'): The data couldn't be read because \"[1].duration\" is missing."_s;
    QTest::newRow("isCreated as text")
        << u"["_s + clipJson(u"Opening"_s, u"38"_s, u",\"isCreated\":\"true\""_s) + u"]"_s << QStringList()
        << u"❌ AI Clips Decoding Error (JSON: '"_s
               + (u"["_s + clipJson(u"Opening"_s, u"38"_s, u",\"isCreated\":\"true\""_s)).left(100)
               + u"...'): The data couldn't be read because \"[0].isCreated\" is not a Boolean."_s;
    // The quote ends after 100 user-perceived characters, never inside one.
    const QString flags = QString(99, u'x') + u"🇩🇪🇩🇪"_s;
    QTest::newRow("quote cut after whole characters")
        << flags << QStringList()
        << u"❌ AI Clips Decoding Error (JSON: '"_s + QString(99, u'x')
               + u"🇩🇪...'): The data couldn't be read because it isn't valid JSON (illegal value)."_s;
}

void AIResultsTest::decodesClipsOrShowsTheHint()
{
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    QFETCH(QString, error);

    QList<AIClip> clips;
    const QStringList errors = errorsDuring([&] { clips = AIClip::clips(text); });
    QStringList decodedIds;
    for (const AIClip &clip : clips)
        decodedIds.append(clip.id());
    QCOMPARE(decodedIds, ids);
    QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList{error});
}

void AIResultsTest::marksACreatedClip()
{
    const QString stored = u"["_s + clipJson(u"Opening"_s, u"37.5"_s, u",\"isCreated\":false,\"extra\":1"_s) + u","_s
        + clipJson(u"Twist"_s, u"38"_s) + u","_s + clipJson(u"Twist"_s, u"\"12\""_s) + u"]"_s;

    const std::optional<QString> marked = AIClip::markedCreated(stored, u"Twist00:00:01.000"_s);
    QVERIFY(marked);
    const QList<AIClip> clips = AIClip::clips(*marked);
    QCOMPARE(clips.size(), 3);
    QCOMPARE(clips[0].isCreated, false);
    // Two clips share an identity: the first is the one marked.
    QCOMPARE(clips[1].isCreated, true);
    QCOMPARE(clips[2].isCreated, std::nullopt);
    QCOMPARE(clips[0].duration.value, u"37.5"_s);

    // Written compactly, each duration a string, unknown members gone, "isCreated" only where it was set.
    const QJsonArray written = QJsonDocument::fromJson(marked->toUtf8()).array();
    QCOMPARE(*marked, QString::fromUtf8(QJsonDocument(written).toJson(QJsonDocument::Compact)));
    QCOMPARE(written[0].toObject().value(u"duration"_s), u"37.5"_s);
    QCOMPARE(written[1].toObject().value(u"duration"_s), u"38"_s);
    QVERIFY(!written[0].toObject().contains(u"extra"_s));
    QVERIFY(!written[2].toObject().contains(u"isCreated"_s));
    QCOMPARE(written[1].toObject().keys(), (QStringList{u"description"_s, u"duration"_s, u"endTime"_s,
                                                        u"isCreated"_s, u"startTime"_s, u"title"_s, u"type"_s}));

    // Marking again keeps it created.
    QCOMPARE(AIClip::markedCreated(*marked, u"Twist00:00:01.000"_s), marked);
    QCOMPARE(AIClip::markedCreated(stored, u"Missing00:00:01.000"_s), std::nullopt);
    QStringList errors = errorsDuring([&] { QCOMPARE(AIClip::markedCreated(u"{"_s, u"x"_s), std::nullopt); });
    QCOMPARE(errors.size(), 1);
}

void AIResultsTest::decodesCandidatesOrShowsTheHint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << u""_s << QStringList() << u""_s;
    QTest::newRow("empty array") << u" [] "_s << QStringList() << u""_s;
    QTest::newRow("number and text scores")
        << u"["_s + candidateJson(u"/s/a.jpg"_s, u"8.5"_s) + u","_s + candidateJson(u"/s/b.jpg"_s, u"\"9/10\""_s)
               + u"]"_s
        << QStringList{u"8.5 - Joy"_s, u"9/10 - Joy"_s} << u""_s;
    QTest::newRow("null score") << u"["_s + candidateJson(u"/s/a.jpg"_s, u"null"_s) + u"]"_s
                                << QStringList{u" - Joy"_s} << u""_s;
    const QString numericPath = uR"([{"path":7,"timestamp":"1","score":1,"emotion":"Joy"}])"_s;
    QTest::newRow("path a number")
        << numericPath << QStringList()
        << u"❌ Thumbnail Decoding Error (JSON: '"_s + numericPath
               + u"...'): The data couldn't be read because \"[0].path\" is not a text."_s;
    const QString noEmotion = uR"([{"path":"/a","timestamp":"1","score":1}])"_s;
    QTest::newRow("no emotion")
        << noEmotion << QStringList()
        << u"❌ Thumbnail Decoding Error (JSON: '"_s + noEmotion
               + u"...'): The data couldn't be read because \"[0].emotion\" is missing."_s;
}

void AIResultsTest::decodesCandidatesOrShowsTheHint()
{
    QFETCH(QString, text);
    QFETCH(QStringList, captions);
    QFETCH(QString, error);

    QList<ThumbnailCandidate> candidates;
    const QStringList errors = errorsDuring([&] { candidates = ThumbnailCandidate::candidates(text); });
    QStringList decodedCaptions;
    for (const ThumbnailCandidate &candidate : candidates)
        decodedCaptions.append(candidate.caption());
    QCOMPARE(decodedCaptions, captions);
    QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList{error});
    // Written and read again, a candidate is the same.
    for (const ThumbnailCandidate &candidate : candidates) {
        const QByteArray written = QJsonDocument(candidate.toJson()).toJson();
        QCOMPARE(ThumbnailCandidate::fromJson(JsonReader::parse(written)), candidate);
    }
}

void AIResultsTest::ranksCandidatesByScore_data()
{
    QTest::addColumn<QStringList>("scores");
    QTest::addColumn<QString>("selectedPath");
    // Absent when the selection stays as it is.
    QTest::addColumn<std::optional<QString>>("chosen");

    // Paths are "/c0.jpg", "/c1.jpg"... in score order.
    QTest::newRow("a text 9 beats 8.5 and 9/10") << QStringList{u"8.5"_s, u"\"9\""_s, u"\"9/10\""_s} << u""_s
                                                 << std::optional(u"/c1.jpg"_s);
    QTest::newRow("all unreadable: the first") << QStringList{u"\"good\""_s, u"null"_s, u"\"\""_s} << u""_s
                                               << std::optional(u"/c0.jpg"_s);
    QTest::newRow("a tie: the earlier") << QStringList{u"7"_s, u"9"_s, u"\"9.0\""_s} << u""_s
                                        << std::optional(u"/c1.jpg"_s);
    QTest::newRow("negative below unreadable") << QStringList{u"-1"_s, u"\"n/a\""_s} << u""_s
                                               << std::optional(u"/c1.jpg"_s);
    QTest::newRow("blanks make a score unreadable") << QStringList{u"\" 9\""_s, u"\"9 \""_s, u"\"1\""_s} << u""_s
                                                    << std::optional(u"/c2.jpg"_s);
    QTest::newRow("exponent and hexadecimal read") << QStringList{u"\"1e1\""_s, u"\"0x10\""_s} << u""_s
                                                   << std::optional(u"/c1.jpg"_s);
    QTest::newRow("nan cannot be ranked") << QStringList{u"\"nan\""_s, u"\"-0.5\""_s, u"\"0.5\""_s} << u""_s
                                          << std::optional(u"/c2.jpg"_s);
    QTest::newRow("infinity reads") << QStringList{u"9"_s, u"\"inf\""_s} << u""_s << std::optional(u"/c1.jpg"_s);
    QTest::newRow("a current choice stays") << QStringList{u"9"_s, u"1"_s, u"2"_s} << u"/c2.jpg"_s
                                            << std::optional<QString>();
    QTest::newRow("a stale choice is replaced") << QStringList{u"1"_s, u"9"_s} << u"/old.jpg"_s
                                                << std::optional(u"/c1.jpg"_s);
    QTest::newRow("no candidates") << QStringList() << u"/old.jpg"_s << std::optional<QString>();
}

void AIResultsTest::ranksCandidatesByScore()
{
    QFETCH(QStringList, scores);
    QFETCH(QString, selectedPath);
    QFETCH(std::optional<QString>, chosen);

    QStringList elements;
    for (qsizetype i = 0; i < scores.size(); ++i)
        elements.append(candidateJson(u"/c%1.jpg"_s.arg(i), scores[i]));
    const QList<ThumbnailCandidate> candidates = ThumbnailCandidate::candidates(u'[' + elements.join(u',') + u']');
    QCOMPARE(candidates.size(), scores.size());
    QCOMPARE(ThumbnailCandidate::autoSelectBest(selectedPath, candidates), chosen);
}

QTEST_GUILESS_MAIN(AIResultsTest)
#include "tst_airesults.moc"
