#pragma once

#include "ClipsteadCore/Foundation/HttpClient.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class AppState;
struct AuthResponse;

// What the sign-in sheet holds and does apart from drawing: the e-mail and password as typed, the request in
// flight and the last failure, the login exchange with the back end, and the hand-over of the signed-in user
// to the application state. The password is sent once and forgotten at once; it is never logged or stored,
// and neither is the back end's answer, which holds the token.
//
// Held by a shared pointer: a request in flight keeps the form alive, so an answer that comes after the sheet
// closed still signs the user in. Main thread only.
class LoginForm : public QObject, public std::enable_shared_from_this<LoginForm>
{
    Q_OBJECT

public:
    explicit LoginForm(AppState &appState);

    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool isLoading() const { return m_isLoading; }
    // The last failure, shown under the fields while present, even when it is an empty text.
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    // Both fields hold text (blanks count, as typed) and no request is in flight.
    bool canSignIn() const;

    // Sends the e-mail and password to the back end and empties the password. A refusal or a failure shows in
    // `errorMessage`; a success signs the user in and closes the sheet.
    void login();

signals:
    void changed();
    // The user is signed in: the sheet closes.
    void dismissed();

private:
    static QCoro::Task<> receiveAnswer(std::shared_ptr<LoginForm> form,
                                       QCoro::Task<HttpClient::Response> exchange);
    // Throws the error that stands for an answer that is no sign-in: not HTTP, or a body that is no
    // AuthResponse.
    void takeAnswer(const HttpClient::Response &response);
    void handleLoginSuccess(const AuthResponse &answer);
    void fail(const QString &message);

    QPointer<AppState> m_appState;
    QString m_email;
    QString m_password;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};
