#include "ClipsteadShared/App/AppState.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Engine/BatchQueueManager.h"
#include "ClipsteadCore/Foundation/ByteCountFormat.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/BackendService.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"
#include "ClipsteadShared/App/AppFlavor.h"
#include "ClipsteadShared/Services/CloudSyncService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace {

const QString isShowingLoginKey = QStringLiteral("isShowingLogin");
const QString isMemberKey = QStringLiteral("isMember");
const QString userNameKey = QStringLiteral("userName");
const QString userEmailKey = QStringLiteral("userEmail");
const QString shadowFolderPathKey = QStringLiteral("shadowFolderPath");
const QString publishFolderPathKey = QStringLiteral("publishFolderPath");

// The media files the pipeline writes into the shadow folder, which a re-run makes again. The engine names each
// output "shadow_", twelve lower-case hexadecimal digits of a digest, a dot and its extension
// (TaskRunner::shadowFileStem; the voice actions keep the name and change the extension, and speak a task without
// an input into "voice_" and such digits). The folder may be one the user keeps other videos in: whatever else lies
// there (the user's files, transcripts, JSON results, pictures) is kept.
const QStringList recreatableMediaExtensions = {
    QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("mov"), QStringLiteral("ts"), QStringLiteral("mp3"),
    QStringLiteral("wav"), QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("gif"),
};

const QStringList engineNamePrefixes = {QStringLiteral("shadow_"), QStringLiteral("voice_")};

bool isRecreatableMedia(const QString &fileName)
{
    static constexpr qsizetype digits = 12;
    const auto isDigit = [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); };
    for (const QString &prefix : engineNamePrefixes) {
        const qsizetype dot = prefix.size() + digits;
        if (!fileName.startsWith(prefix) || fileName.size() <= dot || fileName[dot] != u'.')
            continue;
        return std::ranges::all_of(QStringView(fileName).sliced(prefix.size(), digits), isDigit)
            && recreatableMediaExtensions.contains(fileName.sliced(dot + 1).toLower());
    }
    return false;
}

// The recreatable media files at the top of `folder`, where the engine writes them, hidden ones included, in
// name order. Only regular files count: a link's own type decides, so what it points to is never measured or
// removed.
QFileInfoList recreatableMedia(const QDir &folder)
{
    QFileInfoList media;
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        if (entry.isFile() && isRecreatableMedia(entry.fileName()))
            media.append(entry);
    }
    return media;
}

// The bytes clearing would free. A missing or unreadable folder holds nothing.
quint64 recreatableMediaSize(const QString &folder)
{
    quint64 total = 0;
    for (const QFileInfo &file : recreatableMedia(QDir(folder)))
        total += quint64(file.size());
    return total;
}

// Size scans wait their turn at low priority, so a large folder neither slows the interface nor the shared
// pool, and the last scan started is the last one shown.
QThreadPool &scanPool()
{
    static QThreadPool *const pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setThreadPriority(QThread::LowPriority);
        return created;
    }();
    return *pool;
}

// Stores `value` and notifies when it differs from the stored one.
template<typename T>
void assign(AppState *state, T &field, const T &value, void (AppState::*changed)())
{
    if (field == value)
        return;
    field = value;
    emit(state->*changed)();
}

}

AppState::AppState(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    m_saveRetry.setSingleShot(true);
    m_saveRetry.setInterval(std::chrono::seconds(3));
    connect(&m_saveRetry, &QTimer::timeout, this, &AppState::retryFailedSaves);
    // The size shown is always the size of the folder the setting names now.
    connect(&m_services.defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == shadowFolderPathKey)
            updateShadowFolderSize();
    });
}

