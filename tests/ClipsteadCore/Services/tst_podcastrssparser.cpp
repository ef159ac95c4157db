#include "ClipsteadCore/Services/PodcastRSSParser.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QLocale>
#include <QTest>

#include <clocale>

namespace {

const QByteArray feed = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd">
<channel>
  <title>The Show</title>
  <description>About the show</description>
  <pubDate>Mon, 09 Jun 2025 08:00:00 +0000</pubDate>
  <item>
    <title>Tom &amp; Jerry</title>
    <itunes:title>Prefixed title</itunes:title>
    <description><![CDATA[<p>Notes with <b>markup</b> &amp; more</p>]]></description>
    <enclosure url="https://cdn.example/ep1.mp3" type="audio/mpeg" length="1024"/>
    <guid isPermaLink="false">ep-1</guid>
    <pubDate>Tue, 10 Jun 2025 08:00:00 GMT</pubDate>
  </item>
  <item>
    <title>
      Part <![CDATA[one]]> and two
    </title>
    <enclosure url="https://cdn.example/ep2.mp3"/>
    <pubDate>Sun, 1 Jun 2025 03:00 EST</pubDate>
  </item>
  <item>
    <title>No enclosure</title>
    <guid>ep-3</guid>
  </item>
  <item>
    <title>Empty guid</title>
    <guid> </guid>
    <enclosure url="https://cdn.example/ep 4.mp3"/>
    <pubDate>Dienstag, 10 Juni 2025 08:00:00 +0200</pubDate>
  </item>
  <item>
    <title>A good address, then a bad one</title>
    <enclosure url="https://cdn.example/ep5.mp3"/>
    <enclosure url="http://[bad"/>
  </item>
  <item>
    <title>A later date replaces the first</title>
    <enclosure url="https://cdn.example/ep6.mp3"/>
    <pubDate>Tue, 10 Jun 2025 08:00:00 +0000</pubDate>
    <pubDate>Wed, 11 Jun 2025 08:00:00 +0000</pubDate>
  </item>
  <item>
    <title>A file of this computer</title>
    <enclosure url="file:///etc/passwd"/>
    <guid>ep-7</guid>
  </item>
  <item>
    <title>Only the web address counts</title>
    <description>The rest stays</description>
    <enclosure url="HTTPS://cdn.example/ep8.mp3"/>
    <enclosure url="file:///etc/passwd"/>
    <enclosure url="ftp://cdn.example/ep8.mp3"/>
    <guid>ep-8</guid>
    <pubDate>Thu, 12 Jun 2025 08:00:00 +0000</pubDate>
  </item>
</channel>
</rss>
)";

QDateTime utc(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// A small feed whose DTD declares one entity of 4,000 characters that its title repeats 12,500 times: read,
// it would be a title of 50 million characters.
QByteArray feedWithARepeatedEntity()
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY e \"" + QByteArray(4000, 'x')
        + "\">]>\n<rss><channel><item><title>" + QByteArray("&e;").repeated(12500)
        + "</title><enclosure url=\"https://cdn.example/a.mp3\"/></item></channel></rss>";
}

QByteArray oneItem(const QString &pubDate)
{
    return "<rss><channel><item><enclosure url=\"https://cdn.example/a.mp3\"/><pubDate>" + pubDate.toUtf8()
        + "</pubDate></item></channel></rss>";
}

}

class PodcastRSSParserTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsEveryItemWithAnAudioAddress();
    void readsRfc822Dates_data();
    void readsRfc822Dates();
    void aMalformedFeedGivesNoEpisodes_data();
    void aMalformedFeedGivesNoEpisodes();
    void downloadsTheFeed();
};

// Dates must read the same whatever the user's language: the tests run in German.
void PodcastRSSParserTest::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::setlocale(LC_ALL, "de_DE.UTF-8");
}

