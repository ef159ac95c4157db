#include "ClipsteadShared/Views/Settings/LocalTTSSettingsView.h"

#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SettingsBinder.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QString LocalTTSSettingsView::installCommand()
{
    return QStringLiteral("python3 -m venv ~/whisper_env && ~/whisper_env/bin/pip install -U qwen-tts soundfile "
                          "numpy");
}

LocalTTSSettingsView::LocalTTSSettingsView(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
{
    auto *binder = new SettingsBinder(defaults, this);
    auto *pythonPath = new QLineEdit(this);
    binder->bind(pythonPath, QStringLiteral("ttsPythonPath"));
    auto *scriptPath = new QLineEdit(this);
    scriptPath->setPlaceholderText(QStringLiteral("Leave blank for app default"));
    binder->bind(scriptPath, QStringLiteral("ttsScriptPath"));
    QFormLayout *rows = PaneWidgets::labelledRows();
    rows->setVerticalSpacing(10);
    rows->addRow(QStringLiteral("Python Path"), pythonPath);
    rows->addRow(QStringLiteral("Script Path"), scriptPath);

    auto *guide = new QVBoxLayout;
    guide->setSpacing(10);
    guide->addWidget(
        PaneWidgets::text(QStringLiteral("1. Install the latest engine (fixes Qwen3 bugs):"), ViewStyle::TextStyle::body,
                          this));
    guide->addWidget(PaneWidgets::commandText(installCommand(), this));
    guide->addWidget(PaneWidgets::secondaryText(
        QStringLiteral("Note: The first time you run a 'Transcript to Voice' task, it will download about 4.5GB of "
                       "model weights to your machine."),
        ViewStyle::TextStyle::caption, this));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(PaneWidgets::headline(QStringLiteral("Local Qwen3-TTS Configuration"), this));
    layout->addWidget(PaneWidgets::secondaryText(
        QStringLiteral("Running state-of-the-art Qwen3-TTS 1.7B locally on your computer using PyTorch."),
        ViewStyle::TextStyle::subheadline, this));
    layout->addLayout(rows);
    layout->addWidget(PaneWidgets::divider(this));
    layout->addWidget(PaneWidgets::headline(QStringLiteral("Installation Guide"), this));
    layout->addLayout(guide);
}
