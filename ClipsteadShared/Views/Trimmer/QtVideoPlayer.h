#pragma once

#include "ClipsteadShared/Views/Trimmer/VideoPlayer.h"

#include <QMediaPlayer>

#include <optional>

// The desktop's media player: Qt Multimedia, on the FFmpeg backend that `selectMediaBackend` chooses, with
// sound on the default output when there is one.
class QtVideoPlayer final : public VideoPlayer
{
    Q_OBJECT

public:
    explicit QtVideoPlayer(QObject *parent = nullptr);

    // Qt Multimedia decodes with FFmpeg unless the user chose a backend: Debian's Qt would otherwise take
    // GStreamer, which plays no H.264 without plugins that are rarely installed. Call before the application
    // object is made.
    static void selectMediaBackend();

    void setSource(const QString &path) override;
    // A video widget that keeps the picture's aspect ratio and can fill the screen.
    QWidget *createVideoOutput(QWidget *parent) override;
    qint64 position() const override;
    void setPosition(qint64 milliseconds) override;
    qint64 duration() const override;
    bool isPlaying() const override;
    void play() override;
    void pause() override;

private:
    void mediaStatusDidChange(QMediaPlayer::MediaStatus status);

    QMediaPlayer m_player;
    // A move asked for while the file was still opening: the player drops those.
    std::optional<qint64> m_pendingPosition;
};
