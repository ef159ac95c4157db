/*
 * Checks how VideoEntry decodes JSON objects, both its own stored form and richer downloader
 * objects, into an id, title, address, optional picture, duration and view count, and how it
 * writes them back. Each _data slot fills a table whose columns its test slot fetches by name, so
 * the order of columns there must match the order of values in every row. Decoding failures are
 * checked through the key and description that VideoEntryDecodingError carries. Other slots check
 * that entries compare by id alone, that an entry without a JSON form is not written, and that
 * lists and single entries round-trip through a Job's property bag under separate keys.
 */
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/VideoEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace {

// Parses the bytes and decodes the top-level object; callers pass only object text, because an
// array or invalid JSON would give an empty object here.
VideoEntry decode(const QByteArray &json)
{
    return VideoEntry::fromJson(QJsonDocument::fromJson(json).object());
}

// Renders an optional picture address for comparison with the thumbnail column, where a null
// QString means no picture; FullyEncoded keeps escapes such as %20 in the form the expected
// strings use.
QString text(const std::optional<QUrl> &url)
{
    return url ? url->toString(QUrl::FullyEncoded) : QString();
}

}

// Slots that have a _data companion run once per row of its table.
class VideoEntryTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesStoredFormAndYtDlpObjects_data();
    void decodesStoredFormAndYtDlpObjects();
    void decodingFailsWithoutTitleOrAddress_data();
    void decodingFailsWithoutTitleOrAddress();
    void encodesOnlyPresentFieldsAndReadsThemBack_data();
    void encodesOnlyPresentFieldsAndReadsThemBack();
    void entryWithoutJsonFormIsNotEncoded();
    void entriesAreEqualByIdOnly();
    void playlistRoundTripsThroughPropertyBag();
};

