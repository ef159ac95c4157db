#include "ClipsteadShared/Views/Settings/AppearanceSettingsView.h"

#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SettingsBinder.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

AppearanceSettingsView::AppearanceSettingsView(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
{
    auto *binder = new SettingsBinder(defaults, this);

    auto *options = new QWidget(this);
    auto *optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    auto *theme = new QButtonGroup(this);
    const QStringList titles = {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")};
    for (int id = 0; id < titles.size(); ++id) {
        auto *option = new QRadioButton(titles[id], options);
        theme->addButton(option, id);
        optionsLayout->addWidget(option);
    }
    binder->bind(theme, QStringLiteral("appearance"),
                 {QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")});

    QFormLayout *picker = PaneWidgets::labelledRows();
    picker->setLabelAlignment(Qt::AlignLeading | Qt::AlignTop);
    picker->addRow(QStringLiteral("Theme"), options);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(PaneWidgets::headline(QStringLiteral("Appearance"), this));
    layout->addLayout(picker);
    layout->addWidget(PaneWidgets::secondaryText(QStringLiteral("Changes will apply to all windows."),
                                                 ViewStyle::TextStyle::caption, this));
}
