#include "ClipsteadShared/App/AppState.h"

#include "ClipsteadCore/AI/GeminiAPI.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/Text.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Services/BackendService.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadCore/Storage/KeychainManager.h"
#include "ClipsteadShared/Services/CloudSyncService.h"

#include <QPointer>

namespace {

const QString proxyTokenAccount = QStringLiteral("proxyToken");

}

void AppState::restoreSession()
{
    UserDefaults &defaults = m_services.defaults;
    ConsoleLogger &logger = m_services.logger;
    setIsMember(defaults.boolean(QStringLiteral("isMember")));
    setUserName(defaults.string(QStringLiteral("userName")));
    setUserEmail(defaults.string(QStringLiteral("userEmail")));
    logger.info(QStringLiteral("🔐 AppState: Restoring session for ")
                + (m_userEmail.isEmpty() ? QStringLiteral("unknown user") : m_userEmail) + QStringLiteral("..."));

    std::optional<QString> token;
    if (const std::optional<QByteArray> stored = m_services.keychain.load(proxyTokenAccount))
        token = Text::utf8(*stored);
    if (!token) {
        logger.info(QStringLiteral("🔐 AppState: No token found. User must sign in for AI features."));
        return;
    }
    setProxyToken(token);
    logger.info(QStringLiteral("🔐 AppState: Token found. Session Restored for ") + m_userEmail);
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
    // After the work that set the token, which may still be filling in the session the sync names.
    QMetaObject::invokeMethod(this, [this] { refreshBalanceThenSync(); }, Qt::QueuedConnection);
}

QCoro::Task<> AppState::refreshBalanceThenSync()
{
    const QPointer<AppState> self(this);
    co_await refreshBalance();
    if (self)
        co_await syncWithCloud();
}

QCoro::Task<> AppState::refreshBalance()
{
    if (!m_proxyToken)
        co_return;
    const QString token = *m_proxyToken;
    ConsoleLogger &logger = m_services.logger;
    logger.info(QStringLiteral("💳 Refreshing AI Balance from backend..."));
    const QPointer<AppState> self(this);
    // An answer about a token that was replaced or cleared meanwhile says nothing about the session now.
    const auto isCurrent = [&self, &token] { return self && self->m_proxyToken == token; };
    try {
        const BalanceResponse answer = co_await m_services.backend.fetchBalance(token);
        if (isCurrent())
            applyBalance(answer.balance, answer.maxBalance);
    } catch (const BackendService::SessionExpired &) {
        if (isCurrent())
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

QCoro::Task<> AppState::syncWithCloud()
{
    if (m_userEmail.isEmpty())
        co_return;
    const QString email = m_userEmail;
    const std::optional<QString> token = m_proxyToken;
    const QPointer<AppState> self(this);
    const std::optional<SyncVerifyResponse> reply = co_await m_services.cloudSync.syncAccount(email, token);
    // The standing of an account that was signed out or replaced meanwhile must not mark the session now.
    if (!self || m_userEmail != email || m_proxyToken != token)
        co_return;
    if (reply)
        applySyncStatus(*reply);
    else if (m_proxyToken)
        co_await refreshBalance();
}

void AppState::applySyncStatus(const SyncVerifyResponse &status)
{
    setAiBalance(status.aiBalance);
    setIsProStatus(status.isPro);
    if (status.isPro)
        setIsMember(true);
    m_services.logger.info(QStringLiteral("☁️ Cloud Sync: Updated status. Pro: %1, Balance: %2")
                               .arg(status.isPro ? QStringLiteral("true") : QStringLiteral("false"),
                                    QString::number(m_aiBalance)));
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