void VideoEntryTest::decodesStoredFormAndYtDlpObjects_data()
{
    // duration and viewCount are QVariant so that an invalid QVariant can mean the value is
    // absent, while a valid one carries the expected number, e.g. a qint64 of 9000000000, which
    // needs more than 32 bits.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("thumbnail"); // null: no picture
    QTest::addColumn<QVariant>("duration");
    QTest::addColumn<QVariant>("viewCount");

    // Shared expected values for a missing picture, duration or view count.
    const QString none;
    const QVariant absent;
    // Prefix of the address expected when only the id is usable; the id follows it
    // percent-encoded.
    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=");

    // The address: webpage_url, original_url, url, then the watch page of the id.
    QTest::newRow("title and id only") << QByteArray(R"({"title": "T", "id": "dQw4w9WgXcQ"})") << "dQw4w9WgXcQ"
                                       << watch + "dQw4w9WgXcQ" << none << absent << absent;
    // With no id, the id becomes Text::md5 of the address text.
    QTest::newRow("title and url only") << QByteArray(R"({"title": "T", "url": "https://example.com/v/1"})")
                                        << Text::md5(QStringLiteral("https://example.com/v/1"))
                                        << "https://example.com/v/1" << none << absent << absent;
    QTest::newRow("webpage_url beats url")
        << QByteArray(R"({"title": "T", "id": "i", "url": "https://cdn.example.com/1.mp4", "webpage_url": "https://example.com/w"})")
        << "i" << "https://example.com/w" << none << absent << absent;
    QTest::newRow("original_url beats url")
        << QByteArray(R"({"title": "T", "id": "i", "url": "https://cdn.example.com/1.mp4", "original_url": "https://example.com/o"})")
        << "i" << "https://example.com/o" << none << absent << absent;
    // A value that does not parse as a URL (the unclosed IPv6 bracket) is skipped without failing
    // the decode, and the next source in the order is tried.
    QTest::newRow("webpage_url that is no URL falls through")
        << QByteArray(R"({"title": "T", "id": "i", "webpage_url": "http://[::1", "original_url": "https://example.com/o"})")
        << "i" << "https://example.com/o" << none << absent << absent;
    // Every address source is unusable here (url unparsable, webpage_url a number), so the address
    // falls back to the id's watch page.
    QTest::newRow("url that is no URL falls through to the id")
        << QByteArray(R"({"title": "T", "id": "abc", "url": "http://[::1", "webpage_url": 5})") << "abc" << watch + "abc"
        << none << absent << absent;
    // A numeric id is not taken as text, so the id is the digest of the address; the digest is
    // taken over the normalised address (host lowercased, space as %20), not over the raw JSON
    // string.
    QTest::newRow("id that is no text is digested")
        << QByteArray(R"({"title": "T", "id": 42, "url": "https://Example.com/a b"})")
        << Text::md5(QStringLiteral("https://example.com/a%20b")) << "https://example.com/a%20b" << none << absent << absent;
    // Characters that would end the query value or start a fragment are escaped, so the whole id
    // stays one parameter: & becomes %26, = becomes %3D, # becomes %23 and the space %20.
    QTest::newRow("id is percent-encoded in the watch address")
        << QByteArray(R"({"title": "T", "id": "a&list=x#t b"})") << "a&list=x#t b" << watch + "a%26list%3Dx%23t%20b"
        << none << absent << absent;

    // Duration and view count.
    QTest::newRow("duration and view count")
        << QByteArray(R"({"title": "T", "id": "i", "duration": 212.5, "view_count": 9000000000})") << "i" << watch + "i"
        << none << QVariant(212.5) << QVariant::fromValue<qint64>(9000000000);
    // A whole JSON number is still read as the double 60.0.
    QTest::newRow("whole duration") << QByteArray(R"({"title": "T", "id": "i", "duration": 60})") << "i" << watch + "i"
                                    << none << QVariant(60.0) << absent;
    // Only JSON numbers count, and the view count must be whole: text "60" and 2.5 are both
    // dropped as absent instead of failing the decode.
    QTest::newRow("duration and view count of the wrong kind")
        << QByteArray(R"({"title": "T", "id": "i", "duration": "60", "view_count": 2.5})") << "i" << watch + "i" << none
        << absent << absent;
    // An explicit null is treated like a missing key.
    QTest::newRow("null duration, view count as text")
        << QByteArray(R"({"title": "T", "id": "i", "duration": null, "view_count": "5"})") << "i" << watch + "i" << none
        << absent << absent;

    // The picture: thumbnail_url, thumbnail, then the best of thumbnails.
    QTest::newRow("thumbnail_url beats the others")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnail_url": "https://img.example.com/s.jpg",
                          "thumbnail": "https://img.example.com/t.jpg", "thumbnails": [{"url": "https://img.example.com/l.jpg"}]})")
        << "i" << watch + "i" << "https://img.example.com/s.jpg" << absent << absent;
    // The order is thumbnail_url, then thumbnail, then the thumbnails list.
    QTest::newRow("thumbnail beats thumbnails")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnail": "https://img.example.com/t.jpg",
                          "thumbnails": [{"url": "https://img.example.com/l.jpg"}]})")
        << "i" << watch + "i" << "https://img.example.com/t.jpg" << absent << absent;
    // An empty thumbnail_url and an unparsable thumbnail both fall through to the list.
    QTest::newRow("thumbnail that is no URL falls through")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnail_url": "", "thumbnail": "http://[::1",
                          "thumbnails": [{"url": "https://img.example.com/l.jpg"}]})")
        << "i" << watch + "i" << "https://img.example.com/l.jpg" << absent << absent;
    // Preference is compared first and width only breaks ties: b wins on preference 0 against -1,
    // although a is 1280 wide and b only 120.
    QTest::newRow("higher preference wins over width")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "https://img.example.com/a.jpg", "preference": -1, "width": 1280},
                                                                {"url": "https://img.example.com/b.jpg", "preference": 0, "width": 120}]})")
        << "i" << watch + "i" << "https://img.example.com/b.jpg" << absent << absent;
    // The same pair in reverse order gives the same winner, so list order does not decide between
    // different ranks.
    QTest::newRow("higher preference wins when listed first")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "https://img.example.com/b.jpg", "preference": 0, "width": 120},
                                                                {"url": "https://img.example.com/a.jpg", "preference": -1, "width": 1280}]})")
        << "i" << watch + "i" << "https://img.example.com/b.jpg" << absent << absent;
    // a and b both rank at preference 0, because a missing or null preference counts as 0; b's
    // width of 480 then beats a's 120, and c, which has no width, does not beat b.
    QTest::newRow("missing preference counts as 0, then width decides")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "https://img.example.com/a.jpg", "preference": 0, "width": 120},
                                                                {"url": "https://img.example.com/b.jpg", "width": 480},
                                                                {"url": "https://img.example.com/c.jpg", "preference": null}]})")
        << "i" << watch + "i" << "https://img.example.com/b.jpg" << absent << absent;
    // x loses on preference -5; a (no preference, width 320) and b (preference 0, width 320) tie,
    // and the earlier a is kept, so a later item must rank strictly higher to replace the current
    // best.
    QTest::newRow("equal rank keeps the earlier")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "https://img.example.com/x.jpg", "preference": -5},
                                                                {"url": "https://img.example.com/a.jpg", "width": 320},
                                                                {"url": "https://img.example.com/b.jpg", "width": 320, "preference": 0}]})")
        << "i" << watch + "i" << "https://img.example.com/a.jpg" << absent << absent;
    // Builds 64 items numbered 0 to 63, all with preference 1 and width 640, separated by commas.
    QByteArray equalRanks;
    for (int index = 0; index < 64; ++index)
        equalRanks += (index ? "," : "") + QByteArray(R"({"url": "https://img.example.com/)") + QByteArray::number(index)
            + R"(.jpg", "preference": 1, "width": 640})";
    // low.jpg has no preference or width and ranks below all 64; among the tied items 0.jpg must
    // win, which any selection that lets a tie replace the current best would fail.
    QTest::newRow("equal rank keeps the earliest of many")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "https://img.example.com/low.jpg"}, )") + equalRanks + "]}"
        << "i" << watch + "i" << "https://img.example.com/0.jpg" << absent << absent;
    // A single item with a field of the wrong kind (width as text) leaves the whole list with no
    // picture, although a.jpg alone would be valid.
    QTest::newRow("one malformed thumbnail spoils the list")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "https://img.example.com/a.jpg", "width": 1280},
                                                                {"url": "https://img.example.com/b.jpg", "width": "120"}]})")
        << "i" << watch + "i" << none << absent << absent;
    // An item without url spoils the list the same way.
    QTest::newRow("thumbnail without url spoils the list")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "https://img.example.com/a.jpg"}, {"width": 5}]})")
        << "i" << watch + "i" << none << absent << absent;
    // So does an item that is a string rather than an object.
    QTest::newRow("thumbnail that is no object spoils the list")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "https://img.example.com/a.jpg"}, "https://img.example.com/b.jpg"]})")
        << "i" << watch + "i" << none << absent << absent;
    // A width must be a whole number; 1.5 counts as malformed.
    QTest::newRow("fractional width spoils the list")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "https://img.example.com/a.jpg", "width": 1.5}]})")
        << "i" << watch + "i" << none << absent << absent;
    // The best item is picked before its url is parsed: when that url is unparsable the result is
    // no picture, not the next-best b.jpg.
    QTest::newRow("best thumbnail that is no URL gives none")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnails": [{"url": "http://[::1", "preference": 1},
                                                                {"url": "https://img.example.com/b.jpg"}]})")
        << "i" << watch + "i" << none << absent << absent;
    // An empty list gives no picture.
    QTest::newRow("empty thumbnails") << QByteArray(R"({"title": "T", "id": "i", "thumbnails": []})") << "i" << watch + "i"
                                      << none << absent << absent;

    // The image host's small picture is swapped for the full-size one, anywhere it comes from.
    QTest::newRow("image host picture upgraded")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnail": "https://i.ytimg.com/vi/i/hqdefault.jpg?x=hqdefault.jpg"})")
        << "i" << watch + "i" << "https://i.ytimg.com/vi/i/maxresdefault.jpg?x=maxresdefault.jpg" << absent << absent;
    // A picture taken from thumbnail_url is upgraded as well; the row above shows that every
    // hqdefault.jpg in the address, the query included, becomes maxresdefault.jpg.
    QTest::newRow("stored picture upgraded too")
        << QByteArray(R"({"title": "T", "id": "i", "url": "https://example.com/i", "thumbnail_url": "https://i.ytimg.com/vi/i/hqdefault.jpg"})")
        << "i" << "https://example.com/i" << "https://i.ytimg.com/vi/i/maxresdefault.jpg" << absent << absent;
    // The same path on another host is not changed.
    QTest::newRow("other host left alone")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnail": "https://img.example.com/vi/i/hqdefault.jpg"})")
        << "i" << watch + "i" << "https://img.example.com/vi/i/hqdefault.jpg" << absent << absent;
    // The file name is matched with case: HQDEFAULT is left as it is.
    QTest::newRow("other file name left alone")
        << QByteArray(R"({"title": "T", "id": "i", "thumbnail": "https://i.ytimg.com/vi/i/HQDEFAULT.jpg"})")
        << "i" << watch + "i" << "https://i.ytimg.com/vi/i/HQDEFAULT.jpg" << absent << absent;
}

void VideoEntryTest::decodesStoredFormAndYtDlpObjects()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, id);
    QFETCH(QString, url);
    QFETCH(QString, thumbnail);
    QFETCH(QVariant, duration);
    QFETCH(QVariant, viewCount);

    // Each row must decode without throwing, since no exception is caught here.
    const VideoEntry entry = decode(json);
    QCOMPARE(entry.id(), id);
    QCOMPARE(entry.title(), QStringLiteral("T"));
    QCOMPARE(entry.url().toString(QUrl::FullyEncoded), url);
    QCOMPARE(text(entry.thumbnailURL()), thumbnail);
    QCOMPARE(entry.duration().has_value(), duration.isValid());
    QCOMPARE(entry.duration().value_or(0), duration.toDouble());
    QCOMPARE(entry.viewCount().has_value(), viewCount.isValid());
    // toLongLong keeps 9000000000, which would not fit in an int.
    QCOMPARE(entry.viewCount().value_or(0), viewCount.toLongLong());

    // Decoding what was decoded and stored gives the same fields again: the upgrade does not repeat.
    const VideoEntry again = VideoEntry::fromJson(*entry.toJson());
    // The result of toJson is dereferenced without a check, so every row must decode to an entry
    // that has a JSON form.
    QCOMPARE(again.id(), entry.id());
    QCOMPARE(again.url(), entry.url());
    QCOMPARE(again.thumbnailURL(), entry.thumbnailURL());
}

