#include "ClipsteadShared/Views/Settings/SpotifySettingsView.h"

#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Services/SpotifyAPI.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SettingsBinder.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString clientIDKey = QStringLiteral("spotifyClientID");
const QString clientSecretKey = QStringLiteral("spotifyClientSecret");

}

SpotifySettingsView::SpotifySettingsView(UserDefaults &defaults, SpotifyAPI &spotify, QWidget *parent)
    : QWidget(parent)
    , m_binder(new SettingsBinder(defaults, this))
    , m_spotify(spotify)
    , m_status(PaneWidgets::selectableText(this))
    , m_verifyButton(new QPushButton(QStringLiteral("Verify Credentials"), this))
{
    auto *clientID = new QLineEdit(this);
    m_binder->bind(clientID, clientIDKey);
    auto *clientSecret = new QLineEdit(this);
    m_binder->bind(clientSecret, clientSecretKey);
    QFormLayout *rows = PaneWidgets::labelledRows();
    rows->setVerticalSpacing(10);
    rows->addRow(QStringLiteral("Client ID"), clientID);
    rows->addRow(QStringLiteral("Client Secret"), clientSecret);

    connect(m_verifyButton, &QPushButton::clicked, this, [this] { verifyCredentials(); });
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == clientIDKey || key == clientSecretKey)
            refresh();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(PaneWidgets::headline(QStringLiteral("Spotify API Credentials"), this));
    layout->addLayout(rows);
    layout->addWidget(m_binder->storeFailureNote(clientSecretKey, this));
    layout->addWidget(m_status);
    layout->addWidget(m_verifyButton, 0, Qt::AlignLeading);
    refresh();
}

QCoro::Task<> SpotifySettingsView::verifyCredentials()
{
    m_isVerifying = true;
    m_statusMessage.reset();
    refresh();
    const QString clientID = m_binder->defaults().string(clientIDKey).trimmed();
    const QString clientSecret = m_binder->defaults().string(clientSecretKey).trimmed();
    const QPointer<SpotifySettingsView> self(this);
    std::optional<QString> failure;
    try {
        co_await m_spotify.testCredentials(clientID, clientSecret);
    } catch (const ClipsteadError &error) {
        failure = error.description();
    }
    // The pane may have been closed while the service answered.
    if (!self)
        co_return;
    m_statusMessage = failure.value_or(QStringLiteral("Credentials verified successfully!"));
    m_isError = failure.has_value();
    m_isVerifying = false;
    refresh();
}

void SpotifySettingsView::refresh()
{
    const UserDefaults &defaults = m_binder->defaults();
    m_verifyButton->setEnabled(!m_isVerifying && !defaults.string(clientIDKey).isEmpty()
                               && !defaults.string(clientSecretKey).isEmpty());
    m_status->setVisible(m_statusMessage.has_value());
    m_status->setText(m_statusMessage.value_or(QString()));
    PaneWidgets::setTint(m_status, m_isError ? ViewStyle::Tint::red : ViewStyle::Tint::green);
}
