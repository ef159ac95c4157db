#include "ClipsteadShared/Views/Trimmer/QtVideoPlayer.h"

#include "ClipsteadCore/Foundation/GatedFile.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QPointer>
#include <QSignalBlocker>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>

QtVideoPlayer::QtVideoPlayer(QObject *parent)
    : VideoPlayer(parent)
    , m_player(this)
{
    // Without a sound device Qt's FFmpeg backend crashes writing sound to the output it failed to open, so
    // such a machine plays the picture alone.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        m_player.setAudioOutput(new QAudioOutput(this));
    connect(&m_player, &QMediaPlayer::positionChanged, this, [this](qint64 milliseconds) {
        if (duration() > 0 && milliseconds >= duration() - readAheadMargin())
            m_mayHaveReadToEnd = true;
        // While the file opens, the player reports the position it is going to; at the end, the end.
        if (!m_pendingPosition && !m_standsAtEnd)
            emit positionChanged(milliseconds);
    });
    connect(&m_player, &QMediaPlayer::durationChanged, this, &VideoPlayer::durationChanged);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { emit playingChanged(state == QMediaPlayer::PlayingState); });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtVideoPlayer::mediaStatusDidChange);
    connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &description) { emit playbackFailed(description); });
}

QtVideoPlayer::~QtVideoPlayer()
{
    // The backend, which goes first, stops by waiting for its reading thread.
    if (m_file)
        m_file->cancel();
}

void QtVideoPlayer::selectMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

void QtVideoPlayer::setSource(const QString &path)
{
    m_pendingPosition.reset();
    m_mayHaveReadToEnd = false;
    m_standsAtEnd = false;
    m_lastPictureAttempt.reset();
    // The backend stops by waiting for its reading thread, which may be waiting for the file.
    if (m_file)
        m_file->cancel();
    m_player.stop();
    m_player.setSource(QUrl());
    m_file.reset();
    if (path.isEmpty())
        return;
    auto file = std::make_unique<GatedFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        emit playbackFailed(file->errorString());
        return;
    }
    // Told from the backend's reading thread, perhaps once another file has taken this one's place.
    connect(file.get(), &GatedFile::failed, this,
            [this, failing = QPointer(file.get())](const QString &description) {
                if (failing && failing == m_file.get())
                    emit playbackFailed(description);
            });
    m_file = std::move(file);
    m_player.setSourceDevice(m_file.get(), QUrl::fromLocalFile(path));
}

QWidget *QtVideoPlayer::createVideoOutput(QWidget *parent)
{
    auto *video = new QVideoWidget(parent);
    video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_player.setVideoOutput(video);
    connect(video->videoSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        // The picture looked for at the end is the first at or after the time tried.
        if (m_lastPictureAttempt && frame.isValid()
            && (frame.startTime() < 0 || frame.startTime() >= lastPictureSearchTime(*m_lastPictureAttempt) * 1000))
            m_lastPictureAttempt.reset();
    });
    return video;
}

qint64 QtVideoPlayer::position() const
{
    if (m_standsAtEnd)
        return duration();
    return m_pendingPosition.value_or(m_player.position());
}

void QtVideoPlayer::setPosition(qint64 milliseconds)
{
    const qint64 end = duration();
    if (end <= 0 || milliseconds < end) {
        m_standsAtEnd = false;
        m_lastPictureAttempt.reset();
        seek(milliseconds);
        return;
    }
    // The player shows the first picture at or after the time asked for, and at the end there is none: it
    // would keep the picture it had. So the last picture is looked for just before the end, and further back
    // while the player finds itself past it (a sound track can outlast the pictures).
    if (m_player.playbackState() == QMediaPlayer::PlayingState)
        m_player.pause();
    m_standsAtEnd = true;
    m_lastPictureAttempt = 0;
    emit positionChanged(end);
    seek(lastPictureSearchTime(0));
}

qint64 QtVideoPlayer::duration() const
{
    return m_player.duration();
}

