#include "ClipsteadShared/Views/Settings/YouTubeSettingsView.h"

#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Services/YouTubeAuthManager.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SettingsBinder.h"
#include "ClipsteadShared/Views/Settings/YouTubeAccountRow.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString clientIDKey = QStringLiteral("googleClientID");
const QString clientSecretKey = QStringLiteral("googleClientSecret");
const QString defaultChannelKey = QStringLiteral("defaultYouTubeChannelID");

constexpr int clientFieldWidth = 300;

QLineEdit *credentialField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(placeholder);
    field->setMaximumWidth(clientFieldWidth);
    return field;
}

}

YouTubeSettingsView::YouTubeSettingsView(UserDefaults &defaults, YouTubeAuthManager &authManager, HttpClient &http,
                                         QWidget *parent)
    : QWidget(parent)
    , m_binder(new SettingsBinder(defaults, this))
    , m_authManager(authManager)
    , m_http(http)
    , m_accountRows(new QVBoxLayout)
    , m_noAccounts(PaneWidgets::secondaryText(QStringLiteral("No accounts connected yet."),
                                              ViewStyle::TextStyle::subheadline, this))
    , m_error(PaneWidgets::selectableText(this))
    , m_signInButton(new QPushButton(this))
    , m_publishingOptions(new QWidget(this))
    , m_defaultChannel(new QComboBox(m_publishingOptions))
{
    QLineEdit *clientID = credentialField(QStringLiteral("Paste Client ID here"), this);
    m_binder->bind(clientID, clientIDKey);
    QAbstractButton *paste = PaneWidgets::symbolButton(QStringLiteral("doc.on.clipboard"), ViewStyle::Tint::primary,
                                                       QStringLiteral("Paste from clipboard"), this);
    connect(paste, &QAbstractButton::clicked, this, &YouTubeSettingsView::pasteClientID);
    auto *clientIDRow = new QHBoxLayout;
    clientIDRow->addWidget(clientID);
    clientIDRow->addWidget(paste);
    clientIDRow->addStretch();
    QLineEdit *clientSecret = credentialField(QStringLiteral("Paste Client Secret here"), this);
    m_binder->bind(clientSecret, clientSecretKey);
    QFormLayout *clientRows = PaneWidgets::labelledRows();
    clientRows->setVerticalSpacing(10);
    clientRows->addRow(QStringLiteral("Client ID"), clientIDRow);
    clientRows->addRow(QStringLiteral("Client Secret"), clientSecret);

    auto *credentials = new QVBoxLayout;
    credentials->setSpacing(20);
    credentials->addWidget(PaneWidgets::headline(QStringLiteral("YouTube API Credentials"), this));
    credentials->addLayout(clientRows);
    credentials->addWidget(m_binder->storeFailureNote(clientSecretKey, this));
    credentials->addWidget(PaneWidgets::linkNote(QStringLiteral("Required for publishing. Get these from the "),
                                                 QStringLiteral("Google Cloud Console"),
                                                 QUrl(QStringLiteral("https://console.cloud.google.com/apis/credentials")),
                                                 QStringLiteral("."), this));

    QFont italic = m_noAccounts->font();
    italic.setItalic(true);
    m_noAccounts->setFont(italic);
    PaneWidgets::setTint(m_error, ViewStyle::Tint::red);
    PaneWidgets::makeProminent(m_signInButton);
    connect(m_signInButton, &QPushButton::clicked, this, [this] { signIn(); });
    m_accountRows->setSpacing(20);
    auto *channels = new QVBoxLayout;
    channels->setSpacing(20);
    channels->addWidget(PaneWidgets::headline(QStringLiteral("Connected Channels"), this));
    channels->addWidget(m_noAccounts);
    channels->addLayout(m_accountRows);
    channels->addWidget(m_error);
    channels->addWidget(m_signInButton, 0, Qt::AlignLeading);

    m_binder->bind(m_defaultChannel, defaultChannelKey);
    QFormLayout *picker = PaneWidgets::labelledRows();
    picker->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    picker->addRow(QStringLiteral("Default Publishing Channel"), m_defaultChannel);
    auto *publishing = new QVBoxLayout(m_publishingOptions);
    publishing->setContentsMargins(0, 0, 0, 0);
    publishing->setSpacing(10);
    publishing->addWidget(PaneWidgets::headline(QStringLiteral("Publishing Options"), m_publishingOptions));
    publishing->addLayout(picker);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(30);
    layout->addLayout(credentials);
    layout->addWidget(PaneWidgets::divider(this));
    layout->addLayout(channels);
    layout->addWidget(m_publishingOptions);
    // The list grows and shrinks; what is left of the height stays below it.
    layout->addStretch();

    connect(&authManager, &YouTubeAuthManager::accountsChanged, this, &YouTubeSettingsView::rebuildAccounts);
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == clientIDKey) {
            // Spaces and line breaks copied around the id would make every request fail.
            const QString typed = m_binder->defaults().string(clientIDKey);
            if (typed != typed.trimmed())
                m_binder->defaults().set(clientIDKey, typed.trimmed());
        }
        if (key == clientIDKey || key == defaultChannelKey)
            refresh();
    });
    rebuildAccounts();
}

