#include "ClipsteadCore/Services/BackendService.h"

#include "ClipsteadCore/Foundation/JsonReader.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Settings/ServiceAddress.h"
#include "ClipsteadCore/Settings/UserDefaults.h"

#include <QJsonObject>

#include <utility>

QString BackendService::SessionExpired::description() const
{
    return QStringLiteral("Session expired. Please sign in again.");
}

namespace {

HttpClient::Request balanceRequest(const QUrl &url, const QString &token)
{
    HttpClient::Request request;
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
    return request;
}

HttpClient::Request loginRequest(const QUrl &url, const QString &email, const QString &password)
{
    HttpClient::Request request;
    request.method = "POST";
    request.url = url;
    request.setJsonBody(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    request.bodyHoldsCredentials = true;
    return request;
}

}

BackendService::BackendService(QUrl baseUrl, HttpClient &http)
    : m_baseUrl(std::move(baseUrl))
    , m_http(http)
{
}

BackendService &BackendService::shared()
{
    static BackendService *const service = [] {
        const QUrl base = ServiceAddress::baseUrl(settingKey, environmentVariable, UserDefaults::shared());
        if (base.isEmpty()) {
            ConsoleLogger::shared().error(
                QStringLiteral("The back end's address (setting \"%1\" or %2) is not an https address; "
                               "sign-in, credits and AI features are unavailable.")
                    .arg(settingKey, QLatin1String(environmentVariable)));
        }
        return new BackendService(base);
    }();
    return *service;
}

QUrl BackendService::loginUrl() const
{
    return ServiceAddress::endpoint(m_baseUrl, loginPath);
}

QUrl BackendService::syncVerifyUrl() const
{
    return ServiceAddress::endpoint(m_baseUrl, syncVerifyPath);
}

QUrl BackendService::balanceUrl() const
{
    return ServiceAddress::endpoint(m_baseUrl, balancePath);
}

QUrl BackendService::proxyUrl() const
{
    return ServiceAddress::endpoint(m_baseUrl, proxyPath);
}

QCoro::Task<BalanceResponse> BackendService::fetchBalance(QString token)
{
    const HttpClient::Response response = co_await m_http.send(balanceRequest(balanceUrl(), token));
    if (response.statusCode == 401)
        throw SessionExpired();

    const JsonReader body = JsonReader::parse(response.body);
    co_return BalanceResponse{body.member(QStringLiteral("balance")).integer(),
                              body.member(QStringLiteral("maxBalance")).integer()};
}

QCoro::Task<HttpClient::Response> BackendService::logIn(QString email, QString password)
{
    co_return co_await m_http.send(loginRequest(loginUrl(), email, password));
}
