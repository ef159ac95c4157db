#pragma once

#include <QSize>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// A small picture for each imported media file: its embedded cover art, else its first video frame, kept as
// a file in a cache folder whose address a view can show and a property can hold. Everything is read from
// the media file itself; nothing goes over the network.
class ArtworkManager
{
public:
    // The largest first-frame picture; cover art is kept as embedded, whatever its size.
    static constexpr QSize frameBox{320, 180};

    // Over `cacheFolder`, created with its parents when missing. A folder that cannot be created is not an
    // error here: every later write into it fails instead.
    explicit ArtworkManager(const QString &cacheFolder);
    // Over "Clipstead/artwork_cache" in the user's data folder, shared by both editions.
    static ArtworkManager &shared();

    const QUrl &cacheURL() const { return m_cacheURL; }

    // The picture for `id`, which names its cache file: the file already cached for that key (the media is
    // then not opened at all), else one made from the local media file now: read on a worker thread, written
    // on the caller's. None when no picture can be had; never throws. A picture is written whole or not at
    // all, so a half-written file never stands in the cache.
    QCoro::Task<std::optional<QUrl>> extractArtwork(QUrl mediaURL, QString id) const;

private:
    QUrl m_cacheURL;
};
