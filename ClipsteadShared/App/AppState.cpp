#include "ClipsteadShared/App/AppState.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Foundation/ByteCountFormat.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/Paths.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/BackendService.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadCore/Storage/PersistenceManager.h"

#include <QDirIterator>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace {

const QString isShowingLoginKey = QStringLiteral("isShowingLogin");
const QString isMemberKey = QStringLiteral("isMember");
const QString userNameKey = QStringLiteral("userName");
const QString userEmailKey = QStringLiteral("userEmail");
const QString shadowFolderPathKey = QStringLiteral("shadowFolderPath");
const QString proxyTokenAccount = QStringLiteral("proxyToken");

// The pipeline's media outputs, which a re-run makes again; everything else in the shadow folder
// (transcripts, JSON results, pictures) is kept.
const QStringList recreatableMediaExtensions = {
    QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("mov"), QStringLiteral("ts"), QStringLiteral("mp3"),
    QStringLiteral("wav"), QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("gif"),
};

bool isRecreatableMedia(const QString &fileName)
{
    return recreatableMediaExtensions.contains(Paths::pathExtension(fileName).toLower());
}

// The bytes of the recreatable media files anywhere under `folder`, hidden ones included. Links are not
// followed: what they point to takes no room here. A missing, unreadable or empty path holds nothing.
quint64 recreatableMediaSize(const QString &folder)
{
    quint64 total = 0;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        if (isRecreatableMedia(entries.fileName()))
            total += quint64(entries.fileInfo().size());
    }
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

bool holdsTask(const Job &job, const QUuid &taskId)
{
    const auto &tasks = job.tasks();
    return std::any_of(tasks.begin(), tasks.end(),
                       [&taskId](const std::shared_ptr<JobTask> &task) { return task->id() == taskId; });
}

}

AppState::AppState(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

AppState &AppState::shared()
{
    static AppState *const state = new AppState(Services{
        .logger = ConsoleLogger::shared(),
        .defaults = UserDefaults::shared(),
        .keychain = KeychainManager::shared(),
        .persistence = PersistenceManager::shared(),
        .backend = BackendService::shared(),
        .gemini = GeminiAPI::shared(),
    });
    return *state;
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

std::shared_ptr<Job> AppState::parentJob(const JobTask &task) const
{
    for (const auto &project : projects()) {
        for (const auto &job : project->jobs()) {
            if (holdsTask(*job, task.id()))
                return job;
        }
    }
    return nullptr;
}

std::shared_ptr<Project> AppState::project(const Job &job) const
{
    for (const auto &project : projects()) {
        const auto &jobs = project->jobs();
        if (std::any_of(jobs.begin(), jobs.end(),
                        [&job](const std::shared_ptr<Job> &candidate) { return candidate->id() == job.id(); }))
            return project;
    }
    return nullptr;
}

std::shared_ptr<Project> AppState::project(const JobTask &task) const
{
    for (const auto &project : projects()) {
        const auto &jobs = project->jobs();
        if (std::any_of(jobs.begin(), jobs.end(),
                        [&task](const std::shared_ptr<Job> &job) { return holdsTask(*job, task.id()); }))
            return project;
    }
    return nullptr;
}

void AppState::saveProject(const Project &project)
{
    const auto position = std::find_if(m_rootItems.cbegin(), m_rootItems.cend(), [&project](const AnyHierarchyItem &item) {
        return item.id == project.id();
    });
    if (position == m_rootItems.cend())
        return;
    try {
        persist(project, position - m_rootItems.cbegin());
    } catch (const ClipsteadError &error) {
        m_services.logger.error(QStringLiteral("❌ Failed to save project: ") + error.description());
    }
}

void AppState::persist(const Project &project, qint64 sortOrder)
{
    m_services.persistence.saveProject(project, sortOrder);
}

void AppState::resetTask(JobTask &task)
{
    if (task.status() == JobTaskStatus::Error || task.status() == JobTaskStatus::Completed) {
        task.setStatus(JobTaskStatus::Ready);
        task.removeProperty(QStringLiteral("error"));
        task.removeProperty(QStringLiteral("cs_thumbnail_candidates"));
        task.removeProperty(QStringLiteral("cs_thumb_status"));
    }
    if (const auto job = parentJob(task); job && job->statusValue() == u"Error")
        job->setStatusValue(QStringLiteral("Pending"));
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

void AppState::proxyTokenDidChange()
{
    ConsoleLogger &logger = m_services.logger;
    if (!m_proxyToken) {
        logger.info(QStringLiteral("🔑 AppState: Proxy Token cleared. Disabling AI Proxy."));
        m_services.gemini.setProxyConfig(std::nullopt);
        m_services.keychain.remove(proxyTokenAccount);
        return;
    }
    logger.info(QStringLiteral("🔑 AppState: Proxy Token assigned. Configuring GeminiAPI proxy."));
    m_services.gemini.setProxyConfig(GeminiAPI::ProxyConfiguration{m_services.backend.proxyUrl(), *m_proxyToken});
    if (m_services.keychain.save(proxyTokenAccount, m_proxyToken->toUtf8()) == KeychainManager::success) {
        logger.info(QStringLiteral("🔑 AppState: Proxy Token persisted to Keychain."));
    } else {
        // Without a Secret Service the token serves this run only.
        logger.error(QStringLiteral("🔑 AppState: Proxy Token could not be persisted to Keychain; "
                                    "sign in again after the next start."));
    }
    // After the work that set the token, which may still be filling in the session.
    QMetaObject::invokeMethod(this, [this] { refreshBalance(); }, Qt::QueuedConnection);
}

QCoro::Task<> AppState::refreshBalance()
{
    if (!m_proxyToken)
        co_return;
    const QString token = *m_proxyToken;
    ConsoleLogger &logger = m_services.logger;
    logger.info(QStringLiteral("💳 Refreshing AI Balance from backend..."));
    const QPointer<AppState> self(this);
    try {
        const BalanceResponse answer = co_await m_services.backend.fetchBalance(token);
        if (self)
            applyBalance(answer.balance, answer.maxBalance);
    } catch (const BackendService::SessionExpired &) {
        // A refusal of a token that was replaced meanwhile says nothing about the session now.
        if (self && m_proxyToken == token)
            handleSessionExpired();
    } catch (const ClipsteadError &error) {
        logger.error(QStringLiteral("❓ Failed to refresh balance: ") + error.description());
    }
}

void AppState::applyBalance(qint64 balance, qint64 maxBalance)
{
    setAiBalance(balance);
    setMaxAiBalance(maxBalance);
    m_services.logger.info(QStringLiteral("💳 Balance Refreshed: %1 AI Credits").arg(balance));
}

void AppState::handleSessionExpired()
{
    m_services.logger.error(QStringLiteral("🔐 Session expired or invalid. Clearing session and prompting login."));
    QMetaObject::invokeMethod(
        this,
        [this] {
            signOut();
            setIsShowingLogin(true);
        },
        Qt::QueuedConnection);
}

void AppState::signOut()
{
    m_services.logger.info(QStringLiteral("👤 Signed out and session cleared for ") + m_userEmail + u'.');
    setIsMember(false);
    setUserName(QString());
    setUserEmail(QString());
    setProxyToken(std::nullopt);
}