void PodcastRSSParserTest::cleanupTestCase()
{
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

void PodcastRSSParserTest::readsEveryItemWithAnAudioAddress()
{
    const QList<PodcastEpisode> episodes = PodcastRSSParser::episodes(feed);

    QCOMPARE(episodes.size(), 5);
    const PodcastEpisode &first = episodes[0];
    QCOMPARE(first.id, QStringLiteral("ep-1"));
    // Entities and CDATA keep their text, blanks next to them included; the channel's texts and prefixed
    // names stay out.
    QCOMPARE(first.title, QStringLiteral("Tom & Jerry"));
    QCOMPARE(first.description, QStringLiteral("<p>Notes with <b>markup</b> &amp; more</p>"));
    QCOMPARE(first.audioURL, QUrl(QStringLiteral("https://cdn.example/ep1.mp3")));
    QCOMPARE(first.pubDate, utc(2025, 6, 10, 8));

    const PodcastEpisode &second = episodes[1];
    QCOMPARE(second.id, QStringLiteral("https://cdn.example/ep2.mp3"));
    QCOMPARE(second.title, QStringLiteral("Part one and two"));
    QCOMPARE(second.description, QString());
    QCOMPARE(second.pubDate, utc(2025, 6, 1, 8));

    const PodcastEpisode &third = episodes[2];
    QCOMPARE(third.title, QStringLiteral("Empty guid"));
    QCOMPARE(third.id, QStringLiteral("https://cdn.example/ep%204.mp3"));
    QCOMPARE(third.pubDate, std::nullopt);

    QCOMPARE(episodes[3].title, QStringLiteral("A later date replaces the first"));
    QCOMPARE(episodes[3].pubDate, utc(2025, 6, 11, 8));

    // Addresses other than web ones are passed over, and the item keeps everything else.
    const PodcastEpisode &last = episodes[4];
    QCOMPARE(last.id, QStringLiteral("ep-8"));
    QCOMPARE(last.title, QStringLiteral("Only the web address counts"));
    QCOMPARE(last.description, QStringLiteral("The rest stays"));
    QCOMPARE(last.audioURL, QUrl(QStringLiteral("https://cdn.example/ep8.mp3")));
    QCOMPARE(last.pubDate, utc(2025, 6, 12, 8));
}

void PodcastRSSParserTest::readsRfc822Dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date"); // invalid for none

    QTest::newRow("numeric zone") << "Tue, 10 Jun 2025 08:00:00 +0000" << utc(2025, 6, 10, 8);
    QTest::newRow("east of UTC") << "Tue, 10 Jun 2025 10:30:00 +0230" << utc(2025, 6, 10, 8);
    QTest::newRow("west of UTC, across midnight") << "Mon, 09 Jun 2025 23:00:00 -0900" << utc(2025, 6, 10, 8);
    QTest::newRow("GMT") << "Tue, 10 Jun 2025 08:00:00 GMT" << utc(2025, 6, 10, 8);
    QTest::newRow("UT") << "Tue, 10 Jun 2025 08:00:00 UT" << utc(2025, 6, 10, 8);
    QTest::newRow("PDT") << "Tue, 10 Jun 2025 01:00:00 PDT" << utc(2025, 6, 10, 8);
    QTest::newRow("no weekday") << "10 Jun 2025 08:00:00 +0000" << utc(2025, 6, 10, 8);
    QTest::newRow("no seconds, one-digit day") << "Sun, 1 Jun 2025 08:00 +0000" << utc(2025, 6, 1, 8);
    QTest::newRow("letter case") << "TUE, 10 jun 2025 08:00:00 gmt" << utc(2025, 6, 10, 8);
    QTest::newRow("extra blanks") << "  Tue,10  Jun 2025   08:00:00 +0000 " << utc(2025, 6, 10, 8);
    QTest::newRow("two-digit year") << "Tue, 10 Jun 25 08:00:00 +0000" << utc(2025, 6, 10, 8);
    QTest::newRow("last century") << "Thu, 10 Jun 99 08:00:00 +0000" << utc(1999, 6, 10, 8);
    QTest::newRow("German names") << "Di, 10 Juni 2025 08:00:00 +0000" << QDateTime();
    QTest::newRow("ISO 8601") << "2025-06-10T08:00:00Z" << QDateTime();
    QTest::newRow("no zone") << "Tue, 10 Jun 2025 08:00:00" << QDateTime();
    QTest::newRow("unknown zone") << "Tue, 10 Jun 2025 08:00:00 CEST" << QDateTime();
    QTest::newRow("no such day") << "Tue, 31 Jun 2025 08:00:00 +0000" << QDateTime();
    QTest::newRow("no such hour") << "Tue, 10 Jun 2025 24:00:00 +0000" << QDateTime();
    QTest::newRow("three-digit year") << "Tue, 10 Jun 025 08:00:00 +0000" << QDateTime();
    QTest::newRow("comment after the zone") << "Tue, 10 Jun 2025 08:00:00 +0000 (UTC)" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void PodcastRSSParserTest::readsRfc822Dates()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, date);

    const QList<PodcastEpisode> episodes = PodcastRSSParser::episodes(oneItem(text));
    QCOMPARE(episodes.size(), 1);
    QCOMPARE(episodes.first().pubDate, date.isValid() ? std::optional<QDateTime>(date) : std::nullopt);
}

