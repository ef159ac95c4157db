#include "ClipsteadShared/Views/Settings/GeneralSettingsView.h"

#include "ClipsteadShared/Views/Settings/CopyFeedback.h"
#include "ClipsteadShared/Views/Settings/HelpPopover.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SettingsBinder.h"
#include "ClipsteadShared/Views/Settings/ToolVerification.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

constexpr int statusIconSize = 16;

}

GeneralSettingsView::GeneralSettingsView(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , m_binder(new SettingsBinder(defaults, this))
    , m_copyFeedback(new CopyFeedback(2s, this))
    , m_popover(new HelpPopover(*m_copyFeedback, this))
{
    connect(m_popover, &HelpPopover::dismissed, this, [this](const QString &label) {
        if (m_showingHelpFor == label)
            m_showingHelpFor.reset();
    });

    m_toolRows = PaneWidgets::labelledRows();
    m_toolRows->setVerticalSpacing(10);
    for (const ToolVerification::Tool &tool : ToolVerification::tools()) {
        auto *row = new QHBoxLayout;
        auto *path = new QLineEdit(this);
        m_binder->bind(path, tool.key);
        row->addWidget(path, 1);
        QAbstractButton *help = PaneWidgets::symbolButton(QStringLiteral("questionmark.circle"),
                                                          ViewStyle::Tint::secondary,
                                                          QStringLiteral("How to install %1").arg(tool.label), this);
        connect(help, &QAbstractButton::clicked, this, [this, label = tool.label] { toggleHelp(label); });
        m_helpButtons.insert(tool.label, help);
        row->addWidget(help);
        auto *status = new QLabel(this);
        status->hide();
        m_statusIcons.insert(tool.label, status);
        row->addWidget(status);
        // The row's label names its field for a screen reader too.
        auto *label = new QLabel(tool.label, this);
        label->setBuddy(path);
        m_toolRows->addRow(label, row);
        // Why an adapter cannot do its work, in its own words, under the path it was found at.
        QLabel *reason = PaneWidgets::secondaryText({}, ViewStyle::TextStyle::caption, this);
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_reasons.insert(tool.label, reason);
        m_toolRows->addRow(nullptr, reason);
        m_toolRows->setRowVisible(reason, false);
    }
    auto *paths = new QVBoxLayout;
    paths->setSpacing(15);
    paths->addWidget(PaneWidgets::headline(QStringLiteral("Executable Paths"), this));
    paths->addLayout(m_toolRows);

    auto *cookies = new QCheckBox(QStringLiteral("Enable Chrome Cookies for yt-dlp"), this);
    cookies->setToolTip(QStringLiteral("Automatically pulls authentication from your Chrome browser."));
    m_binder->bind(cookies, QStringLiteral("use_cookies"));
    auto *automation = new QVBoxLayout;
    automation->setSpacing(15);
    automation->addWidget(PaneWidgets::headline(QStringLiteral("Automation Settings"), this));
    automation->addWidget(cookies);
    automation->addWidget(PaneWidgets::secondaryText(QStringLiteral("Note: This only works with Chrome cookies."),
                                                     ViewStyle::TextStyle::caption, this));

    m_verifyButton = new QPushButton(SymbolIcons::icon(QStringLiteral("checkmark.seal"), ViewStyle::Tint::onFill),
                                     QStringLiteral("Verify Tools"), this);
    PaneWidgets::makeProminent(m_verifyButton);
    connect(m_verifyButton, &QPushButton::clicked, this, [this] { verifyTools(); });
    auto *verification = new QVBoxLayout;
    verification->setSpacing(10);
    verification->addWidget(m_verifyButton, 0, Qt::AlignLeading);
    verification->addWidget(PaneWidgets::secondaryText(
        QStringLiteral("Checks if the provided paths exist and are executable."), ViewStyle::TextStyle::caption, this));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(25);
    layout->addLayout(paths);
    layout->addWidget(PaneWidgets::divider(this));
    layout->addLayout(automation);
    layout->addWidget(PaneWidgets::divider(this));
    layout->addLayout(verification);
}

QCoro::Task<> GeneralSettingsView::verifyTools()
{
    if (m_isVerifying)
        co_return;
    m_isVerifying = true;
    m_verifyButton->setEnabled(false);
    const QPointer<GeneralSettingsView> self(this);
    QMap<QString, ToolVerification::Result> results = co_await ToolVerification::verify(m_binder->defaults());
    // The pane may have been closed while an adapter answered.
    if (!self)
        co_return;
    m_verificationResults = std::move(results);
    m_isVerifying = false;
    m_verifyButton->setEnabled(true);
    refreshStatus();
}

void GeneralSettingsView::refreshStatus()
{
    for (auto status = m_statusIcons.cbegin(); status != m_statusIcons.cend(); ++status) {
        QLabel *icon = status.value();
        QLabel *reason = m_reasons.value(status.key());
        const auto result = m_verificationResults.constFind(status.key());
        if (result == m_verificationResults.cend()) {
            icon->hide();
            m_toolRows->setRowVisible(reason, false);
            continue;
        }
        const bool usable = result->usable;
        icon->setPixmap(SymbolIcons::icon(usable ? QStringLiteral("checkmark.circle.fill")
                                                 : QStringLiteral("exclamationmark.triangle.fill"),
                                          usable ? ViewStyle::Tint::green : ViewStyle::Tint::red)
                            .pixmap(QSize(statusIconSize, statusIconSize), devicePixelRatioF()));
        icon->setToolTip(usable                      ? QStringLiteral("Found and executable")
                         : result->reason.isEmpty() ? QStringLiteral("Not found or not executable")
                                                    : QStringLiteral("Found, but its check failed"));
        icon->show();
        reason->setText(result->reason);
        m_toolRows->setRowVisible(reason, !result->reason.isEmpty());
    }
}

void GeneralSettingsView::toggleHelp(const QString &label)
{
    setShowingHelpFor(m_showingHelpFor == label ? std::nullopt : std::optional<QString>(label));
}

void GeneralSettingsView::setShowingHelpFor(const std::optional<QString> &label)
{
    m_showingHelpFor = label;
    if (!label) {
        m_popover->hide();
        return;
    }
    for (const ToolVerification::Tool &tool : ToolVerification::tools()) {
        if (tool.label == *label)
            m_popover->present(tool.label, tool.installHint, m_helpButtons.value(tool.label));
    }
}
