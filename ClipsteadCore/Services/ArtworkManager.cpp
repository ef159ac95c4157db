#include "ClipsteadCore/Services/ArtworkManager.h"

#include "ClipsteadCore/Foundation/FileReadGate.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Services/MediaFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

namespace {

// The media file's picture, as the cache keeps it: the cover art's own bytes, else a JPEG of the first frame.
std::optional<QByteArray> pictureOf(const QString &mediaPath)
{
    const std::unique_ptr<MediaFile> media = MediaFile::open(mediaPath);
    if (!media)
        return std::nullopt;
    if (std::optional<QByteArray> cover = media->coverArt())
        return cover;
    const std::optional<QImage> frame = media->firstFrame(ArtworkManager::frameBox);
    if (!frame)
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !frame->save(&buffer, "JPG"))
        return std::nullopt;
    return jpeg;
}

bool writeArtwork(const QByteArray &picture, const QString &cacheFile)
{
    QSaveFile file(cacheFile);
    return file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size() && file.commit();
}

}

ArtworkManager::ArtworkManager(const QString &cacheFolder)
    : m_cacheURL(QUrl::fromLocalFile(cacheFolder))
{
    QDir().mkpath(cacheFolder);
}

ArtworkManager &ArtworkManager::shared()
{
    static ArtworkManager *const manager =
        new ArtworkManager(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/Clipstead/artwork_cache"));
    return *manager;
}

QCoro::Task<std::optional<QUrl>> ArtworkManager::extractArtwork(QUrl mediaURL, QString id) const
{
    const QString cacheFile = m_cacheURL.toLocalFile() + u'/' + Text::md5(id) + QStringLiteral(".jpg");
    const QUrl cached = QUrl::fromLocalFile(cacheFile);
    // Anything at that path answers for the key, even a dangling link: it is not ours to replace.
    const QFileInfo existing(cacheFile);
    if (existing.exists() || existing.isSymLink())
        co_return cached;
    if (!mediaURL.isLocalFile())
        co_return std::nullopt;

    const QString mediaPath = mediaURL.toLocalFile();
    // Named first: GCC 12 destroys a temporary made inside a co_await expression twice.
    QFuture<std::optional<QByteArray>> reading = FileReadGate::shared().read(
        mediaPath, *QThreadPool::globalInstance(), [mediaPath] { return pictureOf(mediaPath); });
    const std::optional<QByteArray> picture = co_await reading;
    // Written on the caller's thread, so that a read which answers only once the caller has stopped listening
    // (the application has quit) writes nothing.
    if (!picture || !writeArtwork(*picture, cacheFile))
        co_return std::nullopt;
    co_return cached;
}
