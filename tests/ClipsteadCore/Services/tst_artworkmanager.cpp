/*
 * Checks ArtworkManager::extractArtwork and MediaFile::loadDescription against media files that
 * initTestCase makes with ffmpeg in one temporary folder, which every test shares. Each extraction
 * gets a cache folder of its own. The picture it returns is read back and classified by
 * pictureKind, so a result is judged by its bytes and pixel size and not just by the fact that it
 * exists. Coroutine tasks run to completion through Coroutines::wait. The last test keeps an
 * earlier read of a file pending with HeldFileRead, and that file's contents are swapped when the
 * read is let go.
 */
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Services/ArtworkManager.h"
#include "ClipsteadCore/Services/MediaFile.h"
#include "support/Coroutines.h"
#include "support/HeldFileRead.h"
#include "support/MediaFixtures.h"
#include "support/ToolRun.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Pictures and descriptions of media files made here with ffmpeg's generators: clips with and without
// cover art, an audio file, a rotated recording, non-square pixels, and files that are not media at all.
namespace {

// Reads a whole file, or gives an empty array when the file cannot be opened, so a missing picture
// fails a comparison instead of stopping the test.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs ffmpeg quietly and overwrites any existing output. Success is judged by the exit code
// alone. Callers prefix output paths with file: so that ffmpeg never takes part of a path for a
// protocol name.
bool ffmpeg(const QStringList &arguments)
{
    const QStringList quiet{u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s};
    return runTool(u"ffmpeg"_s, quiet + arguments).exitCode == 0;
}

// What a picture file holds: its format and size ("jpeg 320x180"), or "cover" for the cover's very bytes.
QString pictureKind(const QByteArray &bytes, const QByteArray &cover)
{
    // Byte equality with the cover is checked first. This tells a cover passed through untouched
    // apart from a re-encoded picture of the same size.
    if (bytes == cover)
        return u"cover"_s;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // For bytes that no image reader recognises, the format is empty and the size is invalid. The
    // resulting string matches no expected row.
    const QSize size = reader.size();
    return QStringLiteral("%1 %2x%3").arg(QString::fromLatin1(reader.format())).arg(size.width()).arg(size.height());
}

}

class ArtworkManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void makesOnePicturePerMediaFile_data();
    void makesOnePicturePerMediaFile();
    void aCachedKeyAnswersWithoutTheMedia();
    void anUnwritableCacheGivesNothing();
    void readsTheEmbeddedDescription_data();
    void readsTheEmbeddedDescription();
    void anImportWaitsForAnEarlierReadOfItsFileToReturn();

private:
    // Path of a file in the shared fixtures folder. The name need not exist, as gone.mp4 shows.
    QString fixture(const char *name) const { return m_fixtures.filePath(QString::fromLatin1(name)); }

    QTemporaryDir m_fixtures;
    // The exact PNG bytes of the generated cover, against which extracted pictures are compared.
    QByteArray m_cover;
};

void ArtworkManagerTest::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    // A single 64x48 test frame becomes the cover picture that the with-cover files below embed.
    QVERIFY(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=64x48"_s, u"-frames:v"_s, u"1"_s,
                    u"file:"_s + fixture("cover.png")}));
    m_cover = contents(fixture("cover.png"));
    // The PNG signature confirms that ffmpeg wrote a real picture before later tests compare
    // against it.
    QVERIFY(m_cover.startsWith("\x89PNG"));

    QVERIFY(makeClip(fixture("landscape.mp4"), 640, 360, 1));
    QVERIFY(makeClip(fixture("small.mp4"), 160, 90, 1));
    // Copies the 640x360 clip unchanged but tags its video stream with a 90-degree rotation, so
    // only the display orientation differs.
    QVERIFY(ffmpeg({u"-i"_s, fixture("landscape.mp4"), u"-c"_s, u"copy"_s, u"-metadata:s:v:0"_s, u"rotate=90"_s,
                    u"file:"_s + fixture("rotated.mp4")}));
    // Frames stored at 320x240 with a 4/3 sample aspect ratio are displayed at about 427x240.
    QVERIFY(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x240:duration=1"_s, u"-vf"_s, u"setsar=4/3"_s,
                    u"-c:v"_s, u"libx264"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"file:"_s + fixture("anamorphic.mp4")}));
    // The cover becomes a second video stream marked as an attached picture, which is how this
    // container carries cover art.
    QVERIFY(ffmpeg({u"-i"_s, fixture("landscape.mp4"), u"-i"_s, fixture("cover.png"), u"-map"_s, u"0"_s, u"-map"_s,
                    u"1"_s, u"-c"_s, u"copy"_s, u"-disposition:v:1"_s, u"attached_pic"_s,
                    u"file:"_s + fixture("with-cover.mp4")}));
    QVERIFY(ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=duration=1"_s, u"-c:a"_s, u"libmp3lame"_s,
                    u"file:"_s + fixture("tone.mp3")}));
    // The same attached-picture mapping for the MP3, with the cover held in ID3v2.3 tags.
    QVERIFY(ffmpeg({u"-i"_s, fixture("tone.mp3"), u"-i"_s, fixture("cover.png"), u"-map"_s, u"0"_s, u"-map"_s,
                    u"1"_s, u"-c"_s, u"copy"_s, u"-id3v2_version"_s, u"3"_s, u"-disposition:v"_s, u"attached_pic"_s,
                    u"file:"_s + fixture("tone-with-cover.mp3")}));
    // Plain text under a media extension, so a rejection has to come from the content and not from
    // the name.
    QFile notMedia(fixture("notes.mp4"));
    QVERIFY(notMedia.open(QIODevice::WriteOnly));
    notMedia.write("These are notes, not a video.\n");
}

