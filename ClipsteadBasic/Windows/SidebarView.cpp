#include "ClipsteadBasic/Windows/SidebarView.h"

#include "ClipsteadBasic/Windows/ContentViewState.h"
#include "ClipsteadBasic/Windows/ProjectListModel.h"
#include "ClipsteadBasic/Windows/RenameProjectDialog.h"
#include "ClipsteadCore/Foundation/ClipsteadError.h"
#include "ClipsteadCore/Model/Primitive.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Common/PlainText.h"
#include "ClipsteadShared/Views/Common/WebPages.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Rows on the sidebar's own background, roomy like a desktop sidebar's; the chosen row stands out in the
// accent colour while the window is active, in a quiet shade while it is not.
QString listStyleSheet(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor quiet = window.lightnessF() < 0.5 ? window.lighter(150) : window.darker(112);
    return QStringLiteral("QListView { background: transparent; padding: 0px 6px; show-decoration-selected: 1;"
                          " outline: 0; }"
                          "QListView::item { padding: 5px 4px; border-radius: 6px; color: %1; }"
                          "QListView::item:selected:active { background: %2; color: %3; }"
                          "QListView::item:selected:!active { background: %4; color: %1; }")
        .arg(palette.color(QPalette::WindowText).name(), palette.color(QPalette::Highlight).name(),
             palette.color(QPalette::HighlightedText).name(), quiet.name());
}

// Rows as wide as the list, however long a name: a list lays its rows out at the width they ask for, so a row
// asking for its whole name would scroll sideways rather than end the name in "…".
class ProjectRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(0, QStyledItemDelegate::sizeHint(option, index).height());
    }
};

QString freeCreditsStyleSheet(const QPalette &palette)
{
    return ViewStyle::filledButtonStyleSheet(palette.color(QPalette::Highlight), palette,
                                             QStringLiteral("font-weight: bold; border-radius: 8px; padding: 8px 0px;"));
}

}

SidebarView::SidebarView(AppState &appState, ContentViewState &windowState, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_windowState(windowState)
    , m_model(new ProjectListModel(appState, this))
    , m_list(new QListView(this))
    , m_footer(new QWidget(this))
    , m_freeCreditsButton(new QPushButton(QStringLiteral("Get FREE AI Credits"), m_footer))
    , m_newProjectAction(new QAction(SymbolIcons::icon(QStringLiteral("plus")), QStringLiteral("New Project"), this))
    , m_refresh(this, [this] { refresh(); })
{
    auto *header = new QLabel(QStringLiteral("Your Projects"), this);
    header->setFont(ViewStyle::systemFont(11, QFont::Bold));
    header->setForegroundRole(QPalette::PlaceholderText);
    header->setContentsMargins(12, 10, 12, 4);

    m_list->setModel(m_model);
    m_list->setItemDelegate(new ProjectRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setAccessibleName(QStringLiteral("Your Projects"));
    m_list->setIconSize(QSize(16, 16));

    m_freeCreditsButton->setIcon(SymbolIcons::icon(QStringLiteral("sparkles"), ViewStyle::Tint::yellow));
    m_freeCreditsButton->setCursor(Qt::PointingHandCursor);
    auto *footerLayout = new QVBoxLayout(m_footer);
    footerLayout->setContentsMargins(16, 0, 16, 10);
    footerLayout->setSpacing(12);
    auto *divider = new QFrame(m_footer);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    footerLayout->addWidget(divider);
    footerLayout->addWidget(m_freeCreditsButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_footer);

    connect(m_newProjectAction, &QAction::triggered, this, [this] {
        m_appState.addProject();
        // Shown at once, so that what the user does next (an import) goes into it, not into the one shown before.
        m_windowState.setSelectedPrimitiveID(m_appState.rootItems().last().id);
    });
    connect(m_freeCreditsButton, &QPushButton::clicked, this, [] { WebPages::open(WebPages::pricing()); });
    connect(m_list, &QWidget::customContextMenuRequested, this, &SidebarView::showContextMenu);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SidebarView::selectionFromList);
    // A reset of the rows forgets the list's selection; the window's selection brings it back.
    connect(m_model, &QAbstractItemModel::modelReset, this, &SidebarView::selectionToList);
    connect(&windowState, &ContentViewState::selectedPrimitiveIDChanged, this, &SidebarView::selectionToList);
    m_refresh.follow(&appState, &AppState::proxyTokenChanged);
    refresh();
    selectionToList();
}

void SidebarView::refresh()
{
    m_footer->setVisible(!m_appState.proxyToken());
    m_list->setStyleSheet(listStyleSheet(palette()));
    m_freeCreditsButton->setStyleSheet(freeCreditsStyleSheet(palette()));
}

void SidebarView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

void SidebarView::selectionFromList()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        m_windowState.setSelectedPrimitiveID(std::nullopt);
    else
        m_windowState.setSelectedPrimitiveID(selected.first().data(ProjectListModel::IdRole).toUuid());
}

