#pragma once

#include "ClipsteadShared/Views/Trimmer/VideoPlayer.h"

#include <QStringList>

// A player without pictures or sound whose playhead the test moves. It remembers what it was asked to do.
class FakeVideoPlayer final : public VideoPlayer
{
    Q_OBJECT

public:
    using VideoPlayer::VideoPlayer;

    void setSource(const QString &path) override;
    // A plain widget: there are no pictures.
    QWidget *createVideoOutput(QWidget *parent) override;
    qint64 position() const override { return m_position; }
    void setPosition(qint64 milliseconds) override;
    qint64 duration() const override { return m_duration; }
    bool isPlaying() const override { return m_isPlaying; }
    void play() override;
    void pause() override;

    // The file it plays now; empty once released.
    const QString &source() const { return m_source; }
    // Every playhead move asked of it, in order.
    const QList<qint64> &seeks() const { return m_seeks; }
    // Moves the playhead as playback would, without recording a seek.
    void playTo(qint64 milliseconds);
    // The length the file turned out to have.
    void setDuration(qint64 milliseconds);
    void fail(const QString &description) { emit playbackFailed(description); }

private:
    QString m_source;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_isPlaying = false;
    QList<qint64> m_seeks;
};