void ArtworkManagerTest::makesOnePicturePerMediaFile_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("picture"); // empty for none

    QTest::newRow("video with cover art") << "with-cover.mp4" << "cover";
    QTest::newRow("audio with cover art") << "tone-with-cover.mp3" << "cover";
    // The 640x360 frame is halved to fit a 320x180 box.
    QTest::newRow("video, first frame fitted") << "landscape.mp4" << "jpeg 320x180";
    QTest::newRow("small video, not enlarged") << "small.mp4" << "jpeg 160x90";
    // Upright, the frame is 360x640. Fitted to 180 high, its width is 360*180/640 = 101.25, kept
    // as 101.
    QTest::newRow("rotated recording, upright") << "rotated.mp4" << "jpeg 101x180";
    // Shown at about 427x240, the frame is scaled by min(320/427, 180/240) = 0.75, which gives
    // 320x180.
    QTest::newRow("non-square pixels, as shown") << "anamorphic.mp4" << "jpeg 320x180";
    QTest::newRow("audio without cover art") << "tone.mp3" << "";
    QTest::newRow("not media") << "notes.mp4" << "";
    QTest::newRow("no file") << "gone.mp4" << "";
    // The fixtures folder itself, so a directory is passed where a file is expected.
    QTest::newRow("a folder") << "." << "";
}

void ArtworkManagerTest::makesOnePicturePerMediaFile()
{
    QFETCH(QString, media);
    QFETCH(QString, picture);

    QTemporaryDir cache;
    const ArtworkManager artwork(cache.filePath(u"artwork_cache"_s));
    // A key built from the data tag. The expected file name below is derived from it.
    const QString key = QStringLiteral("import-%1").arg(QTest::currentDataTag());
    const std::optional<QUrl> made =
        Coroutines::wait(artwork.extractArtwork(QUrl::fromLocalFile(m_fixtures.filePath(media)), key));

    // A failed extraction must leave the cache folder empty or absent: no partial or hidden file.
    // entryList of a missing folder is empty too, so both cases pass.
    if (picture.isEmpty()) {
        QCOMPARE(made, std::nullopt);
        const QDir folder(cache.filePath(u"artwork_cache"_s));
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        return;
    }
    QVERIFY(made);
    // The picture is named by the MD5 of the key with a .jpg suffix, even when it holds the
    // untouched PNG cover bytes.
    QCOMPARE(*made, QUrl::fromLocalFile(cache.filePath(u"artwork_cache/"_s + Text::md5(key) + u".jpg"_s)));
    QCOMPARE(pictureKind(contents(made->toLocalFile()), m_cover), picture);
}

void ArtworkManagerTest::aCachedKeyAnswersWithoutTheMedia()
{
    QTemporaryDir cache;
    // Here the temporary folder itself serves as the cache folder.
    const ArtworkManager artwork(cache.path());
    const QUrl video = QUrl::fromLocalFile(fixture("landscape.mp4"));
    const std::optional<QUrl> first = Coroutines::wait(artwork.extractArtwork(video, u"key"_s));
    QVERIFY(first);
    const QByteArray picture = contents(first->toLocalFile());

    // The key names the picture, whatever media file comes with it, and none is opened.
    const std::optional<QUrl> again =
        Coroutines::wait(artwork.extractArtwork(QUrl::fromLocalFile(fixture("gone.mp4")), u"key"_s));
    QCOMPARE(again, first);
    const std::optional<QUrl> other =
        Coroutines::wait(artwork.extractArtwork(QUrl::fromLocalFile(fixture("with-cover.mp4")), u"key"_s));
    QCOMPARE(other, first);
    // Asking again with a different media file did not rewrite the stored picture.
    QCOMPARE(contents(first->toLocalFile()), picture);

    // A new key gets a picture of its own.
    const std::optional<QUrl> cover =
        Coroutines::wait(artwork.extractArtwork(QUrl::fromLocalFile(fixture("with-cover.mp4")), u"other key"_s));
    QVERIFY(cover && *cover != *first);
    // The new key's picture is the cover of with-cover.mp4, byte for byte.
    QCOMPARE(contents(cover->toLocalFile()), m_cover);
    // Only local files are read.
    QCOMPARE(Coroutines::wait(artwork.extractArtwork(QUrl(u"https://media.example/clip.mp4"_s), u"remote"_s)),
             std::nullopt);
}

