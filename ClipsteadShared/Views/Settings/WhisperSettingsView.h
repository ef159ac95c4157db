#pragma once

#include <QStringList>
#include <QWidget>

class UserDefaults;

// The speech-to-text command the "Transcribe" task runs ("whisperPath"), with a short guide to installing
// OpenAI Whisper, whose lines can be copied.
class WhisperSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit WhisperSettingsView(UserDefaults &defaults, QWidget *parent = nullptr);

    // The guide's command lines, in order.
    static QStringList guideCommands();
};