QString YouTubeSettingsView::defaultChannelID() const
{
    return m_binder->defaults().string(defaultChannelKey);
}

void YouTubeSettingsView::rebuildAccounts()
{
    qDeleteAll(m_rows);
    m_rows.clear();
    m_defaultChannel->clear();
    m_defaultChannel->addItem(QStringLiteral("Select a channel..."), QString());
    for (const YouTubeAccount &account : m_authManager.accounts()) {
        m_defaultChannel->addItem(account.title, account.id);
        auto *row = new YouTubeAccountRow(account, m_http, this);
        connect(row, &YouTubeAccountRow::setDefaultRequested, this,
                [this](const QString &id) { m_binder->defaults().set(defaultChannelKey, id); });
        connect(row, &YouTubeAccountRow::removeRequested, this, &YouTubeSettingsView::removeAccount);
        m_accountRows->addWidget(row);
        m_rows.insert(account.id, row);
    }
    m_binder->refresh(defaultChannelKey);
    refresh();
}

void YouTubeSettingsView::refresh()
{
    const bool hasAccounts = !m_authManager.accounts().isEmpty();
    const QString defaultID = defaultChannelID();
    for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row)
        row.value()->setIsDefault(row.key() == defaultID);
    m_noAccounts->setVisible(!hasAccounts);
    m_publishingOptions->setVisible(hasAccounts);
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    m_signInButton->setText(hasAccounts ? QStringLiteral("Add Another Account")
                                        : QStringLiteral("Connect Google Account"));
    m_signInButton->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle"), ViewStyle::Tint::onFill));
    m_signInButton->setEnabled(!m_isSigningIn && !m_binder->defaults().string(clientIDKey).isEmpty());
}

QCoro::Task<> YouTubeSettingsView::signIn()
{
    m_isSigningIn = true;
    m_errorMessage.reset();
    refresh();
    const QPointer<YouTubeSettingsView> self(this);
    std::optional<QString> failure;
    try {
        co_await m_authManager.signIn(m_binder->defaults().string(clientIDKey).trimmed());
    } catch (const ClipsteadError &error) {
        failure = error.description();
    }
    // The pane may have been closed while the browser was open.
    if (!self)
        co_return;
    m_errorMessage = failure;
    m_isSigningIn = false;
    refresh();
}

void YouTubeSettingsView::pasteClientID()
{
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    if (!clipboard || !clipboard->hasText())
        return;
    m_binder->defaults().set(clientIDKey, clipboard->text().trimmed());
}

void YouTubeSettingsView::removeAccount(const QString &id)
{
    m_authManager.removeAccount(id);
    if (defaultChannelID() == id)
        m_binder->defaults().set(defaultChannelKey, QString());
}
