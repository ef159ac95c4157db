#include "ClipsteadCore/Services/PodcastRSSParser.h"
#include "support/Coroutines.h"
#include "support/FakeHttpPeer.h"

#include <QLocale>
#include <QTest>

#include <sys/resource.h>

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

// A feed with an item whose title is `title`, after a DTD whose internal subset is `declarations`.
QByteArray feedDeclaring(const QByteArray &declarations, const QByteArray &title)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [" + declarations + "]>\n<rss><channel><item><title>" + title
        + "</title><enclosure url=\"https://cdn.example/a.mp3\"/></item></channel></rss>";
}

// The most this process has had resident so far.
qint64 peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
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
    void keepsOnlyWebAddressesWithAHost_data();
    void keepsOnlyWebAddressesWithAHost();
    void aMalformedFeedGivesNoEpisodes_data();
    void aMalformedFeedGivesNoEpisodes();
    void aFeedDeclaringEntitiesGivesNoEpisodes_data();
    void aFeedDeclaringEntitiesGivesNoEpisodes();
    void aDoctypeWithoutEntitiesIsRead_data();
    void aDoctypeWithoutEntitiesIsRead();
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

void PodcastRSSParserTest::keepsOnlyWebAddressesWithAHost_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("kept"); // empty when the item has no episode

    QTest::newRow("https") << "https://cdn.example/a.mp3" << "https://cdn.example/a.mp3";
    QTest::newRow("http, in capitals") << "HTTP://CDN.example/a.mp3" << "http://cdn.example/a.mp3";
    QTest::newRow("port and query") << "https://cdn.example:8443/a.mp3?t=1" << "https://cdn.example:8443/a.mp3?t=1";
    QTest::newRow("one slash") << "https:/x" << "";
    QTest::newRow("no slash") << "https:x" << "";
    QTest::newRow("scheme alone") << "http://" << "";
    QTest::newRow("host in the path") << "http:e/e.example/b.mp3" << "";
    QTest::newRow("empty host") << "http:///b.mp3" << "";
    QTest::newRow("user and password") << "https://user:pass@cdn.example/a.mp3" << "https://cdn.example/a.mp3";
    QTest::newRow("user alone") << "https://user@cdn.example/a.mp3" << "https://cdn.example/a.mp3";
    QTest::newRow("password alone") << "https://:pass@cdn.example/a.mp3" << "https://cdn.example/a.mp3";
    QTest::newRow("empty user part") << "https://@cdn.example/a.mp3" << "https://cdn.example/a.mp3";
    QTest::newRow("user and password, no host") << "https://user:pass@/a.mp3" << "";
}

void PodcastRSSParserTest::keepsOnlyWebAddressesWithAHost()
{
    QFETCH(QString, address);
    QFETCH(QString, kept);

    const QList<PodcastEpisode> episodes = PodcastRSSParser::episodes(
        "<rss><channel><item><title>t</title><enclosure url=\"" + address.toUtf8() + "\"/></item></channel></rss>");
    if (kept.isEmpty()) {
        QCOMPARE(episodes.size(), 0);
        return;
    }
    QCOMPARE(episodes.size(), 1);
    QCOMPARE(episodes.first().audioURL.toString(QUrl::FullyEncoded), kept);
    // Without a guid the address is the id, so nothing of what was left out comes back there.
    QCOMPARE(episodes.first().id, kept);
}

void PodcastRSSParserTest::aMalformedFeedGivesNoEpisodes_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("cut off after two items") << feed.left(feed.indexOf("<item>", feed.indexOf("ep2.mp3")));
    QTest::newRow("unclosed tag in an item") << QByteArray(feed).replace("<guid>ep-3</guid>", "<guid>ep-3");
    QTest::newRow("undeclared entity") << QByteArray(feed).replace("Tom &amp; Jerry", "Tom &nbsp; Jerry");
    QTest::newRow("HTML page") << QByteArray("<html><body><p>Not found<br></body></html>");
    QTest::newRow("empty body") << QByteArray();
}

void PodcastRSSParserTest::aMalformedFeedGivesNoEpisodes()
{
    QFETCH(QByteArray, text);
    QCOMPARE(PodcastRSSParser::episodes(text).size(), 0);
}

void PodcastRSSParserTest::aFeedDeclaringEntitiesGivesNoEpisodes_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("an entity never used") << feedDeclaring("<!ENTITY e \"x\">", "Title");
    // Each use stays under the reader's own limit on what one entity may expand to; read, the title would
    // be a billion characters.
    QTest::newRow("an entity repeated into a huge title")
        << feedDeclaring("<!ENTITY e \"" + QByteArray(4000, 'x') + "\">", QByteArray("&e;").repeated(250000));
    QTest::newRow("a parameter entity") << feedDeclaring("<!ENTITY % p \"x\">", "Title");
    QTest::newRow("a file of this computer")
        << feedDeclaring("<!ENTITY e SYSTEM \"file:///etc/hostname\">", "&e;");
}

void PodcastRSSParserTest::aFeedDeclaringEntitiesGivesNoEpisodes()
{
    QFETCH(QByteArray, text);
    const qint64 peakBefore = peakResidentBytes();
    QCOMPARE(PodcastRSSParser::episodes(text).size(), 0);
    // Nothing was expanded on the way: an expansion would have needed gigabytes.
    QCOMPARE_LT(peakResidentBytes() - peakBefore, 64 * 1024 * 1024);
}

void PodcastRSSParserTest::aDoctypeWithoutEntitiesIsRead_data()
{
    QTest::addColumn<QByteArray>("doctype");

    QTest::newRow("plain") << QByteArray("<!DOCTYPE rss>");
    QTest::newRow("public, as old feeds have it")
        << QByteArray("<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\"\n"
                      " \"http://my.netscape.com/publish/formats/rss-0.91.dtd\">");
    QTest::newRow("declarations of elements only")
        << QByteArray("<!DOCTYPE rss [<!ELEMENT rss ANY><!-- no <!ENTITY here --><!ATTLIST rss version CDATA #IMPLIED>]>");
}

void PodcastRSSParserTest::aDoctypeWithoutEntitiesIsRead()
{
    QFETCH(QByteArray, doctype);
    const QByteArray withDoctype = QByteArray(feed).replace("<rss version", doctype + "\n<rss version");
    QCOMPARE(PodcastRSSParser::episodes(withDoctype), PodcastRSSParser::episodes(feed));
    QCOMPARE(PodcastRSSParser::episodes(withDoctype).size(), 5);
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
