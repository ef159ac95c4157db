#include "ClipsteadShared/Views/Job/JobDetail.h"

#include "ClipsteadCore/Foundation/FileReadGate.h"
#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/ArtworkManager.h"
#include "ClipsteadCore/Services/MediaFile.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Engine/TaskRunner.h"

#include <QFileInfo>
#include <QHash>
#include <QUuid>

namespace JobDetail {

namespace {

const QString thumbnailKey = QStringLiteral("cs_thumbnail_url");
const QString sourcePathKey = QStringLiteral("cs_uri_path");
// Where a task's command reads the file the job was given.
const QString importedFilePlaceholder = QStringLiteral("{{cs_uri_path}}");

// The path of the video the job was given last, or an empty text.
QString sourcePath(const Job &job)
{
    return job.tasks().isEmpty() ? QString()
                                 : job.tasks().first()->property<QString>(sourcePathKey).value_or(QString());
}

// The number of the import each job was given last, while that import is under way. The window's thread alone
// touches it.
QHash<QUuid, quint64> &lastImports()
{
    static QHash<QUuid, quint64> imports;
    return imports;
}

// One import the user started into a job, from the choice of its file to its end. The last one started is the
// job's: what an earlier one reads after that is dropped.
class ImportTurn
{
public:
    explicit ImportTurn(const Job &job)
        : m_jobId(job.id())
        , m_number(++s_started)
    {
        lastImports().insert(m_jobId, m_number);
    }

    ~ImportTurn()
    {
        if (isLast())
            lastImports().remove(m_jobId);
    }

    ImportTurn(const ImportTurn &) = delete;
    ImportTurn &operator=(const ImportTurn &) = delete;

