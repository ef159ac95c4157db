#include "ClipsteadShared/Views/Settings/GrokSettingsView.h"

#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SettingsBinder.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

const QStringList GrokSettingsView::grokModels = {
    QStringLiteral("grok-4-1-fast-non-reasoning"), QStringLiteral("grok-4-1-fast-reasoning"),
    QStringLiteral("grok-4-fast-non-reasoning"),   QStringLiteral("grok-4-fast-reasoning"),
    QStringLiteral("grok-3"),                      QStringLiteral("grok-3-mini"),
    QStringLiteral("grok-2-1212"),                 QStringLiteral("grok-beta"),
};

GrokSettingsView::GrokSettingsView(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
{
    auto *binder = new SettingsBinder(defaults, this);
    const QString keyName = QStringLiteral("grokAPIKey");
    auto *apiKey = new QLineEdit(this);
    binder->bind(apiKey, keyName);
    auto *model = new QComboBox(this);
    for (const QString &id : grokModels)
        model->addItem(id, id);
    binder->bind(model, QStringLiteral("grokModel"));

    QFormLayout *rows = PaneWidgets::labelledRows();
    rows->setVerticalSpacing(10);
    rows->addRow(QStringLiteral("API Key"), apiKey);
    rows->addRow(QStringLiteral("Model"), model);
    auto *settings = new QVBoxLayout;
    settings->setSpacing(10);
    settings->addLayout(rows);
    settings->addWidget(binder->storeFailureNote(keyName, this));
    settings->addWidget(PaneWidgets::linkNote(QStringLiteral("Get an API key from the "), QStringLiteral("xAI Console"),
                                              QUrl(QStringLiteral("https://console.x.ai/")), QStringLiteral("."), this));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(PaneWidgets::headline(QStringLiteral("Grok (X.ai) Configuration"), this));
    layout->addWidget(PaneWidgets::secondaryText(
        QStringLiteral("xAI Grok provide an alternative for summarization and metadata generation."),
        ViewStyle::TextStyle::subheadline, this));
    layout->addLayout(settings);
}