AppState &AppState::shared()
{
    static AppState *const state = [] {
        auto *created = new AppState(Services{
            .logger = ConsoleLogger::shared(),
            .defaults = UserDefaults::shared(),
            .keychain = KeychainManager::shared(),
            .persistence = PersistenceManager::shared(),
            .backend = BackendService::shared(),
            .gemini = GeminiAPI::shared(),
            .cloudSync = CloudSyncService::shared(),
            .queue = BatchQueueManager::shared(),
        });
        created->initialize();
        return created;
    }();
    return *state;
}

void AppState::initialize()
{
    loadFromDatabase();
    restoreSession();
    setSelectedPrimitiveID(std::nullopt);
    sanitizeStartupState();
    updateShadowFolderSize();
}

void AppState::loadFromDatabase()
{
    DatabaseManager &database = m_services.persistence.database();
    try {
        QList<AnyHierarchyItem> items;
        for (std::shared_ptr<Primitive> &item : m_services.persistence.loadAll())
            items.append(AnyHierarchyItem(std::move(item)));
        // Only a store whose every row could be read is one this session works in, and so records its version.
        database.checkAppVersion();
        setRootItems(items);
        m_storeFailure.reset();
        m_services.logger.info(QStringLiteral("📂 Loaded %1 projects from database.").arg(m_rootItems.size()));
    } catch (const DatabaseError &error) {
        m_services.logger.error(QStringLiteral("❌ Failed to load from database: ") + error.description());
        m_storeFailure = StoreFailure{database.explain(error), error.description()};
        // Nothing of the session reaches a store it could not read, and the folder is left as it was found: the
        // write-ahead log and its index go with the connection. Trying again reads the file afresh, as the user
        // may have put another in its place.
        database.close(error);
    }
    // The start may wait out another program's lock; from here on the window's saves wait only a moment.
    database.waitForLocksUntil(std::nullopt);
}

bool AppState::retryLoading()
{
    DatabaseManager &database = m_services.persistence.database();
    database.waitForLocksUntil(QDeadlineTimer(DatabaseManager::startLockWait));
    database.open();
    loadFromDatabase();
    sanitizeStartupState();
    return !m_storeFailure;
}

void AppState::sanitizeStartupState()
{
    int repaired = 0;
    for (const auto &project : projects()) {
        for (const auto &job : project->jobs()) {
            for (const auto &task : job->tasks()) {
                if (task->status() == JobTaskStatus::Processing) {
                    task->setStatus(JobTaskStatus::Ready);
                    ++repaired;
                }
            }
        }
    }
    ConsoleLogger &logger = m_services.logger;
    if (repaired > 0)
        logger.info(QStringLiteral("🧹 Sanitized startup state: Reset %1 tasks from 'Processing' to 'Ready'.")
                        .arg(repaired));

    // The full edition's folders are the wrong place for the basic edition's files.
    if (AppFlavors::current() != AppFlavor::basic)
        return;
    UserDefaults &defaults = m_services.defaults;
    const auto stored = [&defaults](const QString &key) {
        return defaults.contains(key) ? defaults.string(key) : QString();
    };
    if (stored(shadowFolderPathKey).contains(u"ClipsteadEnterpriseShadowFiles")) {
        logger.info(QStringLiteral("🧹 Folder Sanitization: Resetting shadow path for Basic app."));
        defaults.remove(shadowFolderPathKey);
    }
    if (stored(publishFolderPathKey).contains(u"ClipsteadEnterprise")) {
        logger.info(QStringLiteral("🧹 Folder Sanitization: Resetting publish path for Basic app."));
        defaults.remove(publishFolderPathKey);
    }
}

void AppState::setRootItems(const QList<AnyHierarchyItem> &rootItems)
{
    assign(this, m_rootItems, rootItems, &AppState::rootItemsChanged);
}

void AppState::appendRootItem(const AnyHierarchyItem &item)
{
    m_rootItems.append(item);
    emit rootItemsChanged();
}

QList<std::shared_ptr<Project>> AppState::projects() const
{
    QList<std::shared_ptr<Project>> projects;
    for (const AnyHierarchyItem &item : m_rootItems) {
        if (auto project = item.as<Project>())
            projects.append(std::move(project));
    }
    return projects;
}

