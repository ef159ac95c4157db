/*
 * Checks LocalMediaScanner::scan, which walks a folder and returns VideoEntry items for the media
 * files below it. The tests build small trees of empty files in temporary folders, so only names
 * and file types decide the results. They fix the order of the results (numbers by value, letter
 * case ignored, accents beside their base letter), which files and folders the walk enters or
 * skips, how each entry's id comes from its path, and how home-relative, missing and non-folder
 * paths are handled.
 */
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Services/LocalMediaScanner.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Creates an empty file, making its parent folders first. The result reports only whether the file
// could be opened.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

QStringList titles(const QList<VideoEntry> &entries)
{
    QStringList names;
    for (const VideoEntry &entry : entries)
        names.append(entry.title());
    return names;
}

}

class LocalMediaScannerTest : public QObject
{
    Q_OBJECT

private slots:
    void sortsNamesAsAFileBrowserDoes_data();
    void sortsNamesAsAFileBrowserDoes();
    void listsMediaFilesInsideTheFolderOnly();
    void namesEachFileByItsPath();
    void expandsTheHomeFolder();
    void aMissingFolderGivesNothing();
};

void LocalMediaScannerTest::sortsNamesAsAFileBrowserDoes_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");

    // 2 comes before 10 by value, and Clip10 falls among the lower-case names as if it were
    // lower-case.
    QTest::newRow("numbers by value, letter case ignored")
        << QStringList{"clip2.mp4", "Clip10.MOV", "clip1.m4a"} << QStringList{"clip1.m4a", "clip2.mp4", "Clip10.MOV"};
    // Counting digits without taking the zeros off first would put "take 02" before "take 001".
    QTest::newRow("leading zeros")
        << QStringList{"take 010.mp4", "take 02.mp4", "take 9.mp4", "take 001.mp4", "take 0011.mp4"}
        << QStringList{"take 001.mp4", "take 02.mp4", "take 9.mp4", "take 010.mp4", "take 0011.mp4"};
    // These numbers have 20 and 21 digits, both beyond 2^64 (about 1.8e19), so the order cannot
    // rest on parsing them into a 64-bit integer.
    QTest::newRow("numbers longer than 64 bits")
        << QStringList{"x100000000000000000000.mp3", "x99999999999999999999.mp3"}
        << QStringList{"x99999999999999999999.mp3", "x100000000000000000000.mp3"};
    // Names are compared number by number: s2 before s10 decides first, then e9 before e10.
    QTest::newRow("several numbers") << QStringList{"s2e10.mp4", "s10e1.mp4", "s2e9.mp4"}
                                     << QStringList{"s2e9.mp4", "s2e10.mp4", "s10e1.mp4"};
    // After the shared intro, the expected order puts a space before a dot before a digit. Intro 1
    // is written in lower case in the expectation, which the case-insensitive check below allows.
    QTest::newRow("a prefix first") << QStringList{"intro2.mp3", "intro.mp3", "Intro 1.mp3"}
                                    << QStringList{"intro 1.mp3", "intro.mp3", "intro2.mp3"};
    // Ä and a sort as one letter, so the numbers 2, 3 and 10 decide among them, and all come
    // before Z.
    QTest::newRow("accented letters beside their base letter")
        << QStringList{"Zebra.mp3", "ärger 10.mp3", "Ärger 2.mp3", "arger 3.mp3"}
        << QStringList{"Ärger 2.mp3", "arger 3.mp3", "ärger 10.mp3", "Zebra.mp3"};
    // When names differ only by accents, the unaccented one comes first.
    QTest::newRow("accents part names that are otherwise equal") << QStringList{"résumé.mp4", "resume.mp4"}
                                                                 << QStringList{"resume.mp4", "résumé.mp4"};
}

void LocalMediaScannerTest::sortsNamesAsAFileBrowserDoes()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);

    QTemporaryDir folder;
    for (const QString &name : std::as_const(names))
        QVERIFY(touch(folder.filePath(name)));
    const QStringList scanned = titles(LocalMediaScanner::scan(folder.path()));
    // Names that differ only in letter case may stand in either order between themselves.
    QCOMPARE(scanned.size(), sorted.size());
    for (qsizetype i = 0; i < sorted.size(); ++i)
        QVERIFY2(scanned[i].compare(sorted[i], Qt::CaseInsensitive) == 0, qPrintable(scanned.join(u", ")));
}