void VideoEntryTest::decodingFailsWithoutTitleOrAddress_data()
{
    // key names the field the error blames; it is empty when the input is not an object.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");

    // One message serves every missing-address case and is reported under the key url, although
    // several keys are consulted.
    const QString missingAddress = QStringLiteral("Missing 'webpage_url', 'url', and 'id' fields");
    // The title is checked on its own: all the address fields being present does not save the
    // decode.
    QTest::newRow("no title despite every address")
        << QByteArray(R"({"id": "i", "url": "https://example.com/u", "webpage_url": "https://example.com/w"})") << "title"
        << "No value for key 'title'";
    // A null or numeric title gives a different message from a missing one.
    QTest::newRow("null title") << QByteArray(R"({"title": null, "id": "i"})") << "title" << "Expected text for key 'title'";
    QTest::newRow("title that is no text") << QByteArray(R"({"title": 5, "id": "i"})") << "title"
                                           << "Expected text for key 'title'";
    QTest::newRow("no address") << QByteArray(R"({"title": "T", "thumbnail": "https://example.com/t.jpg"})") << "url"
                                << missingAddress;
    // Every source is present but unusable (empty text, null, unparsable URL, numeric id), so
    // neither a watch page nor a digest can be built.
    QTest::newRow("no address that is a URL or text")
        << QByteArray(R"({"title": "T", "webpage_url": "", "original_url": null, "url": "http://[::1", "id": 7})") << "url"
        << missingAddress;
    // An array at the top level fails with an empty key.
    QTest::newRow("array") << QByteArray(R"([{"title": "T", "id": "i"}])") << "" << "Expected a JSON object for a media-list entry";
}

void VideoEntryTest::decodingFailsWithoutTitleOrAddress()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QString, message);

    const QJsonDocument document = QJsonDocument::fromJson(json);
    // An array document is passed as an array value so that fromJson sees its real type; object()
    // on it would give an empty object and the title error instead.
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    try {
        VideoEntry::fromJson(value);
        // Reached only when fromJson returns normally; exceptions of other types are not caught
        // here.
        QFAIL("decoding succeeded");
    } catch (const VideoEntryDecodingError &error) {
        QCOMPARE(error.key(), key);
        QCOMPARE(error.description(), message);
    }
}

void VideoEntryTest::encodesOnlyPresentFieldsAndReadsThemBack_data()
{
    // Each row sets the optional fields of an entry whose id, title and local-file address are
    // fixed, and gives the exact compact JSON expected.
    QTest::addColumn<std::optional<QUrl>>("thumbnail");
    QTest::addColumn<std::optional<double>>("duration");
    QTest::addColumn<std::optional<qint64>>("viewCount");
    QTest::addColumn<QByteArray>("stored");

    // Absent optionals write no key at all, not null.
    QTest::newRow("required fields only") << std::optional<QUrl>() << std::optional<double>() << std::optional<qint64>()
                                          << QByteArray(R"({"id":"v1","title":"Clip","url":"file:///media/a%20b.mp4"})");
    // The expected text has all 19 digits of the qint64 maximum, so the view count must be written
    // as an exact integer, without passing through a double.
    QTest::newRow("every field") << std::optional(QUrl(QStringLiteral("https://img.example.com/p.jpg")))
                                 << std::optional(90.25) << std::optional<qint64>(std::numeric_limits<qint64>::max())
                                 << QByteArray(R"({"duration":90.25,"id":"v1","thumbnail_url":"https://img.example.com/p.jpg",)"
                                               R"("title":"Clip","url":"file:///media/a%20b.mp4","view_count":9223372036854775807})");
    // Zero is a present value and is written; the duration 0.0 prints as 0.
    QTest::newRow("zero duration and views") << std::optional<QUrl>() << std::optional(0.0) << std::optional<qint64>(0)
                                             << QByteArray(R"({"duration":0,"id":"v1","title":"Clip","url":"file:///media/a%20b.mp4","view_count":0})");
}

void VideoEntryTest::encodesOnlyPresentFieldsAndReadsThemBack()
{
    QFETCH(std::optional<QUrl>, thumbnail);
    QFETCH(std::optional<double>, duration);
    QFETCH(std::optional<qint64>, viewCount);
    QFETCH(QByteArray, stored);

    const VideoEntry entry(QStringLiteral("v1"), QStringLiteral("Clip"), QUrl::fromLocalFile(QStringLiteral("/media/a b.mp4")),
                           thumbnail, duration, viewCount);
    const auto object = entry.toJson();
    QVERIFY(object);
    // QJsonObject keeps its keys sorted, which is why the expected text lists the keys
    // alphabetically.
    QCOMPARE(QJsonDocument(*object).toJson(QJsonDocument::Compact), stored);

    const VideoEntry decoded = VideoEntry::fromJson(*object);
    QCOMPARE(decoded.id(), entry.id());
    QCOMPARE(decoded.title(), entry.title());
    QCOMPARE(decoded.url(), entry.url());
    QCOMPARE(decoded.thumbnailURL(), entry.thumbnailURL());
    QCOMPARE(decoded.duration(), entry.duration());
    QCOMPARE(decoded.viewCount(), entry.viewCount());
}

void VideoEntryTest::entryWithoutJsonFormIsNotEncoded()
{
    const QUrl url(QStringLiteral("https://example.com/v"));
    // JSON cannot hold an infinite number, so an infinite duration leaves the entry with no JSON
    // form.
    QVERIFY(!VideoEntry(QStringLiteral("a"), QStringLiteral("A"), url, std::nullopt,
                        std::numeric_limits<double>::infinity()).toJson());
    // An empty address has no JSON form either.
    QVERIFY(!VideoEntry(QStringLiteral("a"), QStringLiteral("A"), QUrl()).toJson());
    // Nor does an empty picture address given where a picture is expected.
    QVERIFY(!VideoEntry(QStringLiteral("a"), QStringLiteral("A"), url, QUrl()).toJson());

    // In a bag, an entry without a JSON form leaves the key as it was.
    Job job(QStringLiteral("J"), QUuid::createUuid());
    // The first list is writable and sets the key that the next write must not disturb.
    const QList<VideoEntry> stored{VideoEntry(QStringLiteral("a"), QStringLiteral("A"), url)};
    job.setProperty(stored, QStringLiteral("list"));
    const QString before = job.propertiesJSON();
    // One entry with a NaN duration makes the whole list unwritable; the equal propertiesJSON
    // shows the earlier list stays, neither cleared nor partly replaced.
    job.setProperty(QList<VideoEntry>{VideoEntry(QStringLiteral("b"), QStringLiteral("B"), url, std::nullopt,
                                                 std::numeric_limits<double>::quiet_NaN())},
                    QStringLiteral("list"));
    QCOMPARE(job.propertiesJSON(), before);
}

void VideoEntryTest::entriesAreEqualByIdOnly()
{
    // Title, address, picture, duration and view count all differ between a and sameId; only the
    // id matches.
    const VideoEntry a(QStringLiteral("a"), QStringLiteral("One"), QUrl(QStringLiteral("https://example.com/1")), std::nullopt, 1.0);
    const VideoEntry sameId(QStringLiteral("a"), QStringLiteral("Two"), QUrl(QStringLiteral("https://example.com/2")),
                            QUrl(QStringLiteral("https://example.com/t.jpg")), 2.0, 3);
    const VideoEntry b(QStringLiteral("b"), QStringLiteral("One"), QUrl(QStringLiteral("https://example.com/1")), std::nullopt, 1.0);
    QVERIFY(a == sameId);
    QVERIFY(!(a == b));
    // List equality compares element by element through this id-only operator, so lists that
    // differ only in non-id fields are equal.
    QVERIFY((QList<VideoEntry>{a, b}) == (QList<VideoEntry>{sameId, b}));
    // Order matters: the same entries in another order are not equal.
    QVERIFY((QList<VideoEntry>{a, b}) != (QList<VideoEntry>{b, a}));
    // A shorter list is not equal even when it is a prefix.
    QVERIFY((QList<VideoEntry>{a}) != (QList<VideoEntry>{a, b}));
}

void VideoEntryTest::playlistRoundTripsThroughPropertyBag()
{
    Job job(QStringLiteral("J"), QUuid::createUuid());
    const QList<VideoEntry> playlist{
        VideoEntry(QStringLiteral("a"), QStringLiteral("A"), QUrl(QStringLiteral("https://example.com/a")),
                   QUrl(QStringLiteral("https://img.example.com/a.jpg")), 12.5, 7),
        VideoEntry(QStringLiteral("b"), QStringLiteral("B"), QUrl(QStringLiteral("https://example.com/b"))),
    };
    // The same job holds a list and a single entry under separate keys.
    job.setProperty(playlist, QStringLiteral("list"));
    job.setProperty(playlist.front(), QStringLiteral("one"));

    const auto read = job.property<QList<VideoEntry>>(QStringLiteral("list"));
    QVERIFY(read);
    // This comparison checks only ids, so the lines below check the optional fields of the first
    // entry separately.
    QCOMPARE(*read, playlist);
    QCOMPARE(read->front().thumbnailURL(), playlist.front().thumbnailURL());
    QCOMPARE(read->front().duration(), std::optional(12.5));
    QCOMPARE(read->front().viewCount(), std::optional<qint64>(7));
    // Dereferenced directly, so the key must read back as an entry.
    QCOMPARE(job.property<VideoEntry>(QStringLiteral("one"))->title(), QStringLiteral("A"));

    // A list is no entry and an entry no list; neither reads as text.
    QVERIFY(!job.property<VideoEntry>(QStringLiteral("list")));
    // A single stored entry is not read as a one-item list, and a list cannot be read as text.
    QVERIFY(!job.property<QList<VideoEntry>>(QStringLiteral("one")));
    QVERIFY(!job.property<QString>(QStringLiteral("list")));
}

// Runs the slots without a GUI application; the .moc include provides the meta-object code for the
// Q_OBJECT class defined in this .cpp file.
QTEST_GUILESS_MAIN(VideoEntryTest)
#include "tst_videoentry.moc"
