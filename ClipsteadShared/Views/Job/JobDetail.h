#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class ArtworkManager;
class Job;
class Project;

// What the job view decides, apart from its widgets: the thumbnail it shows, the name of the source it names,
// and what importing a video does to the tree.
namespace JobDetail {

// The kinds of file the import offers: every video.
const QStringList &videoTypes();

// The job's "cs_thumbnail_url" while the job has that key, even empty, else the project's. An empty or missing
// text gives none; a text starting with "http" or "file://" is read as an address (none when it is not one),
// any other text as a file path.
std::optional<QUrl> thumbnailURL(const Job &job, const Project &project);

// The file name of the first task's "cs_uri_path", or "none" without a first task or a path.
QString sourceName(const Job &job);

// Why the file at `path` cannot be imported, in words for the user: an earlier read of it has not returned (a
// share that stopped answering), it is missing, or it is no regular file (a folder, a named pipe, a device),
// whose reading could wait for ever. None for a file that can be.
std::optional<QString> importRefusal(const QString &path);

// How an import speaks with the user. A refusal says why nothing was imported (it is logged as well); the
// question comes before a new video replaces one whose job has results, and `replace` goes on with the import
// if the user answers Replace. Either may be left empty: a question nobody asks is answered Cancel.
struct ImportDialogue
{
    std::function<void(const QString &reason)> refuse;
    std::function<void(const QString &question, std::function<void()> replace)> askToReplace;
};

// Imports the video at `path` into the job. Refused, with the job unchanged, are a file that `importRefusal`
// refuses, a job whose first task does not read an imported video (a clip's chain, a job whose import was
// deleted), a job whose tasks wait in the queue or run, and (once read in the background) a file in which
// FFmpeg's libraries find neither video nor audio. When the job has results, the user is asked first, and on
// Replace the file and the job are looked at again. Then: an empty job gets its starter tasks, the job takes the
// video (AppState::replaceVideo: every task back to pending, without what it made from the earlier video), and
// the project is saved. Then, in the background, a picture of the video is put under a fresh cache key and its
// address stored as "cs_thumbnail_url" of the job and of its first task; and when the file carries a
// description, the project takes it over. The project is saved again after each; the save at quit waits for the
// readings. A job that gets no task imports nothing.
//
// The last import the user started into a job is the job's. An earlier one is dropped, with a line in the log,
// as soon as it finds a later one begun (before the job has taken its video) or the job holding another video
// (after).
//
// The returned task may be dropped: the work goes on over the project and the job, whatever shows them by then.
// The state and the artwork cache must outlive it.
QCoro::Task<> importVideo(AppState &appState, std::shared_ptr<Project> project, std::shared_ptr<Job> job,
                          QString path, const ArtworkManager &artwork, ImportDialogue dialogue = {});

}
