#pragma once

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class SettingsBinder;
class SpotifyAPI;
class UserDefaults;

// The client id and secret of the user's Spotify application ("spotifyClientID", and "spotifyClientSecret"
// in the Secret Service), stored as typed, and a check of the pair against the service.
class SpotifySettingsView : public QWidget
{
    Q_OBJECT

public:
    SpotifySettingsView(UserDefaults &defaults, SpotifyAPI &spotify, QWidget *parent = nullptr);

    // Asks the service for a token with both values trimmed, and shows what it said. Stores nothing.
    QCoro::Task<> verifyCredentials();

    bool isVerifying() const { return m_isVerifying; }
    std::optional<QString> statusMessage() const { return m_statusMessage; }
    bool isError() const { return m_isError; }

private:
    void refresh();

    SettingsBinder *m_binder;
    SpotifyAPI &m_spotify;
    bool m_isVerifying = false;
    std::optional<QString> m_statusMessage;
    bool m_isError = false;
    QLabel *m_status;
    QPushButton *m_verifyButton;
};
