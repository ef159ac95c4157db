#pragma once

#include "ClipsteadShared/Views/Common/RefreshTrigger.h"

#include <QWidget>

class AppState;
class QFrame;
class QLabel;
class QPushButton;

// The account control of the main window's toolbar. A member sees the avatar, the name and the AI credits
// left, which a click opens into the account details with the e-mail and a way to buy credits, and Sign Out.
// Anybody else sees one "Sign In" button, which asks for the sign-in sheet. Everything shown is read from the
// application state and follows it.
class UserAvatarView : public QWidget
{
    Q_OBJECT

public:
    explicit UserAvatarView(AppState &appState, QWidget *parent = nullptr);

    // "<n> AI Credits".
    static QString creditText(qint64 balance);

    // The member's part, and within it what a click opens the account details on.
    QWidget *accountMenu() const { return m_accountMenu; }
    QPushButton *accountLabel() const { return m_accountLabel; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *creditLabel() const { return m_creditLabel; }
    // The details below the label; a popup that a click anywhere else closes.
    QFrame *accountDetailsPopover() const { return m_popover; }
    bool isShowingPopover() const;
    QPushButton *signInButton() const { return m_signInButton; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildAccountMenu();
    QFrame *buildAccountDetailsPopover();
    void togglePopover();
    void refresh();
    void restyle();

    AppState &m_appState;
    QWidget *m_accountMenu = nullptr;
    QPushButton *m_accountLabel = nullptr;
    QLabel *m_avatar = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_creditLabel = nullptr;
    QPushButton *m_signOutButton = nullptr;
    QFrame *m_popover = nullptr;
    QLabel *m_emailLabel = nullptr;
    QPushButton *m_addCreditsButton = nullptr;
    QPushButton *m_signInButton = nullptr;
    RefreshTrigger m_refresh;
};
