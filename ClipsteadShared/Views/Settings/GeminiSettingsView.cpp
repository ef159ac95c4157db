#include "ClipsteadShared/Views/Settings/GeminiSettingsView.h"

#include "ClipsteadShared/Views/Settings/PaneWidgets.h"

#include <QLabel>
#include <QVBoxLayout>

GeminiSettingsView::GeminiSettingsView(QWidget *parent)
    : QWidget(parent)
{
    QLabel *managed = PaneWidgets::text(QStringLiteral("✅ Managed by Velmora"), ViewStyle::TextStyle::subheadline, this);
    QFont managedFont = managed->font();
    managedFont.setBold(true);
    managed->setFont(managedFont);
    // In the accent, made dark or light enough to read as text: the accent itself reads at 3.2:1 on the light window.
    PaneWidgets::setTint(managed, ViewStyle::Tint::accent);

    auto *account = new QVBoxLayout;
    account->setSpacing(10);
    account->addWidget(managed);
    account->addWidget(PaneWidgets::secondaryText(
        QStringLiteral("AI tasks are processed through your Velmora account. No independent API key is required."),
        ViewStyle::TextStyle::caption, this));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(PaneWidgets::headline(QStringLiteral("Gemini AI Configuration"), this));
    layout->addWidget(PaneWidgets::secondaryText(
        QStringLiteral("Google Gemini can summarize transcripts and generate metadata for your videos."),
        ViewStyle::TextStyle::subheadline, this));
    layout->addLayout(account);
}