void SidebarView::selectionToList()
{
    const std::optional<QUuid> selection = m_windowState.selectedPrimitiveID();
    const QModelIndex row = selection ? m_model->indexOf(*selection) : QModelIndex();
    const QSignalBlocker quiet(m_list->selectionModel());
    if (row.isValid())
        m_list->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clearSelection();
    m_list->viewport()->update();
}

void SidebarView::showContextMenu(const QPoint &position)
{
    const std::optional<AnyHierarchyItem> item = m_model->item(m_list->indexAt(position));
    if (!item)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(SymbolIcons::icon(QStringLiteral("pencil")), QStringLiteral("Rename"), this,
                    [this, item] { beginRename(*item); });
    menu->addSeparator();
    menu->addAction(SymbolIcons::icon(QStringLiteral("trash"), ViewStyle::Tint::red), QStringLiteral("Delete Project"),
                    this, [this, item] { beginDelete(*item); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void SidebarView::beginRename(const AnyHierarchyItem &item)
{
    m_newName = item.base->name();
    m_renamingItem = item;
    auto *dialog = new RenameProjectDialog(
        m_newName, [this, id = item.id](const QString &name) { return m_appState.projectNameRefusal(name, id); }, this);
    m_renameDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog->nameField(), &QLineEdit::textChanged, this, [this](const QString &text) { m_newName = text; });
    connect(dialog, &QDialog::accepted, this, &SidebarView::finishRename);
    connect(dialog, &QDialog::rejected, this, &SidebarView::cancelRename);
    dialog->open();
}

void SidebarView::finishRename()
{
    if (m_renamingItem)
        m_appState.rename(*m_renamingItem, m_newName);
    m_renamingItem.reset();
    m_newName.clear();
    if (m_renameDialog)
        m_renameDialog->close();
}

void SidebarView::cancelRename()
{
    m_renamingItem.reset();
    m_newName.clear();
    if (m_renameDialog)
        m_renameDialog->close();
}

void SidebarView::beginDelete(const AnyHierarchyItem &item)
{
    m_itemToDelete = item;
    auto *confirmation = new QMessageBox(this);
    m_deleteConfirmation = confirmation;
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    confirmation->setIcon(QMessageBox::Warning);
    confirmation->setWindowTitle(QStringLiteral("Delete Project?"));
    confirmation->setText(QStringLiteral("Delete Project?"));
    PlainText::setInformativeText(*confirmation,
                                  QStringLiteral("Are you sure you want to delete '%1'? This will also delete all "
                                                 "jobs and tasks within this project.")
                                      .arg(item.base->name()));
    QPushButton *cancel = confirmation->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = confirmation->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    confirmation->setDefaultButton(cancel);
    confirmation->setEscapeButton(cancel);
    connect(confirmation, &QMessageBox::finished, this, [this, confirmation, remove] {
        if (confirmation->clickedButton() == remove)
            confirmDelete();
        else
            cancelDelete();
    });
    confirmation->open();
}

void SidebarView::confirmDelete()
{
    if (m_itemToDelete) {
        const AnyHierarchyItem item = *m_itemToDelete;
        try {
            m_appState.remove(item, true);
            if (m_windowState.selectedPrimitiveID() == item.id)
                m_windowState.setSelectedPrimitiveID(std::nullopt);
        } catch (const ClipsteadError &error) {
            // The user is told nothing; the line is for whoever reads the output.
            std::fputs((QStringLiteral("Failed to delete project: ") + error.description() + u'\n').toUtf8().constData(),
                       stdout);
            std::fflush(stdout);
        }
    }
    m_itemToDelete.reset();
    if (m_deleteConfirmation)
        m_deleteConfirmation->close();
}

void SidebarView::cancelDelete()
{
    m_itemToDelete.reset();
    if (m_deleteConfirmation)
        m_deleteConfirmation->close();
}