    // Whether no import into the job has been started since this one.
    bool isLast() const { return lastImports().value(m_jobId) == m_number; }

private:
    inline static quint64 s_started = 0;
    QUuid m_jobId;
    quint64 m_number;
};

void refuse(const AppState &appState, const ImportDialogue &dialogue, const QString &reason)
{
    appState.logger().error(QStringLiteral("❌ Import refused: ") + reason);
    if (dialogue.refuse)
        dialogue.refuse(reason);
}

void dropSuperseded(const AppState &appState, const QString &path, const Job &job)
{
    appState.logger().info(
        QStringLiteral("📥 Import of “%1” into “%2” dropped: a later import into it has begun.").arg(path, job.name()));
}

void dropReplaced(const AppState &appState, const QString &path, const Job &job)
{
    appState.logger().info(
        QStringLiteral("📥 What was read of “%1” is dropped: “%2” holds another video by now.").arg(path, job.name()));
}

// Why the job cannot take a video now. Only a job whose first task reads the imported file takes one: in any
// other the path reaches no task, and its run works on nothing. And a run takes its tasks' input and output
// files as it goes: a new video must not change them under it.
std::optional<QString> jobRefusal(const AppState &appState, const Job &job)
{
    if (!job.tasks().isEmpty() && !job.tasks().first()->commandTemplate().contains(importedFilePlaceholder))
        return QStringLiteral("“%1” takes no video: its first task, “%2”, does not read an imported one.")
            .arg(job.name(), job.tasks().first()->name());
    if (appState.isRunning(job))
        return QStringLiteral("“%1” is running. Stop it, or wait until it has ended, then import again.")
            .arg(job.name());
    return std::nullopt;
}

// Why the file at `path` cannot be imported into the job now: the file is looked at first.
std::optional<QString> refusalOf(const AppState &appState, const Job &job, const QString &path)
{
    if (std::optional<QString> refusal = importRefusal(path))
        return refusal;
    return jobRefusal(appState, job);
}

// Whether the job still holds the import with this id: no later import has replaced it, nor has its first task
// gone.
bool holdsImport(const Job &job, const QString &importId)
{
    return !job.tasks().isEmpty()
           && job.tasks().first()->property<QString>(QString(TaskRunner::importIdKey)) == importId;
}

// The question asked before `path` replaces the job's video: the tasks that made something from the earlier
// video, whose results go. None while no task of the job has made anything.
std::optional<QString> replaceQuestion(const AppState &appState, const Job &job, const QString &path)
{
    const QList<std::shared_ptr<JobTask>> made = appState.tasksWithResults(job);
    if (made.isEmpty())
        return std::nullopt;
    QStringList names;
    for (const std::shared_ptr<JobTask> &task : made)
        names << task->name();
    const QString video = Paths::lastPathComponent(path);
    const QString earlierPath = sourcePath(job);
    return earlierPath.isEmpty()
            ? QStringLiteral("“%1” becomes the video of “%2”. What these tasks made is cleared, to be made again "
                             "from “%1”: %3.")
                  .arg(video, job.name(), names.join(QStringLiteral(", ")))
            : QStringLiteral("“%1” replaces “%2” in “%3”. What these tasks made from “%2” is cleared, to be made "
                             "again from “%1”: %4.")
                  .arg(video, Paths::lastPathComponent(earlierPath), job.name(), names.join(QStringLiteral(", ")));
}

// The job takes the video, and the picture and the description are read from it in the background; what
// arrives once the job holds another video is dropped. The job is looked at again first, and when the user was
// asked, the file too, as at the start of the import. Takes over the import's hold on the quit from `checking`,
// if given, without a moment in which the import holds none.
QCoro::Task<> recordVideo(AppState &appState, std::shared_ptr<Project> project, std::shared_ptr<Job> job,
                          QString path, const ArtworkManager &artwork, ImportDialogue dialogue, bool wasAsked,
                          std::unique_ptr<AppState::PendingImport> checking)
{
    // The file may have gone, the job may have started to run or lost its first task, meanwhile.
    if (const std::optional<QString> refusal =
            wasAsked ? refusalOf(appState, *job, path) : jobRefusal(appState, *job)) {
        refuse(appState, dialogue, *refusal);
        co_return;
    }
    if (job->tasks().isEmpty())
        appState.addMissingTemplateTasks(job);
    if (job->tasks().isEmpty())
        co_return;
    const QString importId = appState.replaceVideo(*job, path);
    // Saved at once: the picture and the description may take a while, or never come.
    appState.saveProject(*project);
    // Quitting waits for them, and saves them.
    const AppState::PendingImport pending(appState, project->id(),
                                          AppState::PendingImport::Stage::recordingPictureAndDescription);
    checking.reset();

    const QUrl video = QUrl::fromLocalFile(path);
    const QString cacheKey = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const std::optional<QUrl> picture = co_await artwork.extractArtwork(video, cacheKey);
    if (!holdsImport(*job, importId)) {
        dropReplaced(appState, path, *job);
        co_return;
    }
    if (picture) {
        // Percent-encoded, so it reads back as the same address.
        const QString address = picture->toString(QUrl::FullyEncoded);
        job->setProperty(address, thumbnailKey);
        job->tasks().first()->setProperty(address, thumbnailKey);
        appState.saveProject(*project);
    }
    const std::optional<QString> description = co_await MediaFile::loadDescription(video);
    if (!holdsImport(*job, importId)) {
        dropReplaced(appState, path, *job);
        co_return;
    }
    if (!description)
        co_return;
    project->setDescription(*description);
    appState.saveProject(*project);
}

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
    const QString path = sourcePath(job);
    return path.isEmpty() ? QStringLiteral("none") : Paths::lastPathComponent(path);
}

std::optional<QString> importRefusal(const QString &path)
{
    // The import would wait behind that read, for ever should the file never answer, without a word.
    if (FileReadGate::shared().isReading(path))
        return QStringLiteral("“%1” is not answering: an earlier read of it has not returned yet.").arg(path);
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("“%1” does not exist.").arg(path);
    if (!file.isFile())
        return QStringLiteral("“%1” is not a video file: it is a folder, a named pipe or a device.").arg(path);
    return std::nullopt;
}

QCoro::Task<> importVideo(AppState &appState, std::shared_ptr<Project> project, std::shared_ptr<Job> job,
                          QString path, const ArtworkManager &artwork, ImportDialogue dialogue)
{
    if (const std::optional<QString> refusal = refusalOf(appState, *job, path)) {
        refuse(appState, dialogue, *refusal);
        co_return;
    }
    const auto turn = std::make_shared<const ImportTurn>(*job);
    appState.logger().info(QStringLiteral("📥 Import: reading “%1”").arg(path));
    // Quitting waits for the reading, and says so when it could not.
    auto checking = std::make_unique<AppState::PendingImport>(appState, project->id(),
                                                              AppState::PendingImport::Stage::checkingVideo);
    const bool holdsMedia = co_await MediaFile::loadHoldsVideoOrAudio(path);
    if (!turn->isLast()) {
        dropSuperseded(appState, path, *job);
        co_return;
    }
    if (!holdsMedia) {
        refuse(appState, dialogue,
               QStringLiteral("“%1” is not a video file: no video or audio could be read from it.").arg(path));
        co_return;
    }
    if (const std::optional<QString> question = replaceQuestion(appState, *job, path)) {
        // The quit does not wait for the user's answer.
        checking.reset();
        if (dialogue.askToReplace)
            dialogue.askToReplace(*question, [&appState, &artwork, project, job, path, dialogue, turn] {
                if (turn->isLast())
                    recordVideo(appState, project, job, path, artwork, dialogue, true, nullptr);
                else
                    dropSuperseded(appState, path, *job);
            });
        co_return;
    }
    // Named first: GCC 12 destroys a temporary made inside a co_await expression twice.
    QCoro::Task<> recording = recordVideo(appState, project, job, path, artwork, dialogue, false, std::move(checking));
    co_await recording;
}

}
