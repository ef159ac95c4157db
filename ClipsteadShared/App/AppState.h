#pragma once

#include "ClipsteadCore/Model/AnyHierarchyItem.h"
#include "ClipsteadShared/Engine/TaskRunner.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class BackendService;
class BatchQueueManager;
class CloudSyncService;
class ConsoleLogger;
class GeminiAPI;
class Job;
class JobTask;
class KeychainManager;
class PersistenceManager;
class Primitive;
class Project;
class UserDefaults;
struct SyncVerifyResponse;
struct TaskPaths;

// The one application model every window shares: the project tree, the selection, the signed-in user with
// the credit balance, and the size of the shadow folder. Every edit, save, run and reset of the tree goes
// through it, and the engine and the actions call back into it for lookups, saves and resets. Main thread
// only.
//
// Every assignment of a field stores the value and notifies only on a change; the session fields write
// themselves to the user defaults on every assignment, changed or not. What the user does to a task, a job or a
// project is saved when it is done, a run, a reset or a stop as an edit is; the statuses the queue sets as it
// works and the start-up repair reach the store with their project's next save, at the latest when the
// application quits.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AnyHierarchyItem> rootItems READ rootItems WRITE setRootItems NOTIFY rootItemsChanged)
    Q_PROPERTY(std::optional<QUuid> selectedPrimitiveID READ selectedPrimitiveID WRITE setSelectedPrimitiveID
                   NOTIFY selectedPrimitiveIDChanged)
    Q_PROPERTY(bool isInspectorPresented READ isInspectorPresented WRITE setIsInspectorPresented
                   NOTIFY isInspectorPresentedChanged)
    Q_PROPERTY(QString shadowFolderSize READ shadowFolderSize WRITE setShadowFolderSize NOTIFY shadowFolderSizeChanged)
    Q_PROPERTY(qint64 aiBalance READ aiBalance WRITE setAiBalance NOTIFY aiBalanceChanged)
    Q_PROPERTY(qint64 maxAiBalance READ maxAiBalance WRITE setMaxAiBalance NOTIFY maxAiBalanceChanged)
    Q_PROPERTY(bool isProStatus READ isProStatus WRITE setIsProStatus NOTIFY isProStatusChanged)
    Q_PROPERTY(bool isShowingLogin READ isShowingLogin WRITE setIsShowingLogin NOTIFY isShowingLoginChanged)
    Q_PROPERTY(bool isMember READ isMember WRITE setIsMember NOTIFY isMemberChanged)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(QString userEmail READ userEmail WRITE setUserEmail NOTIFY userEmailChanged)
    Q_PROPERTY(std::optional<QString> proxyToken READ proxyToken WRITE setProxyToken NOTIFY proxyTokenChanged)

