#include "ClipsteadShared/Views/Settings/DestinationSettingsView.h"

#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Common/FileChooser.h"
#include "ClipsteadShared/Views/Common/PlainText.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Settings/SettingsBinder.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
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
    QWidget *shadowFolder = folderSection(QStringLiteral("Shadow Folder Location"),
                                          QStringLiteral("Where intermediate files are stored during processing."),
                                          shadowFolderKey);
    QPushButton *clear = clearShadowFilesButton(shadowFolder);
    shadowFolder->layout()->addWidget(clear);
    shadowFolder->layout()->setAlignment(clear, Qt::AlignLeading);
    layout->addWidget(shadowFolder);
    layout->addWidget(PaneWidgets::divider(this));
    layout->addWidget(folderSection(QStringLiteral("Publish Folder Location"),
                                    QStringLiteral("Default destination for 'Publish to Folder' tasks."),
                                    publishFolderKey));
}

QWidget *DestinationSettingsView::folderSection(const QString &title, const QString &explanation, const QString &key)
{
    auto *section = new QWidget(this);
    auto *path = new QLineEdit(section);
    QLabel *refusal = m_binder->bindFolder(path, key, section);
    auto *browse = new QPushButton(QStringLiteral("Browse..."), section);
    connect(browse, &QPushButton::clicked, this, [this, key] { selectFolder(key); });
    auto *field = new QHBoxLayout;
    field->addWidget(path, 1);
    field->addWidget(browse);

    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel *headline = PaneWidgets::headline(title, section);
    // The section's headline names its field for a screen reader too.
    headline->setBuddy(path);
    layout->addWidget(headline);
    layout->addWidget(PaneWidgets::secondaryText(explanation, ViewStyle::TextStyle::subheadline, section));
    layout->addLayout(field);
    layout->addWidget(refusal);
    return section;
}

QPushButton *DestinationSettingsView::clearShadowFilesButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("clearShadowFiles"));
    button->setIcon(SymbolIcons::icon(QStringLiteral("trash"), ViewStyle::Tint::red));
    PaneWidgets::makeDestructive(button);
    // The size is measured in the background; the label follows each new total.
    const auto showSize = [this, button] {
        button->setText(QStringLiteral("Clear Shadow Files (") + m_appState.shadowFolderSize() + u')');
    };
    showSize();
    connect(&m_appState, &AppState::shadowFolderSizeChanged, button, showSize);
    connect(button, &QPushButton::clicked, this, &DestinationSettingsView::confirmClearingShadowFiles);
    return button;
}

void DestinationSettingsView::confirmClearingShadowFiles()
{
    auto *confirmation = new QMessageBox(this);
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    confirmation->setTextFormat(Qt::PlainText);
    confirmation->setWindowTitle(QStringLiteral("Clear Shadow Files?"));
    confirmation->setText(QStringLiteral("Clear Shadow Files?"));
    confirmation->setInformativeText(QStringLiteral("This will delete only the bulky media files (videos/audio). "
                                                    "Your transcripts, scripts, and AI metadata will be preserved."));
    QPushButton *remove =
        confirmation->addButton(QStringLiteral("Delete Recreatable Media"), QMessageBox::DestructiveRole);
    QPushButton *cancel = confirmation->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    confirmation->setDefaultButton(cancel);
    confirmation->setEscapeButton(cancel);
    connect(confirmation, &QMessageBox::finished, this, [this, confirmation, remove] {
        if (confirmation->clickedButton() != remove)
            return;
        const AppState::ShadowFilesClearing clearing = m_appState.clearShadowFiles();
        if (clearing.failure)
            sayClearingFailed(*clearing.failure, clearing.removed);
    });
    confirmation->open();
}

void DestinationSettingsView::sayClearingFailed(const QString &failure, qsizetype removed)
{
    auto *message = new QMessageBox(QMessageBox::Warning, QStringLiteral("Cannot Clear Shadow Files"),
                                    QStringLiteral("Cannot Clear Shadow Files"), QMessageBox::Ok, this);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setWindowModality(Qt::WindowModal);
    // What stopped it, as a sentence of its own, then what it did before; a path is shown as it is, never read as
    // markup.
    const QString done = removed == 0 ? QStringLiteral("No file was removed.")
        : removed == 1                ? QStringLiteral("1 file was removed before that.")
                                      : QStringLiteral("%1 files were removed before that.").arg(removed);
    PlainText::setInformativeText(*message, failure.first(1).toUpper() + failure.sliced(1) + QStringLiteral(". ") + done);
    message->open();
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
