#include "ClipsteadShared/Views/Account/LoginForm.h"

#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Logging/ConsoleLogger.h"
#include "ClipsteadCore/Services/BackendService.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Account/AuthResponse.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The back end's own words for a refusal when it gave them, else the status.
QString refusalMessage(const HttpClient::Response &response)
{
    const QJsonDocument body = QJsonDocument::fromJson(response.body);
    if (const QJsonValue error = body.object().value(QStringLiteral("error")); body.isObject() && error.isString())
        return error.toString();
    return QStringLiteral("Login failed (%1)").arg(*response.statusCode);
}

}

LoginForm::LoginForm(AppState &appState)
    : m_appState(&appState)
{
}

void LoginForm::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    emit changed();
}

void LoginForm::setPassword(const QString &password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit changed();
}

bool LoginForm::canSignIn() const
{
    return !m_isLoading && !m_email.isEmpty() && !m_password.isEmpty();
}

void LoginForm::login()
{
    m_isLoading = true;
    m_errorMessage.reset();
    m_appState->logger().info(QStringLiteral("🔐 Attempting login for ") + m_email + QStringLiteral("..."));
    QCoro::Task<HttpClient::Response> exchange = m_appState->backend().logIn(m_email, m_password);
    m_password.clear();
    emit changed();
    receiveAnswer(shared_from_this(), std::move(exchange));
}

QCoro::Task<> LoginForm::receiveAnswer(std::shared_ptr<LoginForm> form, QCoro::Task<HttpClient::Response> exchange)
{
    // Without the application state (a test that ended meanwhile) nobody is left to tell.
    try {
        const HttpClient::Response response = co_await std::move(exchange);
        if (form->m_appState)
            form->takeAnswer(response);
    } catch (const ClipsteadError &error) {
        if (form->m_appState) {
            form->m_appState->logger().error(QStringLiteral("❌ Network error during login: ") + error.description());
            form->fail(error.description());
        }
    }
}

void LoginForm::takeAnswer(const HttpClient::Response &response)
{
    if (!response.statusCode)
        throw DomainError(QStringLiteral("Auth"), 0, QStringLiteral("Invalid server response"));
    if (*response.statusCode != 200) {
        const QString message = refusalMessage(response);
        m_appState->logger().error(QStringLiteral("❌ Login failed: ") + message);
        fail(message);
        return;
    }
    handleLoginSuccess(AuthResponse::fromJson(response.body));
}

void LoginForm::handleLoginSuccess(const AuthResponse &answer)
{
    AppState &appState = *m_appState;
    appState.logger().info(QStringLiteral("✅ Login successful for ") + answer.email
                           + QStringLiteral(". Token received."));
    appState.setProxyToken(answer.token);
    appState.setUserEmail(answer.email);
    appState.setUserName(answer.userName());
    appState.setIsMember(true);
    m_isLoading = false;
    emit changed();
    appState.setIsShowingLogin(false);
    emit dismissed();
}

void LoginForm::fail(const QString &message)
{
    m_errorMessage = message;
    m_isLoading = false;
    emit changed();
}
