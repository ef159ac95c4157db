#pragma once

#include "ClipsteadCore/Services/YouTubeAccount.h"

#include <QFrame>
#include <QPixmap>

#include <QCoro/QCoroTask>

class HttpClient;
class QLabel;
class QPushButton;

// One connected channel: its avatar, name and id, whether it is the default channel (or a link that makes
// it so), and a button that removes it.
class YouTubeAccountRow : public QFrame
{
    Q_OBJECT

public:
    YouTubeAccountRow(const YouTubeAccount &account, HttpClient &http, QWidget *parent = nullptr);

    // Shows the "Default" badge, or else the link that makes the channel the default.
    void setIsDefault(bool isDefault);

    // The avatar's address when it is one the row may load: a valid http or https address.
    static std::optional<QUrl> avatarUrl(const YouTubeAccount &account);

signals:
    void setDefaultRequested(const QString &id);
    void removeRequested(const QString &id);

private:
    // Loads the avatar in the background; until it arrives, and when it does not, a grey circle stands in.
    QCoro::Task<> loadAvatar(QUrl url, HttpClient &http);
    void showAvatar(const QPixmap &picture);

    QLabel *m_avatar;
    QLabel *m_defaultBadge;
    QPushButton *m_setDefaultButton;
};
