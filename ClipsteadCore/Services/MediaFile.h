#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

struct AVFormatContext;

// One local media file read in process with FFmpeg's libraries: its embedded cover art, a picture of its
// first video frame and its embedded description. Only the file itself is read; FFmpeg may open no other
// resource (a playlist's network addresses, say) on its behalf. The reads block: use them off the main
// thread, through `FileReadGate`, so that a file whose read has not returned is not opened again. One object
// serves one thread at a time.
class MediaFile
{
public:
    // One stream of the file.
    struct Track
    {
        // FFmpeg's name of the stream's kind: "video", "audio", "subtitle", "data" or "attachment".
        QString mediaType;
        // Whether this FFmpeg has a decoder for the stream's codec.
        bool isPlayable = false;
        // The size of a video stream's pictures as stored; empty for other streams.
        QSize naturalSize;
    };

    // The file opened and its streams probed; none when FFmpeg cannot read it as media, with FFmpeg's
    // reason in `error` when one is asked for.
    static std::unique_ptr<MediaFile> open(const QString &path, QString *error = nullptr);
    ~MediaFile();
    MediaFile(const MediaFile &) = delete;
    MediaFile &operator=(const MediaFile &) = delete;

    // The bytes of the first embedded picture (an MP3's APIC frame, an MP4's "covr" atom) exactly as stored,
    // in whatever image format the file holds; none without one.
    std::optional<QByteArray> coverArt() const;

    // The first frame of the first video stream, upright as it is meant to be shown (the stream's rotation
    // and pixel shape applied), scaled down to fit `box` keeping its proportions; never enlarged. None
    // without a video stream or when no frame decodes.
    std::optional<QImage> firstFrame(QSize box);

    // The length of the file in seconds; not a number when the container does not tell.
    double duration() const;

    // Every stream, in the file's order.
    QList<Track> tracks() const;

    // The container's "description" tag; none without one.
    std::optional<QString> description() const;

    // Whether the file holds a video stream (a picture attached as cover art is none) or an audio stream.
    bool holdsVideoOrAudio() const;

    // The description of the file at `fileURL` read on a worker thread, once no earlier read of the file is
    // outstanding (FileReadGate); none for a file that is not local or cannot be read.
    static QCoro::Task<std::optional<QString>> loadDescription(QUrl fileURL);

    // Whether FFmpeg's libraries can read the file at `path` as media holding video or audio, read as
    // `loadDescription` reads: false for a file they cannot read as media (text, an empty file) and for one
    // holding neither.
    static QCoro::Task<bool> loadHoldsVideoOrAudio(QString path);

private:
    explicit MediaFile(AVFormatContext *format);

    AVFormatContext *m_format;
};
