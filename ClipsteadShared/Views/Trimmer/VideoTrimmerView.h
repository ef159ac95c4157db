#pragma once

#include "ClipsteadShared/Views/Trimmer/VideoPlayer.h"

#include <QUuid>
#include <QWidget>

#include <memory>

class AppState;
class ElidedLabel;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class UserDefaults;
class VideoTrimmerController;

// The trimmer window of one task: its input video with playback controls, and below it the start and end
// marks, each set from the playhead and stored the moment it is set. While the video loads the window says
// so, with a hint for videos that play black; a task or video that cannot be shown gives an error instead.
class VideoTrimmerView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Interactive Video Trimmer");

    // Over the desktop's media player, or over `player` when one is given.
    VideoTrimmerView(const QUuid &taskID, AppState &appState, UserDefaults &defaults,
                     std::unique_ptr<VideoPlayer> player = nullptr, QWidget *parent = nullptr);
    ~VideoTrimmerView() override;

    VideoTrimmerController &controller() const { return *m_controller; }
    VideoPlayer &player() const { return *m_player; }
    QStackedWidget *pages() const { return m_pages; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Escape and a double click on the full-screen video bring it back into the window.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeLoadingPage();
    QWidget *makePlayerPage();
    QWidget *makeErrorPage();
    QWidget *makeTransportBar();
    void applyStyle();
    void refresh();
    void refreshTransport();

    std::unique_ptr<VideoPlayer> m_player;
    VideoTrimmerController *m_controller;
    QStackedWidget *m_pages;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_playerPage = nullptr;
    QWidget *m_errorPage = nullptr;
    QWidget *m_video = nullptr;
    QToolButton *m_playPause = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_playhead = nullptr;
    QToolButton *m_fullScreen = nullptr;
    QWidget *m_header = nullptr;
    ElidedLabel *m_jobName = nullptr;
    ElidedLabel *m_jobDescription = nullptr;
    QLabel *m_startTime = nullptr;
    QLabel *m_endTime = nullptr;
    QPushButton *m_markStart = nullptr;
    QPushButton *m_markEnd = nullptr;
    QPushButton *m_clearAll = nullptr;
    QPushButton *m_saveAndFinish = nullptr;
    QWidget *m_note = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_errorMessage = nullptr;
    bool m_appeared = false;
};