void AppState::setSelectedPrimitiveID(const std::optional<QUuid> &id)
{
    assign(this, m_selectedPrimitiveID, id, &AppState::selectedPrimitiveIDChanged);
}

void AppState::setIsInspectorPresented(bool isPresented)
{
    assign(this, m_isInspectorPresented, isPresented, &AppState::isInspectorPresentedChanged);
}

QString AppState::shadowFolderPath() const
{
    return m_services.defaults.string(shadowFolderPathKey);
}

void AppState::updateShadowFolderSize()
{
    // Read here, so a later change of the setting leaves a running scan alone.
    const QString folder = shadowFolderPath();
    auto *scan = new QFutureWatcher<quint64>(this);
    connect(scan, &QFutureWatcherBase::finished, this, [this, scan] {
        setShadowFolderSize(ByteCountFormat::fileSize(scan->result()));
        scan->deleteLater();
    });
    scan->setFuture(QtConcurrent::run(&scanPool(), recreatableMediaSize, folder));
}

AppState::ShadowFilesClearing AppState::clearShadowFiles()
{
    // A clearing that stops partway has removed files too: the size offered must not count them.
    const auto measureAgain = qScopeGuard([this] { updateShadowFolderSize(); });
    ConsoleLogger &logger = m_services.logger;
    ShadowFilesClearing clearing;
    const auto fail = [&logger, &clearing](const QString &description) {
        logger.error(QStringLiteral("❌ Failed to clear shadow files: ") + description);
        clearing.failure = description;
        return clearing;
    };
    const QString folder = shadowFolderPath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create the folder \"%1\"").arg(folder));
    const QDir directory(folder);
    if (!directory.isReadable())
        return fail(QStringLiteral("cannot list the folder \"%1\"").arg(folder));
    for (const QFileInfo &file : recreatableMedia(directory)) {
        QFile media(file.filePath());
        if (!media.remove())
            return fail(QStringLiteral("cannot remove \"%1\": %2").arg(file.filePath(), media.errorString()));
        ++clearing.removed;
    }
    logger.info(QStringLiteral("🧹 Recreatable shadow media files cleared. Metadata preserved."));
    return clearing;
}

void AppState::setShadowFolderSize(const QString &size)
{
    assign(this, m_shadowFolderSize, size, &AppState::shadowFolderSizeChanged);
}

void AppState::setAiBalance(qint64 balance)
{
    assign(this, m_aiBalance, balance, &AppState::aiBalanceChanged);
}

void AppState::setMaxAiBalance(qint64 balance)
{
    assign(this, m_maxAiBalance, balance, &AppState::maxAiBalanceChanged);
}

void AppState::setIsProStatus(bool isPro)
{
    assign(this, m_isProStatus, isPro, &AppState::isProStatusChanged);
}

void AppState::setIsShowingLogin(bool isShowingLogin)
{
    assign(this, m_isShowingLogin, isShowingLogin, &AppState::isShowingLoginChanged);
    // Written for the record only: every start begins with the sheet closed.
    m_services.defaults.set(isShowingLoginKey, isShowingLogin);
}

void AppState::setIsMember(bool isMember)
{
    assign(this, m_isMember, isMember, &AppState::isMemberChanged);
    m_services.defaults.set(isMemberKey, isMember);
}

void AppState::setUserName(const QString &userName)
{
    assign(this, m_userName, userName, &AppState::userNameChanged);
    m_services.defaults.set(userNameKey, userName);
}

void AppState::setUserEmail(const QString &userEmail)
{
    assign(this, m_userEmail, userEmail, &AppState::userEmailChanged);
    m_services.defaults.set(userEmailKey, userEmail);
}

void AppState::setProxyToken(const std::optional<QString> &token)
{
    assign(this, m_proxyToken, token, &AppState::proxyTokenChanged);
    proxyTokenDidChange();
}