void ArtworkManagerTest::anUnwritableCacheGivesNothing()
{
    QTemporaryDir folder;
    QFile blocker(folder.filePath(u"blocker"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The cache folder would have to be made inside a regular file.
    const ArtworkManager artwork(folder.filePath(u"blocker/artwork_cache"_s));

    QCOMPARE(Coroutines::wait(artwork.extractArtwork(QUrl::fromLocalFile(fixture("landscape.mp4")), u"k"_s)),
             std::nullopt);
    // Nothing was created next to the blocking file either.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{u"blocker"_s});
}

void ArtworkManagerTest::readsTheEmbeddedDescription_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("description"); // empty for none

    // Non-ASCII letters, quotes and an ampersand must come back unchanged.
    QTest::newRow("MP4") << "mp4" << "Show notes: ünïcode, \"quotes\" & more";
    // Matroska, with a line break inside the text.
    QTest::newRow("Matroska") << "mkv" << "Episode 12\nwith two lines";
    // No -metadata argument is passed, so the file carries no description at all.
    QTest::newRow("MP4 without one") << "mp4" << "";
}

void ArtworkManagerTest::readsTheEmbeddedDescription()
{
    QFETCH(QString, container);
    QFETCH(QString, description);

    QTemporaryDir folder;
    const QString media = folder.filePath(u"described."_s + container);
    // Stream copy keeps the small clip's contents. Only the container and its tags change.
    QStringList arguments{u"-i"_s, fixture("small.mp4"), u"-c"_s, u"copy"_s};
    if (!description.isEmpty())
        arguments << u"-metadata"_s << u"description="_s + description;
    QVERIFY(ffmpeg(arguments << u"file:"_s + media));

    const std::optional<QString> read = Coroutines::wait(MediaFile::loadDescription(QUrl::fromLocalFile(media)));
    QCOMPARE(read, description.isEmpty() ? std::nullopt : std::optional<QString>(description));
    // A text file and a remote URL both give no description.
    QCOMPARE(Coroutines::wait(MediaFile::loadDescription(QUrl::fromLocalFile(fixture("notes.mp4")))), std::nullopt);
    QCOMPARE(Coroutines::wait(MediaFile::loadDescription(QUrl(u"https://media.example/described.mp4"_s))),
             std::nullopt);
}

void ArtworkManagerTest::anImportWaitsForAnEarlierReadOfItsFileToReturn()
{
    // Another part of the application reads the file, and its read does not return; when it does, the notes that
    // were there have become a described video. Neither the picture nor the description opens the file meanwhile.
    QTemporaryDir folder;
    const QString described = folder.filePath(u"described.mp4"_s);
    QVERIFY(ffmpeg({u"-i"_s, fixture("small.mp4"), u"-c"_s, u"copy"_s, u"-metadata"_s, u"description=Arrived"_s,
                    u"file:"_s + described}));
    const QString media = folder.filePath(u"arriving.mp4"_s);
    QVERIFY(QFile::copy(fixture("notes.mp4"), media));
    // The callback replaces the notes with the described video under the same name.
    HeldFileRead earlier(media, [&] {
        QFile::remove(media);
        QFile::copy(described, media);
    });

    const ArtworkManager artwork(folder.filePath(u"artwork_cache"_s));
    // Both tasks are started while the earlier read is still held.
    QCoro::Task<std::optional<QUrl>> picture = artwork.extractArtwork(QUrl::fromLocalFile(media), u"key"_s);
    QCoro::Task<std::optional<QString>> description = MediaFile::loadDescription(QUrl::fromLocalFile(media));
    // The order matters. The swap happens only at letGo, so a 160x90 picture and the Arrived
    // description can only come from reads made after it.
    HeldFileRead::settleUnheldReads();
    earlier.letGo();

    const std::optional<QUrl> made = Coroutines::wait(std::move(picture));
    QVERIFY(made);
    QCOMPARE(pictureKind(contents(made->toLocalFile()), m_cover), u"jpeg 160x90"_s);
    QCOMPARE(Coroutines::wait(std::move(description)), std::optional<QString>(u"Arrived"_s));
}

QTEST_GUILESS_MAIN(ArtworkManagerTest)
#include "tst_artworkmanager.moc"
