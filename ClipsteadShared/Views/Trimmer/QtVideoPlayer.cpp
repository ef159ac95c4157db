#include "ClipsteadShared/Views/Trimmer/QtVideoPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QSignalBlocker>
#include <QUrl>
#include <QVideoWidget>

QtVideoPlayer::QtVideoPlayer(QObject *parent)
    : VideoPlayer(parent)
    , m_player(this)
{
    // Without a sound device Qt's FFmpeg backend crashes writing sound to the output it failed to open, so
    // such a machine plays the picture alone.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        m_player.setAudioOutput(new QAudioOutput(this));
    // While the file opens, the player reports the position it is going to.
    connect(&m_player, &QMediaPlayer::positionChanged, this, [this](qint64 milliseconds) {
        if (!m_pendingPosition)
            emit positionChanged(milliseconds);
    });
    connect(&m_player, &QMediaPlayer::durationChanged, this, &VideoPlayer::durationChanged);
    connect(&m_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { emit playingChanged(state == QMediaPlayer::PlayingState); });
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, &QtVideoPlayer::mediaStatusDidChange);
    connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &description) { emit playbackFailed(description); });
}

void QtVideoPlayer::selectMediaBackend()
{
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

void QtVideoPlayer::setSource(const QString &path)
{
    m_pendingPosition.reset();
    m_player.stop();
    m_player.setSource(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
}

QWidget *QtVideoPlayer::createVideoOutput(QWidget *parent)
{
    auto *video = new QVideoWidget(parent);
    video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_player.setVideoOutput(video);
    return video;
}

qint64 QtVideoPlayer::position() const
{
    return m_pendingPosition.value_or(m_player.position());
}

void QtVideoPlayer::setPosition(qint64 milliseconds)
{
    switch (m_player.mediaStatus()) {
    case QMediaPlayer::LoadingMedia:
        m_pendingPosition = milliseconds;
        emit positionChanged(milliseconds);
        break;
    case QMediaPlayer::EndOfMedia:
        reopenAt(milliseconds);
        break;
    default:
        m_player.setPosition(milliseconds);
    }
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
    m_player.play();
}

void QtVideoPlayer::pause()
{
    m_player.pause();
}

void QtVideoPlayer::reopenAt(qint64 milliseconds)
{
    // Once the FFmpeg backend has reached the end, its decoders are spent: a move while it stands there
    // changes the position it reports but decodes no picture until Play. So the file is read afresh.
    const QUrl source = m_player.source();
    // Unplugged meanwhile, the window keeps the picture it has rather than going black.
    QObject *output = m_player.videoOutput();
    m_player.setVideoOutput(nullptr);
    {
        // Closing the file is a step of reading it afresh, not a change to report.
        const QSignalBlocker quiet(m_player);
        m_player.setSource(QUrl());
    }
    m_pendingPosition = milliseconds;
    m_player.setSource(source);
    m_player.setVideoOutput(output);
    emit positionChanged(milliseconds);
}

void QtVideoPlayer::mediaStatusDidChange(QMediaPlayer::MediaStatus status)
{
    if (status != QMediaPlayer::LoadedMedia)
        return;
    // Paused rather than stopped, so the picture at the playhead shows.
    if (m_player.playbackState() == QMediaPlayer::StoppedState)
        m_player.pause();
    if (m_pendingPosition)
        m_player.setPosition(*std::exchange(m_pendingPosition, std::nullopt));
}