void PodcastRSSParserTest::aMalformedFeedGivesNoEpisodes_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("cut off after two items") << feed.left(feed.indexOf("<item>", feed.indexOf("ep2.mp3")));
    QTest::newRow("unclosed tag in an item") << QByteArray(feed).replace("<guid>ep-3</guid>", "<guid>ep-3");
    QTest::newRow("undeclared entity") << QByteArray(feed).replace("Tom &amp; Jerry", "Tom &nbsp; Jerry");
    QTest::newRow("a DTD, however plain") << QByteArray(feed).replace("<rss version", "<!DOCTYPE rss>\n<rss version");
    QTest::newRow("an entity repeated into a huge title") << feedWithARepeatedEntity();
    QTest::newRow("HTML page") << QByteArray("<html><body><p>Not found<br></body></html>");
    QTest::newRow("empty body") << QByteArray();
}

void PodcastRSSParserTest::aMalformedFeedGivesNoEpisodes()
{
    QFETCH(QByteArray, text);
    QCOMPARE(PodcastRSSParser::episodes(text).size(), 0);
}

void PodcastRSSParserTest::downloadsTheFeed()
{
    FakeHttpPeer peer;
    HttpClient http;
    PodcastRSSParser parser(http);
    // Whatever the status, the body is read.
    peer.enqueue(FakeHttpPeer::Response::text(404, feed, {{"Content-Type", "application/rss+xml"}}));
    peer.enqueue(FakeHttpPeer::Response::text(200, oneItem(QStringLiteral("Tue, 10 Jun 2025 08:00:00 +0000"))));

    QCOMPARE(Coroutines::wait(parser.parse(peer.url(QStringLiteral("/feed.xml")))).size(), 5);
    // Each parse gives its own feed's episodes only.
    const QList<PodcastEpisode> second = Coroutines::wait(parser.parse(peer.url(QStringLiteral("/other.xml"))));
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.first().id, QStringLiteral("https://cdn.example/a.mp3"));
    QCOMPARE(peer.requests().size(), 2);
    QCOMPARE(peer.requests()[0].method, "GET");
    QCOMPARE(peer.requests()[0].path(), QStringLiteral("/feed.xml"));

    peer.setHandler([](const FakeHttpPeer::Request &) { return FakeHttpPeer::Response::closed(); });
    QVERIFY_THROWS_EXCEPTION(HttpClient::TransportError,
                             Coroutines::wait(parser.parse(peer.url(QStringLiteral("/gone.xml")))));
}

QTEST_GUILESS_MAIN(PodcastRSSParserTest)
#include "tst_podcastrssparser.moc"
