#include "ClipsteadShared/Actions/VoiceSynthesisAction.h"

#include "ClipsteadCore/AI/QwenError.h"
#include "ClipsteadCore/Engine/ShellCommand.h"
#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Foundation/CancellationToken.h"
#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Foundation/TextFile.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/Engine/TaskRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStringList>

namespace {

// The longest text the local model is given, in user-perceived characters.
constexpr qsizetype textLimit = 300;

const QString shadowFileKey = QStringLiteral("cs_shadow_file");

// The script installed beside the executable; the setting names another.
QString scriptPath(const TaskPaths &settings)
{
    const QString configured = settings.ttsScriptPath();
    if (!configured.isEmpty())
        return configured;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Scripts/run_qwen_tts.py");
}

// The task's planned output as a WAV file beside it. A task without one (it has no input file) speaks into
// the shadow folder under a name of its own.
QString outputPath(const JobTask &task, const QString &plannedOutput, const TaskPaths &settings)
{
    if (!plannedOutput.isEmpty())
        return Paths::deletingPathExtension(plannedOutput) + QStringLiteral(".wav");
    const QString name = QStringLiteral("voice_") + Text::md5(task.id().toString(QUuid::WithoutBraces)).left(12)
        + QStringLiteral(".wav");
    return TaskRunner::shadowFilePath(name, settings.shadowFolderPath());
}

QStringList scriptArguments(const QString &script, const QString &text, const QString &output,
                            const QString &referenceAudio, const QString &referenceText)
{
    QStringList arguments = QStringList() << script << QStringLiteral("--text") << text << QStringLiteral("--output")
                                          << output;
    if (!referenceAudio.isEmpty())
        arguments << QStringLiteral("--ref-audio") << referenceAudio;
    if (!referenceText.isEmpty())
        arguments << QStringLiteral("--ref-text") << referenceText;
    return arguments;
}

}

QCoro::Task<QString> VoiceSynthesisAction::run(std::shared_ptr<JobTask> task, AppState &appState, TaskPaths settings,
                                               const CancellationToken &cancellation)
{
    const auto resolve = [&](const char *key) {
        return TaskRunner::resolveValue(QLatin1String(key), *task, appState, settings);
    };
    const QString transcriptPath = resolve("cs_transcript_txt");
    if (transcriptPath.isEmpty() || !QFileInfo::exists(transcriptPath)) {
        throw QwenError::apiError(QStringLiteral("Transcript file not found at: ") + transcriptPath
                                  + QStringLiteral(". Please run the Transcribe task first."));
    }
    const QString transcript = TextFile::readUtf8(transcriptPath);
    if (Text::trimmed(transcript).isEmpty())
        throw QwenError::apiError(QStringLiteral("Transcript is empty."));
    // Cut blindly, white space included: the model is given the text's opening as it stands.
    const QString text = transcript.left(Text::graphemeOffset(transcript, textLimit));

    const QString output = outputPath(*task, resolve("cs_shadow_file"), settings);
    const QStringList arguments =
        scriptArguments(scriptPath(settings), text, output, resolve("cs_ref_audio"), resolve("cs_ref_text"));

    // Only a file this run writes may count as its result.
    if (QFileInfo(output).isSymLink() || QFileInfo::exists(output)) {
        if (!QFile::remove(output))
            throw QwenError::apiError(QStringLiteral("Could not remove the earlier output at: ") + output);
    }

    ConsoleLogger &logger = ConsoleLogger::shared();
    logger.info(QStringLiteral("Generating voice locally using Qwen3-TTS (PyTorch)..."));
    const ShellCommand command(settings.ttsPythonPath(), arguments, std::nullopt, std::nullopt, logger);
    QString outputLog;
    {
        // Leaving this scope early ends the stream, which stops the child.
        ShellCommandStream stream = command.run();
        while (const std::optional<QString> chunk = co_await stream.next(&cancellation))
            outputLog += *chunk;
    }
    // The queue drops whatever a stopped action gives, so nothing is checked or written.
    if (cancellation.isCancelled())
        co_return QStringLiteral("{}");

    const QFileInfo written(output);
    if (!written.isFile() || written.size() == 0)
        throw QwenError::apiError(QStringLiteral("Local TTS failed to produce output. Output log: ") + outputLog);
    task->setProperty(output, shadowFileKey);
    logger.info(QStringLiteral("✅ Local voice generation successful! Audio saved to: ") + output);
    co_return TaskRunner::jsonString(QJsonObject{{shadowFileKey, output}});
}
