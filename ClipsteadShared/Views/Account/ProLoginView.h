#pragma once

#include "ClipsteadShared/Views/Common/RefreshTrigger.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class AppState;
class LoginForm;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in sheet: an e-mail address and a password, the back end's refusal in red under them, and Sign In,
// which hands a signed-in user to the application state and closes the sheet. Return only ends the edit of a
// field. Open it window-modal with open(); every way of closing it ends the application's request to sign in.
class ProLoginView : public QDialog
{
    Q_OBJECT

public:
    explicit ProLoginView(AppState &appState, QWidget *parent = nullptr);

    const LoginForm &form() const { return *m_form; }
    QLineEdit *emailField() const { return m_emailField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *signInButton() const { return m_signInButton; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();
    void turnSpinner();
    void dismiss();

    AppState &m_appState;
    // Shared with a request in flight, which outlives the sheet when it is closed first.
    std::shared_ptr<LoginForm> m_form;
    QLabel *m_icon;
    QLineEdit *m_emailField;
    QLineEdit *m_passwordField;
    QLabel *m_errorLabel;
    QPushButton *m_signInButton;
    QPushButton *m_freeCreditsButton;
    QPushButton *m_dismissButton;
    // Turns the small progress indicator beside "Sign In" while a request is in flight.
    QTimer m_spinner;
    int m_spinnerAngle = 0;
    RefreshTrigger m_refresh;
};
