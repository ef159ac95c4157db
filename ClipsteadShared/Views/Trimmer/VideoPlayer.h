#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The playback the trimmer needs of a media player, small enough that tests put a player of their own in its
// place. Times are whole milliseconds.
class VideoPlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts reading the file, paused at its beginning; an empty path stops playback and releases the file.
    virtual void setSource(const QString &path) = 0;
    // The widget that shows the pictures, made once, for `parent` to own.
    virtual QWidget *createVideoOutput(QWidget *parent) = 0;

    virtual qint64 position() const = 0;
    // Moves the playhead as exactly as the player can; a move asked for before the file is ready is made
    // once it is.
    virtual void setPosition(qint64 milliseconds) = 0;
    // The length of the file; 0 until it is known.
    virtual qint64 duration() const = 0;

    virtual bool isPlaying() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;

signals:
    void positionChanged(qint64 milliseconds);
    void durationChanged(qint64 milliseconds);
    void playingChanged(bool isPlaying);
    // The file could not be played, at the start or along the way.
    void playbackFailed(const QString &description);
};
