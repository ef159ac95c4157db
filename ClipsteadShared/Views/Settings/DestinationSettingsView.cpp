#include "ClipsteadShared/Views/Settings/DestinationSettingsView.h"

#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Common/FileChooser.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SettingsBinder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString shadowFolderKey = QStringLiteral("shadowFolderPath");
const QString publishFolderKey = QStringLiteral("publishFolderPath");

}

DestinationSettingsView::DestinationSettingsView(UserDefaults &defaults, AppState &appState, QWidget *parent)
    : QWidget(parent)
    , m_binder(new SettingsBinder(defaults, this))
    , m_appState(appState)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(30);
    layout->addWidget(folderSection(QStringLiteral("Shadow Folder Location"),
                                    QStringLiteral("Where intermediate files are stored during processing."),
                                    shadowFolderKey));
    layout->addWidget(PaneWidgets::divider(this));
    layout->addWidget(folderSection(QStringLiteral("Publish Folder Location"),
                                    QStringLiteral("Default destination for 'Publish to Folder' tasks."),
                                    publishFolderKey));
}

QWidget *DestinationSettingsView::folderSection(const QString &title, const QString &explanation, const QString &key)
{
    auto *section = new QWidget(this);
    auto *path = new QLineEdit(section);
    m_binder->bind(path, key);
    auto *browse = new QPushButton(QStringLiteral("Browse..."), section);
    connect(browse, &QPushButton::clicked, this, [this, key] { selectFolder(key); });
    auto *field = new QHBoxLayout;
    field->addWidget(path, 1);
    field->addWidget(browse);

    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(PaneWidgets::headline(title, section));
    layout->addWidget(PaneWidgets::secondaryText(explanation, ViewStyle::TextStyle::subheadline, section));
    layout->addLayout(field);
    return section;
}

void DestinationSettingsView::selectFolder(const QString &key)
{
    FileChooser::Request request;
    request.kind = FileChooser::Kind::openFolder;
    FileChooser::choose(this, request, [self = QPointer<DestinationSettingsView>(this), key](const std::optional<QString> &path) {
        if (self && path)
            self->m_binder->defaults().set(key, *path);
    });
}