bool QtVideoPlayer::isPlaying() const
{
    return m_player.playbackState() == QMediaPlayer::PlayingState;
}

void QtVideoPlayer::play()
{
    // As at the end of playback, Play starts again from the beginning; the player does that by itself only
    // once it has reached the end.
    if (std::exchange(m_standsAtEnd, false)) {
        m_lastPictureAttempt.reset();
        if (m_player.mediaStatus() != QMediaPlayer::EndOfMedia)
            seek(0);
    }
    m_player.play();
}

void QtVideoPlayer::pause()
{
    m_player.pause();
}

void QtVideoPlayer::seek(qint64 milliseconds)
{
    if (m_player.mediaStatus() == QMediaPlayer::LoadingMedia) {
        m_pendingPosition = milliseconds;
        emit positionChanged(position());
    } else if (m_mayHaveReadToEnd || m_player.mediaStatus() == QMediaPlayer::EndOfMedia) {
        reopenAt(milliseconds);
    } else {
        m_player.setPosition(milliseconds);
    }
}

void QtVideoPlayer::reopenAt(qint64 milliseconds)
{
    // Once the FFmpeg backend has read the file to its end (playback reached it, or a move came within the
    // backend's reading ahead of it), its reader is spent: a move changes the position it reports but decodes
    // no picture until Play, and a move while it plays stalls playback. So the file is read afresh, from its
    // beginning, through the file already open: while the file does not answer, it is never opened again.
    if (!m_file)
        return;
    const QUrl source = m_player.source();
    const bool playing = isPlaying();
    // Unplugged meanwhile, the window keeps the picture it has rather than going black.
    QObject *output = m_player.videoOutput();
    m_player.setVideoOutput(nullptr);
    {
        // Closing the file is a step of reading it afresh, not a change to report.
        const QSignalBlocker quiet(m_player);
        m_player.setSource(QUrl());
    }
    m_mayHaveReadToEnd = false;
    m_pendingPosition = milliseconds;
    m_file->seek(0);
    m_player.setSourceDevice(m_file.get(), source);
    m_player.setVideoOutput(output);
    if (playing)
        m_player.play();
    emit positionChanged(position());
}

void QtVideoPlayer::mediaStatusDidChange(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::EndOfMedia && m_lastPictureAttempt) {
        // No picture at or after the time tried: the last one lies further back.
        const int attempt = *m_lastPictureAttempt + 1;
        const qint64 time = lastPictureSearchTime(attempt);
        m_lastPictureAttempt.reset();
        if (time > 0) {
            m_lastPictureAttempt = attempt;
            reopenAt(time);
        }
        return;
    }
    if (status != QMediaPlayer::LoadedMedia)
        return;
    // Paused rather than stopped, so the picture at the playhead shows.
    if (m_player.playbackState() == QMediaPlayer::StoppedState)
        m_player.pause();
    if (m_pendingPosition)
        m_player.setPosition(*std::exchange(m_pendingPosition, std::nullopt));
}

qreal QtVideoPlayer::pictureLength() const
{
    const qreal rate = m_player.metaData().value(QMediaMetaData::VideoFrameRate).toReal();
    return 1000 / (rate > 0 ? rate : 30);
}

qint64 QtVideoPlayer::readAheadMargin() const
{
    // The backend reads a fifth of a second ahead of what its decoders hold, and those hold a picture for each
    // of their threads and for the pictures they reorder: found at under two seconds for ten pictures a second.
    constexpr qint64 shortest = 5000;
    constexpr int pictures = 64;
    return std::max(shortest, qRound64(pictures * pictureLength()));
}

qint64 QtVideoPlayer::lastPictureSearchTime(int attempt) const
{
    // Half a picture before the last one's start, if the pictures last until the end of the file; then one
    // picture further back, two, four and so on. Within one picture's length of a time found past the last
    // picture, the first picture at or after it is the last one.
    constexpr int longestStep = 30;
    return qRound64(duration() - pictureLength() * (qreal(qint64(1) << std::min(attempt, longestStep)) + 0.5));
}
