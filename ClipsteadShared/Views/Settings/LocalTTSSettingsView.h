#pragma once

#include <QWidget>

class UserDefaults;

// The local voice engine behind the "Transcript to Voice" tasks: the Python interpreter that runs it
// ("ttsPythonPath"), an optional script of the user's own ("ttsScriptPath", empty for the application's),
// and a one-line installation guide.
class LocalTTSSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit LocalTTSSettingsView(UserDefaults &defaults, QWidget *parent = nullptr);

    // The one installation line: a Python environment where the interpreter's default expects it, with the
    // Qwen3-TTS package the application's script loads.
    static QString installCommand();
};