void LocalMediaScannerTest::listsMediaFilesInsideTheFolderOnly()
{
    QTemporaryDir outside;
    QVERIFY(touch(outside.filePath("elsewhere/far.mp4")));
    QVERIFY(touch(outside.filePath("linked.mp3")));

    QTemporaryDir folder;
    const QString root = folder.path();
    // Only four of these are expected in the results. Left out are the mkv and txt files, the name
    // without an extension, the file named just mp4, hidden files, and anything inside a hidden
    // folder. A folder whose name looks like a media file is walked into.
    for (const char *name : {"song.MP3", "a.m4v", "movie.mkv", "notes.txt", "noext", "mp4", ".hidden.mp4",
                             ".secret/inside.mp4", "sub/deeper/b.mov", "Album.mp4/track.m4a", "sub/.x/c.mp4"})
        QVERIFY(touch(folder.filePath(QString::fromLatin1(name))));
    // Symbolic links to a file outside, to a folder outside and to a file inside; none of them
    // appears in the results.
    QVERIFY(QFile::link(outside.filePath("linked.mp3"), folder.filePath("link.mp3")));
    QVERIFY(QFile::link(outside.filePath("elsewhere"), folder.filePath("shortcut")));
    QVERIFY(QFile::link(folder.filePath("a.m4v"), folder.filePath("again.m4v")));
    // A named pipe with a media name, which is not listed either.
    QCOMPARE(mkfifo(QFile::encodeName(folder.filePath("pipe.mp4")).constData(), 0600), 0);

    const QList<VideoEntry> entries = LocalMediaScanner::scan(root);

    QCOMPARE(titles(entries), QStringList({"a.m4v", "b.mov", "song.MP3", "track.m4a"}));
    // Entries are sorted by title, so b.mov from deep in the tree comes second, and its URL keeps
    // the full path.
    QCOMPARE(entries[1].url(), QUrl::fromLocalFile(root + QStringLiteral("/sub/deeper/b.mov")));
    QCOMPARE(entries[3].url(), QUrl::fromLocalFile(root + QStringLiteral("/Album.mp4/track.m4a")));
    // None of these values are filled in; each stays empty for every entry.
    for (const VideoEntry &entry : entries) {
        QCOMPARE(entry.thumbnailURL(), std::nullopt);
        QCOMPARE(entry.duration(), std::nullopt);
        QCOMPARE(entry.viewCount(), std::nullopt);
    }
}

void LocalMediaScannerTest::namesEachFileByItsPath()
{
    QTemporaryDir folder;
    for (const char *name : {"b/take.mp4", "a/take.mp4", "take.mp4"})
        QVERIFY(touch(folder.filePath(QString::fromLatin1(name))));

    // A trailing slash names the same folder.
    const QList<VideoEntry> first = LocalMediaScanner::scan(folder.path() + u'/');
    const QList<VideoEntry> second = LocalMediaScanner::scan(folder.path());

    // Equal names stay in the order of the walk, which takes each folder's entries by name.
    QStringList paths;
    for (const VideoEntry &entry : first)
        paths.append(entry.url().toLocalFile());
    QCOMPARE(paths, QStringList({folder.filePath("a/take.mp4"), folder.filePath("b/take.mp4"),
                                 folder.filePath("take.mp4")}));
    for (qsizetype i = 0; i < first.size(); ++i) {
        // Each id is the MD5 of the local path. Equal file names in different folders therefore
        // get distinct ids, and the same file gets the same id whether or not the folder path had
        // a trailing slash.
        QCOMPARE(first[i].id(), Text::md5(paths[i]));
        QCOMPARE(second[i].id(), first[i].id());
    }
    // Three distinct ids for three files all named take.mp4.
    QCOMPARE(QSet<QString>({first[0].id(), first[1].id(), first[2].id()}).size(), 3);
}

void LocalMediaScannerTest::expandsTheHomeFolder()
{
    QTemporaryDir home;
    QVERIFY(touch(home.filePath("Music/tune.mp3")));
    // HOME points at the temporary folder until this test ends.
    const ScopedEnvironment homeVariable("HOME", QFile::encodeName(home.path()));

    const QList<VideoEntry> entries = LocalMediaScanner::scan(QStringLiteral("~/Music"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().url(), QUrl::fromLocalFile(home.filePath("Music/tune.mp3")));
    // A bare ~ is expanded too, and the walk finds the one file below Music.
    QCOMPARE(LocalMediaScanner::scan(QStringLiteral("~")).size(), 1);
}

void LocalMediaScannerTest::aMissingFolderGivesNothing()
{
    QTemporaryDir folder;
    QVERIFY(touch(folder.filePath("file.mp4")));
    // A path that does not exist gives an empty list.
    QCOMPARE(LocalMediaScanner::scan(folder.filePath("gone")).size(), 0);
    // A file is no folder to walk.
    QCOMPARE(LocalMediaScanner::scan(folder.filePath("file.mp4")).size(), 0);
}

QTEST_GUILESS_MAIN(LocalMediaScannerTest)
#include "tst_localmediascanner.moc"
