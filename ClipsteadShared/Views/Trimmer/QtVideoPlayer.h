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
    // While the file opens, the position a move asked for meanwhile.
    qint64 position() const override;
    // After the end of the file too, the picture follows the move.
    void setPosition(qint64 milliseconds) override;
    qint64 duration() const override;
    bool isPlaying() const override;
    void play() override;
    void pause() override;

private:
    // Opens the file again and moves to `milliseconds` once it is open.
    void reopenAt(qint64 milliseconds);
    void mediaStatusDidChange(QMediaPlayer::MediaStatus status);

    // A child, so the player's own state can be looked at from outside.
    QMediaPlayer m_player;
    // A move asked for while the file is opening, which the player would drop: made once it is open.
    std::optional<qint64> m_pendingPosition;
};