public:
    // Hands one task to the engine for a run.
    using TaskRun = std::function<void(const std::shared_ptr<JobTask> &task, AppState &appState,
                                       const TaskPaths &settings)>;

    // The shared services the state works through; it owns none of them.
    struct Services
    {
        ConsoleLogger &logger;
        UserDefaults &defaults;
        KeychainManager &keychain;
        PersistenceManager &persistence;
        BackendService &backend;
        GeminiAPI &gemini;
        CloudSyncService &cloudSync;
        BatchQueueManager &queue;
        TaskRun runTask = &TaskRunner::run;
    };

    // Sets every field to its default and writes nothing; `initialize()` does the rest of the start.
    explicit AppState(Services services, QObject *parent = nullptr);

    // Over the shared services, initialised; created on first use and kept for the life of the process.
    static AppState &shared();

    // The start of the application's state, in this order: the tree is loaded from the store (which then
    // records the version started; a store that cannot give the tree is closed untouched), the session
    // restored, the selection cleared, tasks an earlier run left processing set back to ready (and the basic
    // edition's stale folder settings removed), and the shadow folder measured in the background.
    void initialize();

    // Why the store could not give the tree at start, or at the last `retryLoading()`: in plain words (the
    // file and what keeps it from being used) and in the store's own. None once it gave the tree. Until then
    // the tree is empty only for want of the store, and nothing may be shown or made over it.
    struct StoreFailure
    {
        QString explanation;
        QString detail;
    };
    const std::optional<StoreFailure> &storeFailure() const { return m_storeFailure; }
    // Opens the store afresh and loads the tree, as the start does, another program's lock waited out for a
    // few seconds; then sets back what an earlier run left processing. Returns whether the tree was loaded.
    bool retryLoading();

    // The back end the session belongs to and the log it reports to; the sign-in uses both.
    BackendService &backend() const { return m_services.backend; }
    ConsoleLogger &logger() const { return m_services.logger; }

    // ---- Fields ----

    // The projects, in display and storage order. Lists are equal when they hold the same items in the same
    // order, so a reorder notifies and edits inside a project do not.
    const QList<AnyHierarchyItem> &rootItems() const { return m_rootItems; }
    void setRootItems(const QList<AnyHierarchyItem> &rootItems);
    // Always notifies.
    void appendRootItem(const AnyHierarchyItem &item);

    // The item the tree edits last made or chose. A window keeps a selection of its own; the two are never
    // copied into each other.
    std::optional<QUuid> selectedPrimitiveID() const { return m_selectedPrimitiveID; }
    void setSelectedPrimitiveID(const std::optional<QUuid> &id);

    // Kept for an inspector panel; nothing reads it.
    bool isInspectorPresented() const { return m_isInspectorPresented; }
    void setIsInspectorPresented(bool isPresented);

    QString shadowFolderSize() const { return m_shadowFolderSize; }
    void setShadowFolderSize(const QString &size);

    qint64 aiBalance() const { return m_aiBalance; }
    void setAiBalance(qint64 balance);
    qint64 maxAiBalance() const { return m_maxAiBalance; }
    void setMaxAiBalance(qint64 balance);
    bool isProStatus() const { return m_isProStatus; }
    void setIsProStatus(bool isPro);

    bool isShowingLogin() const { return m_isShowingLogin; }
    void setIsShowingLogin(bool isShowingLogin);
    bool isMember() const { return m_isMember; }
    void setIsMember(bool isMember);
    QString userName() const { return m_userName; }
    void setUserName(const QString &userName);
    QString userEmail() const { return m_userEmail; }
    void setUserEmail(const QString &userEmail);

    // The back end's AI proxy token. Every assignment, also of the same token, configures the AI proxy and
    // keeps the token in the Keychain, or clears both; a token then asks for the credit balance and
    // synchronises the account, once the work that set it is done.
    std::optional<QString> proxyToken() const { return m_proxyToken; }
    void setProxyToken(const std::optional<QString> &token);

    // ---- Lookups (AppStateTree.cpp); ids decide, never objects, and the first match wins ----

    // The item whose id is `selectedPrimitiveID`, searched depth first; none when nothing matches.
    std::optional<AnyHierarchyItem> selectedItem() const;
    // The first job, over the projects in order, whose task list holds a task with this task's id.
    std::shared_ptr<Job> parentJob(const JobTask &task) const;
    // The first project whose job list holds a job with this job's id.
    std::shared_ptr<Project> project(const Job &job) const;
    // The first project one of whose jobs holds a task with this task's id.
    std::shared_ptr<Project> project(const JobTask &task) const;
    // The project an item belongs to; a project is its own, in the tree or not.
    std::shared_ptr<Project> rootProject(const std::shared_ptr<Primitive> &item) const;
    // The item with, in front of it, its job and project as far as they are found: [project, job, task].
    QList<AnyHierarchyItem> hierarchyPath(const AnyHierarchyItem &item) const;

    // ---- Saving (AppStateTree.cpp) ----

    // Writes the project with its jobs and tasks, each in its place, when the project is in `rootItems`;
    // otherwise nothing. A store failure stops the writing and is logged, never thrown: what was written
    // before it stays written, and the whole project's save is tried again by itself every few seconds
    // (`setSaveRetryInterval`) while it stays in `rootItems`, until one succeeds. A retry that fails as the
    // save before it did logs nothing more. A store found damaged is closed instead, and nothing is tried
    // again. `unsavedProjects` says what is not saved meanwhile.
    void saveProject(const Project &project);
    // Saves the project the item belongs to, if it has one.
    void saveRootProject(const std::shared_ptr<Primitive> &item);
    // After an edit of the task, a keystroke in its form: saves the task's project as `saveProject` does,
    // cheaply. What changed in memory since the project's last save is written (the task's edit, and the
    // statuses a run or reset changed before it), and nothing else is looked at while the store holds those
    // items in their places; otherwise the whole project is saved. A file or row removed behind the
    // application's back comes back with the next `saveProject`. When the task is in no project of
    // `rootItems`, nothing. Failures are logged and tried again as there.
    void saveTask(const JobTask &task);
    // Quitting, once no window is left: waits for the imports still under way to record what they find, then
    // writes what the store does not hold yet of every project in `rootItems`, as `saveTask` saves (so a
    // project that nothing changed costs no write), and the whole project where its last save failed.
    // Another program's lock on the store is waited out; all this takes `quitSaveLimit` at most. Into a store
    // found damaged nothing is written: only the projects changed since their last save are tried, and fail.
    // Failures are logged as there, and a line names each project whose import was still reading its file;
    // then a last line names each project that could not be written, and why.
    void saveUnsavedChanges();
    static constexpr std::chrono::seconds quitSaveLimit{5};
    // Whether the last save of a project in `rootItems` failed: the store lacks some of what the user did.
    bool hasFailedSaves() const;
    // A project of `rootItems` whose last save failed, and why, in the words of someone who has never heard
    // of SQLite.
    struct UnsavedProject
    {
        QString name;
        QString reason;
    };
    // Every such project, in tree order.
    QList<UnsavedProject> unsavedProjects() const;
    // Whether a save found the store damaged: it is closed then, and no save is tried again, since writing
    // more into a file that is wrong somewhere can only lose more.
    bool isStoreDamaged() const;
    // Whether an import still reads its file in the background (one that never answers, at quit).
    bool hasImportsUnderWay() const { return !m_pendingImports.isEmpty(); }
    // How long after a failed save it is tried again: a few seconds unless a test wants it sooner.
    void setSaveRetryInterval(std::chrono::milliseconds interval);
    // The project (sort order `sortOrder`, no parent), then each job followed at once by its tasks, each
    // with its parent and its position in its list. Throws the first store error.
    void persist(const Project &project, qint64 sortOrder);

    // Held by an import into the project while it reads its file in the background: first whether it holds
    // video or audio at all, then what it records of it (a picture, a description). The save at quit waits for
    // every one, and names the projects whose import it could not wait for.
    class PendingImport
    {
    public:
        enum class Stage { checkingVideo, recordingPictureAndDescription };

        PendingImport(AppState &state, const QUuid &projectId, Stage stage);
        ~PendingImport();
        PendingImport(const PendingImport &) = delete;
        PendingImport &operator=(const PendingImport &) = delete;

    private:
        AppState &m_state;
        QUuid m_projectId;
        Stage m_stage;
    };

    // ---- Tree edits (AppStateTree.cpp) ----

    // Names the item (every ":" becomes a space) and saves its project.
    void rename(const AnyHierarchyItem &item, const QString &newName);
    // Why the project with this id cannot be named `name` (as `rename` would name it): the name is empty or
    // blank, or another project has it, as the publish folder names their folders (`Paths::pathSafeName`), so
    // that the two would publish over each other's files. None when it can be.
    std::optional<QString> projectNameRefusal(const QString &name, const QUuid &projectId) const;
    // Deletes the item with everything under it: its rows and property file at once, its tasks' commands, and,
    // for a job or a task, its place in the tree, after which its project is saved; the tasks after a deleted
    // task go back to pending. Of the commands, the waiting ones are dropped and a running one is stopped as the
    // stop control stops it (its processes asked to terminate, killed after the grace), so nothing it reports
    // reaches the store; the commands of other items wait for its processes to be gone and then run on. Clears the
    // selection when it was the item. Throws, changing nothing, a DomainError ("AppState", 1) for an item with
    // children unless `force`, and the store's error when the rows cannot be deleted.
    void remove(const AnyHierarchyItem &item, bool force);
    // A new project at the end of the tree, saved and selected: "New Project n", or in the basic edition
    // "Clipstead Project #n" with one job "Main Video Job"; n counts the projects with the new one, or follows
    // the highest number such a name has, so no name is given twice.
    void addProject();
    void addBasicProject();
    // A new job "New Job n" at the end of the project, saved and selected.
    void addJob(const std::shared_ptr<Project> &project);
    // A new plain task "New Task n" at the end of the job, saved (when its project is found) and selected.
    void addTask(const std::shared_ptr<Job> &job);
    // Gives the job each starter task ("Import from Local File", "Transcribe", "AI Clips") it has no task of
    // that name for, in that order, and saves its project when one was added.
    void addMissingTemplateTasks(const std::shared_ptr<Job> &job);
    // A short-form project for one AI clip, appended and saved: a job cut to the clip with the chain "Identify
    // Trim Points" (done, holding the input file and trim points), "Top and Tail", "Transcribe",
    // "Auto-Center Speaker", "Generate Short Form Output" and "Publish to Folder". The title names the project
    // and its job in a form that is safe as a file name ("Untitled Clip" for a title that gives no name),
    // followed by " 2", " 3", … when another project has it. The job names the input file and that file's
    // identity now, so that its chain cuts this video or none (TaskRunner::requireClipVideo).
    // Throws InvalidTimeCodeError, creating nothing, when a trim point is not a time code that every reader takes
    // for the same time.
    void createProjectFromClip(const QString &title, const QString &description, const QString &startTime,
                               const QString &endTime, const QString &duration, const QString &inputFilePath,
                               const QString &thumbnailPath, const Job &sourceJob);

    // ---- Running and resetting (AppStateRuns.cpp) ----
    // What the user starts here is saved when it is done, as `saveTask` saves an edit: the statuses and
    // properties it changed in every project it changed, so a reset is kept however the application ends
    // after it. `resetTask` and `resetPipeline`, the steps the engine and the tree edits take on the way to a
    // save of their own, save nothing.

    // Runs every job of a project, a job, or a task, by the item's kind.
    void run(const std::shared_ptr<Primitive> &item, const TaskPaths &settings);
    // Hands every unfinished task of the job to the engine, in order, once a first unfinished one exists:
    // that one leaves "Error" for "Ready" and the job becomes "Pending".
    void runJob(Job &job, const TaskPaths &settings);
    // Runs the task again and sends every later task of its job back to pending; a processing task is not
    // handed over again.
    void runTask(const std::shared_ptr<JobTask> &task, const TaskPaths &settings);
    // Readies a failed or finished task for another run: Ready, without its error and thumbnail results. The
    // job holding it leaves "Error" for "Pending" whatever the task's status.
    void resetTask(JobTask &task);
    // A row's stop and reset control: a queued or running task stops the whole queue (every project that held
    // a queued or running task is saved), a finished or failed one is reset.
    void stopOrResetTask(JobTask &task);
    // Quitting: the queue takes no command any more and stops as the stop control stops it, the running task
    // back to pending, and every child process still running is ended. Returns once none is left, a grace
    // and a moment later at most.
    void stopRunsForQuit();
    // Sends every task from position `from` (clamped to the list) on back to pending, logging each.
    void resetPipeline(Job &job, qsizetype from);
    // Whether a task of the job waits in the queue or runs.
    bool isRunning(const Job &job) const;
    // The job's tasks that hold something a run made from its video: every task that is not pending, and every
    // one holding what a run wrote (its error, or a pipeline value that neither its template, its form nor the
    // job's video put there).
    QList<std::shared_ptr<JobTask>> tasksWithResults(const Job &job) const;
    // The job takes the local video at `path`: its first task names it and a new import id, its tasks go back
    // to pending without what their runs made from the earlier video (what the user typed into their forms
    // stays), the job leaves "Error", and the earlier video's picture goes. Saves nothing; the job must have a
    // task. Returns the new import id, by which the job is known to hold this import of the video.
    QString replaceVideo(Job &job, const QString &path);
    // Resets every job of a project, a job, or a task, by the item's kind.
    void reset(const std::shared_ptr<Primitive> &item);
    // The job becomes "Pending" and its failed or finished tasks "Ready", without their error.
    void resetJob(Job &job);

    // ---- Shadow folder ----

    // Where the pipeline keeps its intermediate files: the folder the stored text names, the one the engine writes
    // into, else the edition's default folder (a stored text that names no folder by its full path is not used).
    QString shadowFolderPath() const;
    // Measures in the background what clearing would remove and shows the total in `shadowFolderSize` once it
    // is known. Returns at once. Done again by itself whenever the setting names another folder.
    void updateShadowFolderSize();
    // What a clearing of the shadow folder did.
    struct ShadowFilesClearing
    {
        // The media files it removed.
        qsizetype removed = 0;
        // Why it stopped, in words that continue a sentence ("cannot remove …"); none once every one is removed.
        std::optional<QString> failure;
    };
    // Deletes the recreatable media files of the shadow folder (created when missing) and measures it again,
    // however the clearing ended: the media the engine wrote there under its own names ("shadow_" or "voice_",
    // twelve hexadecimal digits, a media extension), at the top of the folder, where it writes them. Everything
    // else stays, since the folder may be one the user keeps other videos in. Only regular files go: folders and
    // links are left, whatever their names. The first failure is logged and ends the clearing; what was removed
    // before it stays removed. Returns what it did, to be said where the user asked for the clearing; never throws.
    ShadowFilesClearing clearShadowFiles();

    // ---- Session and credits (AppStateSession.cpp) ----

    // Takes the signed-in user from the user defaults and the proxy token from the Keychain.
    void restoreSession();
    // Asks the back end for the credit balance behind the proxy token and shows it; without a token it does
    // nothing. A refused token ends the session; any other failure is logged. An answer that comes after the
    // token was replaced or cleared is dropped. Never throws.
    QCoro::Task<> refreshBalance();
    void applyBalance(qint64 balance, qint64 maxBalance);
    // Tells the back end who uses this computer and takes over the account's credits and pro status; without
    // an answer it asks for the balance instead. Does nothing while no e-mail is known, and drops what comes
    // back once the e-mail or the token has changed meanwhile. Never throws.
    QCoro::Task<> syncWithCloud();
    void applySyncStatus(const SyncVerifyResponse &status);
    // The back end refused the token: the user is signed out and asked to sign in again, once the current
    // work is done. Returns at once.
    void handleSessionExpired();
    // Forgets the user and the token; the balance stays on display.
    void signOut();

