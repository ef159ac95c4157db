#include "ClipsteadShared/Views/Job/JobDetail.h"

#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/ArtworkManager.h"
#include "ClipsteadCore/Services/MediaFile.h"
#include "ClipsteadShared/App/AppState.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace JobDetail {

namespace {

const QString thumbnailKey = QStringLiteral("cs_thumbnail_url");
const QString sourcePathKey = QStringLiteral("cs_uri_path");

}

const QStringList &videoTypes()
{
    static const QStringList types{QStringLiteral("video/*")};
    return types;
}

std::optional<QUrl> thumbnailURL(const Job &job, const Project &project)
{
    const std::optional<QString> text = job.property<QString>(thumbnailKey) ? job.property<QString>(thumbnailKey)
                                                                             : project.property<QString>(thumbnailKey);
    if (!text || text->isEmpty())
        return std::nullopt;
    if (text->startsWith(u"http") || text->startsWith(u"file://")) {
        const QUrl address(*text, QUrl::StrictMode);
        return address.isValid() ? std::optional<QUrl>(address) : std::nullopt;
    }
    return QUrl::fromLocalFile(*text);
}

QString sourceName(const Job &job)
{
    if (job.tasks().isEmpty())
        return QStringLiteral("none");
    const QString path = job.tasks().first()->property<QString>(sourcePathKey).value_or(QString());
    return path.isEmpty() ? QStringLiteral("none") : Paths::lastPathComponent(path);
}

std::optional<QString> importRefusal(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("“%1” does not exist.").arg(path);
    if (!file.isFile())
        return QStringLiteral("“%1” is not a video file: it is a folder, a named pipe or a device.").arg(path);
    return std::nullopt;
}

QCoro::Task<> importVideo(AppState &appState, std::shared_ptr<Project> project, std::shared_ptr<Job> job,
                          QString path, const ArtworkManager &artwork)
{
    if (const std::optional<QString> refusal = importRefusal(path)) {
        appState.logger().error(QStringLiteral("❌ Import refused: ") + *refusal);
        co_return;
    }
    if (job->tasks().isEmpty())
        appState.addMissingTemplateTasks(job);
    if (job->tasks().isEmpty())
        co_return;
    const std::shared_ptr<JobTask> firstTask = job->tasks().first();
    firstTask->setProperty(path, sourcePathKey);
    // What the tasks made came from the earlier source: the next run makes everything again from this one.
    const auto &tasks = job->tasks();
    if (std::any_of(tasks.cbegin(), tasks.cend(),
                    [](const std::shared_ptr<JobTask> &task) { return task->status() != JobTaskStatus::Pending; }))
        appState.resetPipeline(*job, 0);
    // Saved at once: the picture and the description may take a while, or never come.
    appState.saveProject(*project);
    // Quitting waits for them, and saves them.
    const AppState::PendingImport pending(appState, project->id());

    const QUrl video = QUrl::fromLocalFile(path);
    const QString cacheKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const std::optional<QUrl> picture = co_await artwork.extractArtwork(video, cacheKey)) {
        // Percent-encoded, so it reads back as the same address.
        const QString address = picture->toString(QUrl::FullyEncoded);
        job->setProperty(address, thumbnailKey);
        firstTask->setProperty(address, thumbnailKey);
        appState.saveProject(*project);
    }
    const std::optional<QString> description = co_await MediaFile::loadDescription(video);
    if (!description)
        co_return;
    project->setDescription(*description);
    appState.saveProject(*project);
}

}
