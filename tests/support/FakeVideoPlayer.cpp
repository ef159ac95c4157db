#include "support/FakeVideoPlayer.h"

#include <QWidget>

#include <utility>

void FakeVideoPlayer::setSource(const QString &path)
{
    m_source = path;
    m_seeks.clear();
    playTo(0);
}

void FakeVideoPlayer::setPosition(qint64 milliseconds)
{
    m_seeks.append(milliseconds);
    playTo(milliseconds);
}

void FakeVideoPlayer::play()
{
    if (std::exchange(m_isPlaying, true) == false)
        emit playingChanged(true);
}

void FakeVideoPlayer::pause()
{
    if (std::exchange(m_isPlaying, false) == true)
        emit playingChanged(false);
}

void FakeVideoPlayer::playTo(qint64 milliseconds)
{
    m_position = milliseconds;
    emit positionChanged(milliseconds);
}

void FakeVideoPlayer::setDuration(qint64 milliseconds)
{
    m_duration = milliseconds;
    emit durationChanged(milliseconds);
}

QWidget *FakeVideoPlayer::createVideoOutput(QWidget *parent)
{
    return new QWidget(parent);
}
