#pragma once

#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Foundation/HttpClient.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

// The credit balance as the back end reports it.
struct BalanceResponse
{
    qint64 balance = 0;
    qint64 maxBalance = 0;
};

// The maker's back end: the user's account and AI credits, and the proxy through which the Gemini requests go.
// Every exchange is a request to the base address plus a fixed path; none is retried.
class BackendService
{
public:
    // The back end refused the proxy token (status 401): the session is over.
    class SessionExpired : public ClipsteadError
    {
    public:
        QString description() const override;
    };

    static inline const QString loginPath = QStringLiteral("/api/auth/login");
    static inline const QString syncVerifyPath = QStringLiteral("/api/sync/verify");
    static inline const QString balancePath = QStringLiteral("/api/gemini/balance");
    static inline const QString proxyPath = QStringLiteral("/api/gemini/proxy");
    static inline const QString settingKey = QStringLiteral("backendBaseURL");
    static constexpr auto environmentVariable = "CLIPSTEAD_BACKEND_BASE_URL";

    // `baseUrl` empty when no usable address is configured; every endpoint is then empty too.
    explicit BackendService(QUrl baseUrl, HttpClient &http = HttpClient::shared());

    // Over the configured base address; an unusable one is reported in the log once.
    static BackendService &shared();

    const QUrl &baseUrl() const { return m_baseUrl; }
    QUrl loginUrl() const;
    QUrl syncVerifyUrl() const;
    QUrl balanceUrl() const;
    QUrl proxyUrl() const;

    // The balance behind `token`. Throws SessionExpired on a 401, the transport error when no answer came, and
    // a JsonReader::Error when the body does not hold the two integers. Any other status is read like a 200:
    // the back end's word is the body.
    QCoro::Task<BalanceResponse> fetchBalance(QString token);

    // Sends the e-mail and password exactly as typed and hands back the back end's answer whatever its
    // status; throws the transport error when no answer came. The password travels only in the body, which
    // never follows a redirect to another origin.
    QCoro::Task<HttpClient::Response> logIn(QString email, QString password);

private:
    QUrl m_baseUrl;
    HttpClient &m_http;
};
