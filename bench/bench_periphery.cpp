// Reading a podcast feed and scanning a media folder, against Qt's bare XML reader and directory listing
// doing the least of the same work.

#include "support/BenchReport.h"

#include "ClipsteadCore/Services/LocalMediaScanner.h"
#include "ClipsteadCore/Services/PodcastRSSParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int repetitions = 7;
constexpr int feedItems = 10000;
constexpr int folders = 100;
constexpr int filesPerFolder = 100;

// A feed shaped like a real one: every item with a title holding an entity, show notes in CDATA, an
// enclosure, a guid, a date and a prefixed tag the reader passes over.
QByteArray feed()
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                      "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">\n<channel>\n"
                      "<title>Bench Show</title>\n<description>A show</description>\n";
    for (int i = 0; i < feedItems; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "<item>\n  <title>Episode " + n + ": Tom &amp; Jerry</title>\n"
                "  <itunes:duration>00:42:17</itunes:duration>\n"
                "  <description><![CDATA[<p>Notes for episode " + n + " with <a href=\"https://x.test\">links</a>"
                " and a longer paragraph about what the hosts talk about this week.</p>]]></description>\n"
                "  <enclosure url=\"https://cdn.example/episodes/" + n + ".mp3\" type=\"audio/mpeg\" "
                "length=\"12345678\"/>\n"
                "  <guid isPermaLink=\"false\">bench-" + n + "</guid>\n"
                "  <pubDate>Tue, 10 Jun 2025 08:00:00 GMT</pubDate>\n</item>\n";
    }
    return text + "</channel>\n</rss>\n";
}

void feedParse10000Items()
{
    const QByteArray text = feed();
    std::vector<double> ours;
    std::vector<double> baseline;
    qsizetype episodes = 0;
    qsizetype characters = 0;
    for (int run = 0; run < repetitions; ++run) {
        ours.push_back(BenchReport::measure([&] { episodes = PodcastRSSParser::episodes(text).size(); }));
        baseline.push_back(BenchReport::measure([&] {
            QXmlStreamReader reader(text);
            characters = 0;
            while (!reader.atEnd()) {
                if (reader.readNext() == QXmlStreamReader::Characters)
                    characters += reader.text().size();
            }
        }));
    }
    if (episodes != feedItems || characters == 0) {
        std::fprintf(stderr, "feed: read %lld episodes\n", static_cast<long long>(episodes));
        std::exit(1);
    }
    BenchReport::print("feed_parse_10000_items", BenchReport::median(ours), BenchReport::median(baseline));
}

// 100 folders of 100 files each: numbered clips in several containers, with a few that are not media.
void makeTree(const QString &root)
{
    const char *extensions[] = {"mp4", "MOV", "m4a", "mp3", "txt"};
    for (int folder = 0; folder < folders; ++folder) {
        const QString path = root + QStringLiteral("/Season %1").arg(folder);
        QDir().mkpath(path);
        for (int file = 0; file < filesPerFolder; ++file) {
            QFile touched(QStringLiteral("%1/clip %2.%3").arg(path).arg(file).arg(
                QLatin1String(extensions[file % std::size(extensions)])));
            if (!touched.open(QIODevice::WriteOnly)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(touched.fileName()));
                std::exit(1);
            }
        }
    }
}

void folderScan10000Files()
{
    QTemporaryDir tree(QDir::currentPath() + QStringLiteral("/bench-periphery-XXXXXX"));
    makeTree(tree.path());
    std::vector<double> ours;
    std::vector<double> baseline;
    qsizetype entries = 0;
    qsizetype files = 0;
    const auto scan = [&] { entries = LocalMediaScanner::scan(tree.path()).size(); };
    const auto list = [&] {
        QDirIterator listing(tree.path(), QDir::Files, QDirIterator::Subdirectories);
        files = 0;
        while (listing.hasNext()) {
            listing.next();
            ++files;
        }
    };
    // Each side reads the tree once before measuring, so both find it in the cache.
    scan();
    list();
    for (int run = 0; run < repetitions; ++run) {
        ours.push_back(BenchReport::measure(scan));
        baseline.push_back(BenchReport::measure(list));
    }
    if (files != folders * filesPerFolder || entries != files * 4 / 5) {
        std::fprintf(stderr, "folder: %lld entries of %lld files\n", static_cast<long long>(entries),
                     static_cast<long long>(files));
        std::exit(1);
    }
    BenchReport::print("folder_scan_10000_files", BenchReport::median(ours), BenchReport::median(baseline));
}

}

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    feedParse10000Items();
    folderScan10000Files();
    return 0;
}
