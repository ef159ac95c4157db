#include "ClipsteadShared/Views/Settings/WhisperSettingsView.h"

#include "ClipsteadCore/Settings/SettingsDefaults.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SettingsBinder.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

const QString whisperKey = QStringLiteral("whisperPath");

}

QStringList WhisperSettingsView::guideCommands()
{
    // The "Transcribe" task's command line is MLX-Whisper's; the adapter that the binary path names by default
    // takes it and runs OpenAI Whisper's `whisper`, which pipx installs on the search path.
    return {QStringLiteral("sudo apt install ffmpeg pipx && pipx ensurepath"),
            QStringLiteral("pipx install openai-whisper"),
            SettingsDefaults::defaultValue(whisperKey).toString()};
}

WhisperSettingsView::WhisperSettingsView(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
{
    auto *binder = new SettingsBinder(defaults, this);
    auto *path = new QLineEdit(this);
    binder->bind(path, whisperKey);
    QFormLayout *rows = PaneWidgets::labelledRows();
    rows->addRow(QStringLiteral("Binary Path"), path);

    const QStringList commands = guideCommands();
    const QStringList steps = {QStringLiteral("1. Install Dependencies:"),
                               QStringLiteral("2. Install OpenAI Whisper:"), QStringLiteral("3. Set Binary Path:")};
    auto *guide = new QVBoxLayout;
    guide->setSpacing(10);
    for (qsizetype step = 0; step < steps.size(); ++step) {
        guide->addWidget(PaneWidgets::text(steps[step], ViewStyle::TextStyle::body, this));
        guide->addWidget(PaneWidgets::copyableCommand(commands[step], this));
    }
    guide->addSpacing(5);
    guide->addWidget(PaneWidgets::secondaryText(
        QStringLiteral("Note: The 'Transcribe' task runs OpenAI Whisper through Clipstead's adapter, which takes "
                       "the MLX-Whisper options of the task and calls the 'whisper' command on your PATH."),
        ViewStyle::TextStyle::caption, this));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(PaneWidgets::headline(QStringLiteral("Whisper Configuration"), this));
    layout->addWidget(PaneWidgets::secondaryText(
        QStringLiteral("Whisper is a general-purpose speech recognition model. It can transcribe audio into text and "
                       ".srt subtitles."),
        ViewStyle::TextStyle::subheadline, this));
    layout->addLayout(rows);
    layout->addWidget(PaneWidgets::divider(this));
    layout->addWidget(PaneWidgets::headline(QStringLiteral("Installation Guide (Linux)"), this));
    layout->addLayout(guide);
}
