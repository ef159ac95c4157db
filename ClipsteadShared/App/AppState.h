#pragma once

#include "ClipsteadCore/Model/AnyHierarchyItem.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class BackendService;
class ConsoleLogger;
class GeminiAPI;
class Job;
class JobTask;
class KeychainManager;
class PersistenceManager;
class Project;
class UserDefaults;

// The one application model every window shares: the project tree, the signed-in user with the credit
// balance, and the size of the shadow folder. The engine and the actions call back into it for lookups,
// saves and resets. Main thread only.
//
// Every assignment of a field stores the value and notifies only on a change; the session fields write
// themselves to the user defaults on every assignment, changed or not.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<AnyHierarchyItem> rootItems READ rootItems WRITE setRootItems NOTIFY rootItemsChanged)
    Q_PROPERTY(QString shadowFolderSize READ shadowFolderSize WRITE setShadowFolderSize NOTIFY shadowFolderSizeChanged)
    Q_PROPERTY(qint64 aiBalance READ aiBalance WRITE setAiBalance NOTIFY aiBalanceChanged)
    Q_PROPERTY(qint64 maxAiBalance READ maxAiBalance WRITE setMaxAiBalance NOTIFY maxAiBalanceChanged)
    Q_PROPERTY(bool isShowingLogin READ isShowingLogin WRITE setIsShowingLogin NOTIFY isShowingLoginChanged)
    Q_PROPERTY(bool isMember READ isMember WRITE setIsMember NOTIFY isMemberChanged)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY userNameChanged)
    Q_PROPERTY(QString userEmail READ userEmail WRITE setUserEmail NOTIFY userEmailChanged)
    Q_PROPERTY(std::optional<QString> proxyToken READ proxyToken WRITE setProxyToken NOTIFY proxyTokenChanged)

public:
    // The shared services the state works through; it owns none of them.
    struct Services
    {
        ConsoleLogger &logger;
        UserDefaults &defaults;
        KeychainManager &keychain;
        PersistenceManager &persistence;
        BackendService &backend;
        GeminiAPI &gemini;
    };

    // Sets every field to its default and writes nothing.
    explicit AppState(Services services, QObject *parent = nullptr);

    // Over the shared services; created on first use and kept for the life of the process.
    static AppState &shared();

    // The projects, in display and storage order. Lists are equal when they hold the same items in the same
    // order, so a reorder notifies and edits inside a project do not.
    const QList<AnyHierarchyItem> &rootItems() const { return m_rootItems; }
    void setRootItems(const QList<AnyHierarchyItem> &rootItems);
    // Always notifies.
    void appendRootItem(const AnyHierarchyItem &item);

    // The first job, over the projects in order, whose task list holds a task with this task's id.
    std::shared_ptr<Job> parentJob(const JobTask &task) const;
    // The first project whose job list holds a job with this job's id.
    std::shared_ptr<Project> project(const Job &job) const;
    // The first project one of whose jobs holds a task with this task's id.
    std::shared_ptr<Project> project(const JobTask &task) const;

    // Writes the project with its jobs and tasks, each in its place, when the project is in `rootItems`;
    // otherwise nothing. A store failure stops the writing and is logged, never thrown: what was written
    // before it stays written.
    void saveProject(const Project &project);

    // Readies a failed or finished task for another run: Ready, without its error and thumbnail results. The
    // job holding it leaves "Error" for "Pending" whatever the task's status. Nothing is saved.
    void resetTask(JobTask &task);

    // Where the pipeline keeps its intermediate files: the stored setting, even an empty one, else the
    // edition's default folder.
    QString shadowFolderPath() const;
    // Measures the recreatable media files anywhere under the shadow folder in the background and shows the
    // total in `shadowFolderSize` once it is known. Returns at once.
    void updateShadowFolderSize();

    QString shadowFolderSize() const { return m_shadowFolderSize; }
    void setShadowFolderSize(const QString &size);

    qint64 aiBalance() const { return m_aiBalance; }
    void setAiBalance(qint64 balance);
    qint64 maxAiBalance() const { return m_maxAiBalance; }
    void setMaxAiBalance(qint64 balance);

    bool isShowingLogin() const { return m_isShowingLogin; }
    void setIsShowingLogin(bool isShowingLogin);
    bool isMember() const { return m_isMember; }
    void setIsMember(bool isMember);
    QString userName() const { return m_userName; }
    void setUserName(const QString &userName);
    QString userEmail() const { return m_userEmail; }
    void setUserEmail(const QString &userEmail);

    // The back end's AI proxy token. Every assignment, also of the same token, configures the AI proxy and
    // keeps the token in the Keychain, or clears both, and a token asks for the credit balance afterwards.
    std::optional<QString> proxyToken() const { return m_proxyToken; }
    void setProxyToken(const std::optional<QString> &token);

    // Asks the back end for the credit balance behind the proxy token and shows it; without a token it does
    // nothing. A refused token ends the session, unless another token took its place meanwhile; any other
    // failure is logged. Never throws.
    QCoro::Task<> refreshBalance();
    void applyBalance(qint64 balance, qint64 maxBalance);

    // The back end refused the token: the user is signed out and asked to sign in again, once the current
    // work is done. Returns at once.
    void handleSessionExpired();
    // Forgets the user and the token; the balance stays on display.
    void signOut();

signals:
    void rootItemsChanged();
    void shadowFolderSizeChanged();
    void aiBalanceChanged();
    void maxAiBalanceChanged();
    void isShowingLoginChanged();
    void isMemberChanged();
    void userNameChanged();
    void userEmailChanged();
    void proxyTokenChanged();

private:
    void proxyTokenDidChange();

    // The project (sort order `sortOrder`, no parent), then each job followed at once by its tasks, each
    // with its parent and its position in its list. Throws the first store error.
    void persist(const Project &project, qint64 sortOrder);

    // The projects of `rootItems`, in order; other entries are passed over.
    QList<std::shared_ptr<Project>> projects() const;

    Services m_services;

    QList<AnyHierarchyItem> m_rootItems;
    QString m_shadowFolderSize = QStringLiteral("0 KB");
    qint64 m_aiBalance = 0;
    qint64 m_maxAiBalance = 1000;
    bool m_isShowingLogin = false;
    bool m_isMember = false;
    QString m_userName;
    QString m_userEmail;
    std::optional<QString> m_proxyToken;
};