signals:
    void rootItemsChanged();
    void selectedPrimitiveIDChanged();
    void isInspectorPresentedChanged();
    void shadowFolderSizeChanged();
    void aiBalanceChanged();
    void maxAiBalanceChanged();
    void isProStatusChanged();
    void isShowingLoginChanged();
    void isMemberChanged();
    void userNameChanged();
    void userEmailChanged();
    void proxyTokenChanged();
    // A `PendingImport` has ended.
    void importEnded();
    // A save failed, a failed project's save succeeded, or a failed project left the tree: what
    // `unsavedProjects` gives may have changed.
    void unsavedProjectsChanged();

private:
    void loadFromDatabase();
    void sanitizeStartupState();
    void proxyTokenDidChange();
    QCoro::Task<> refreshBalanceThenSync();

    // The projects of `rootItems`, in order; other entries are passed over.
    QList<std::shared_ptr<Project>> projects() const;
    // The first project but `except` whose name gives the same folder in the publish folder as `name`.
    std::shared_ptr<Project> projectPublishedAs(const QString &name, const std::optional<QUuid> &except = {}) const;
    // `wanted`, or else the first of "wanted 2", "wanted 3", … that no project has.
    QString unusedProjectName(const QString &wanted) const;
    // `prefix` and a number no project's name has after it.
    QString numberedProjectName(const QString &prefix) const;
    // Where the project with this id stands in `rootItems`, its sort order in the store.
    std::optional<qint64> rootPosition(const QUuid &projectId) const;
    enum class SaveResult { saved, failed, databaseBusy };
    // What changed since the project's last save, or the whole project when the store lacks its rows.
    void saveChangesOf(const Project &project, qint64 position);
    // The same where the project stands in `rootItems`; nothing for a project that is not there.
    void saveChangesOf(const Project &project);
    // Runs a save of the project. A store failure is logged, never thrown, and has the project saved again
    // later, unless it found the store damaged; a success ends that.
    SaveResult saveLoggingFailure(const Project &project, const std::function<void()> &save, bool isRetry = false);
    void retryFailedSaves();
    // Returns once no import is under way, or at the deadline.
    void waitForImports(QDeadlineTimer deadline);

    void removeProject(const Project &project);
    void removeJob(const Job &job);
    void removeTask(const JobTask &task);

    Services m_services;

    QList<AnyHierarchyItem> m_rootItems;
    std::optional<QUuid> m_selectedPrimitiveID;
    bool m_isInspectorPresented = false;
    QString m_shadowFolderSize = QStringLiteral("0 KB");
    qint64 m_aiBalance = 0;
    qint64 m_maxAiBalance = 1000;
    bool m_isProStatus = false;
    bool m_isShowingLogin = false;
    bool m_isMember = false;
    QString m_userName;
    QString m_userEmail;
    std::optional<QString> m_proxyToken;

    // Why a project's last save failed: the store's own words, and the user's.
    struct SaveFailure
    {
        QString description;
        QString reason;
    };
    // The projects whose last save failed; each is saved again when the timer fires.
    QHash<QUuid, SaveFailure> m_failedSaves;
    QTimer m_saveRetry;
    // Each import under way: its project, and what it has yet to record.
    QList<std::pair<QUuid, PendingImport::Stage>> m_pendingImports;
    std::optional<StoreFailure> m_storeFailure;
};
