#include "ClipsteadShared/Views/Console/ConsoleTitle.h"

#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/Project.h"

ConsoleTitle::ConsoleTitle(std::chrono::milliseconds resetDelay, QObject *parent)
    : QObject(parent)
{
    m_reset.setSingleShot(true);
    // A coarse timer may end a notice up to 5% early; a notice is promised its whole time.
    m_reset.setTimerType(Qt::PreciseTimer);
    m_reset.setInterval(resetDelay);
    connect(&m_reset, &QTimer::timeout, this, [this] { setText(output); });
}

void ConsoleTitle::showTemporaryTitle(const QString &notice)
{
    setText(notice);
    m_reset.start();
}

void ConsoleTitle::showOutput()
{
    setText(output);
}

QString ConsoleTitle::title(const Primitive *item)
{
    if (const auto *project = qobject_cast<const Project *>(item))
        return QStringLiteral("Project: ") + project->name();
    if (const auto *job = qobject_cast<const Job *>(item))
        return QStringLiteral("Job: ") + job->name();
    if (const auto *task = qobject_cast<const JobTask *>(item))
        return QStringLiteral("Task: ") + task->name();
    return output;
}

void ConsoleTitle::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
}
