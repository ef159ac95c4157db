#pragma once

#include "ClipsteadShared/Views/Trimmer/VideoPlayer.h"

#include <QMediaPlayer>

#include <memory>
#include <optional>

class GatedFile;

// The desktop's media player: Qt Multimedia, on the FFmpeg backend that `selectMediaBackend` chooses, with
// sound on the default output when there is one.
//
// The backend reads the file on its reading thread and, to open it and to move, on the main thread, and it stops
// by waiting for its reading thread: reading for itself a file on a share that stopped answering, it would hold
// the window, and the quit, for ever. So it reads through a `GatedFile`: playback stops without waiting for the
// file, and a read that the file does not answer in time ends playback with `playbackFailed`.
class QtVideoPlayer final : public VideoPlayer
{
    Q_OBJECT

public:
    explicit QtVideoPlayer(QObject *parent = nullptr);
    ~QtVideoPlayer() override;

    // Qt Multimedia decodes with FFmpeg unless the user chose a backend: Debian's Qt would otherwise take
    // GStreamer, which plays no H.264 without plugins that are rarely installed. Call before the application
    // object is made.
    static void selectMediaBackend();

    void setSource(const QString &path) override;
    // A video widget that keeps the picture's aspect ratio and can fill the screen.
    QWidget *createVideoOutput(QWidget *parent) override;
    // While the file opens, the position a move asked for meanwhile; after a move to the end, the end.
    qint64 position() const override;
    // After the end of the file too, the picture follows the move. A move to the end (or beyond) pauses and
    // shows the last picture, and Play then starts again from the beginning, as at the end of playback.
    void setPosition(qint64 milliseconds) override;
    qint64 duration() const override;
    bool isPlaying() const override;
    void play() override;
    void pause() override;

private:
    // Moves the player's own playhead, reading the file afresh when the player needs it.
    void seek(qint64 milliseconds);
    // Opens the file again and moves to `milliseconds` once it is open, playing on if it played.
    void reopenAt(qint64 milliseconds);
    void mediaStatusDidChange(QMediaPlayer::MediaStatus status);
    // How long one picture of the video lasts, in milliseconds.
    qreal pictureLength() const;
    // How near the end a position lets the backend read the file to its end.
    qint64 readAheadMargin() const;
    // Where the last picture is looked for, at the `attempt`th try.
    qint64 lastPictureSearchTime(int attempt) const;

    // What the backend reads; it outlives the backend's reads, so it is made before the player and goes after it.
    std::unique_ptr<GatedFile> m_file;
    // A child, so the player's own state can be looked at from outside.
    QMediaPlayer m_player;
    // A move asked for while the file is opening, which the player would drop: made once it is open.
    std::optional<qint64> m_pendingPosition;
    // Since the file was opened, the playhead came near enough to the end for the backend to read all of it.
    bool m_mayHaveReadToEnd = false;
    // A move went to the end: the playhead stands there until Play or another move.
    bool m_standsAtEnd = false;
    // While standing at the end, the try at which the last picture is being looked for; none once it shows.
    std::optional<int> m_lastPictureAttempt;
};
