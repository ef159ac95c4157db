#include "ClipsteadShared/Views/Library/JobTaskInspectorView.h"

#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Common/RefreshTrigger.h"
#include "ClipsteadShared/Views/Library/TaskLibrary.h"
#include "ClipsteadShared/Views/Library/TemplateListModel.h"
#include "ClipsteadShared/Views/Library/TemplateRow.h"
#include "ClipsteadShared/Views/Settings/PaneWidgets.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"

#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int actionPadding = 16;
constexpr qreal headingSize = 11;

}

JobTaskInspectorView::JobTaskInspectorView(AppState &appState, ConsoleLogger &logger, QWidget *parent)
    : QWidget(parent)
    , m_library(new TaskLibrary(appState, logger, this))
    , m_model(new TemplateListModel(TaskLibrary::availableTemplates(), this))
    , m_addButton(new QPushButton(SymbolIcons::icon(QStringLiteral("plus.circle.fill"), ViewStyle::Tint::onFill),
                                  QStringLiteral("Add to Workflow"), this))
    , m_list(new QListView(this))
{
    PaneWidgets::makeProminent(m_addButton);
    m_addButton->setMinimumHeight(32);
    connect(m_addButton, &QPushButton::clicked, m_library, &TaskLibrary::addSelectedTemplate);
    auto *actions = new QWidget(this);
    actions->setBackgroundRole(QPalette::Window);
    actions->setAutoFillBackground(true);
    auto *actionsLayout = new QVBoxLayout(actions);
    actionsLayout->setContentsMargins(actionPadding, actionPadding, actionPadding, actionPadding);
    actionsLayout->setSpacing(12);
    actionsLayout->addWidget(m_addButton);

    QLabel *heading = PaneWidgets::secondaryText(QStringLiteral("Task Library"), ViewStyle::TextStyle::body, this);
    heading->setFont(ViewStyle::systemFont(headingSize, QFont::Bold));
    heading->setContentsMargins(12, 10, 12, 10);

    m_list->setModel(m_model);
    m_list->setItemDelegate(new TemplateRow(*m_model, m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        m_library->setSelectedTaskTemplate(current.isValid() ? std::optional(m_model->templateAt(current.row()))
                                                             : std::nullopt);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(actions);
    layout->addWidget(PaneWidgets::divider(this));
    layout->addWidget(heading);
    layout->addWidget(m_list, 1);

    auto *refreshTrigger = new RefreshTrigger(this, [this] { refresh(); });
    refreshTrigger->follow(&appState, &AppState::selectedPrimitiveIDChanged);
    refreshTrigger->follow(&appState, &AppState::rootItemsChanged);
    refreshTrigger->follow(m_library, &TaskLibrary::selectedTaskTemplateChanged);
    connect(m_library, &TaskLibrary::bulkAddAlertChanged, this, &JobTaskInspectorView::showBulkAddAlert);
    refresh();
}

void JobTaskInspectorView::refresh()
{
    m_addButton->setEnabled(m_library->canAddSelectedTemplate());
    const std::optional<TaskTemplate> &selected = m_library->selectedTaskTemplate();
    const int row = selected ? m_model->row(selected->id()) : -1;
    if (m_list->currentIndex().row() != row) {
        if (row < 0)
            m_list->selectionModel()->clear();
        else
            m_list->setCurrentIndex(m_model->index(row));
    }
}

void JobTaskInspectorView::showBulkAddAlert()
{
    if (!m_library->isShowingBulkAddAlert())
        return;
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Add Task to Project"), m_library->bulkAddMessage(),
                                  QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    QPushButton *all = alert->addButton(QStringLiteral("Apply to All Jobs"), QMessageBox::AcceptRole);
    QPushButton *first = alert->addButton(QStringLiteral("Add to First Job Only"), QMessageBox::AcceptRole);
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setEscapeButton(cancel);
    connect(alert, &QMessageBox::finished, this, [this, alert, all, first] {
        if (alert->clickedButton() == all)
            m_library->applyToAllJobs();
        else if (alert->clickedButton() == first)
            m_library->addToFirstJob();
        else
            m_library->cancelBulkAdd();
    });
    alert->open();
}
