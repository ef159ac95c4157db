#include "ClipsteadShared/Views/Task/TaskSettingsTab.h"

#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/Views/Common/BusyIndicator.h"
#include "ClipsteadShared/Views/Common/Clipboard.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Task/JobTaskViewModel.h"
#include "ClipsteadShared/Views/Task/TaskPaneStyle.h"
#include "ClipsteadShared/Views/Task/TaskPropertyTableModel.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int headingSize = 11;
constexpr int tableMinimumHeight = 300;

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}

TaskSettingsTab::TaskSettingsTab(JobTaskViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_busy(new BusyIndicator(12, this))
    , m_command(TaskPaneStyle::selectableLabel({}, TaskPaneStyle::monospacedFont(10), this))
    , m_edit(new QToolButton(this))
    , m_properties(new TaskPropertyTableModel(this))
    , m_table(new QTableView(this))
    , m_referenceTitle(TaskPaneStyle::label(QStringLiteral("REFERENCE ID"), TaskPaneStyle::headingFont(headingSize), this))
    , m_referenceId(TaskPaneStyle::selectableLabel({}, TaskPaneStyle::monospacedFont(10), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);

    auto *preview = new QVBoxLayout;
    preview->setSpacing(12);
    auto *previewHeading = new QHBoxLayout;
    previewHeading->addWidget(TaskPaneStyle::heading(QStringLiteral("COMMAND PREVIEW"), headingSize, this));
    previewHeading->addStretch();
    previewHeading->addWidget(m_busy);
    preview->addLayout(previewHeading);
    m_command->setObjectName(QStringLiteral("commandPreview"));
    m_command->setWordWrap(true);
    m_command->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_command->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    preview->addWidget(m_command);
    layout->addLayout(preview);

    layout->addWidget(divider(this));

    auto *properties = new QVBoxLayout;
    properties->setSpacing(12);
    auto *propertiesHeading = new QHBoxLayout;
    propertiesHeading->addWidget(TaskPaneStyle::heading(QStringLiteral("PROPERTIES"), headingSize, this));
    propertiesHeading->addStretch();
    m_edit->setAutoRaise(true);
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setToolTip(QStringLiteral("Edit JSON Properties"));
    m_edit->setAccessibleName(m_edit->toolTip());
    propertiesHeading->addWidget(m_edit);
    properties->addLayout(propertiesHeading);

    m_table->setModel(m_properties);
    m_table->setMinimumHeight(tableMinimumHeight);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(TaskPropertyTableModel::nameColumn, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The keyboard's copy is the table's own; the menu gives the mouse one.
    auto *copy = new QAction(QStringLiteral("Copy"), m_table);
    m_table->addAction(copy);
    properties->addWidget(m_table);
    properties->addSpacing(24);
    properties->addWidget(divider(this));

    auto *reference = new QVBoxLayout;
    reference->setSpacing(8);
    reference->addWidget(m_referenceTitle);
    reference->addWidget(m_referenceId);
    properties->addLayout(reference);
    layout->addLayout(properties);
    layout->addStretch();

    connect(m_edit, &QToolButton::clicked, this, &TaskSettingsTab::editPropertiesRequested);
    connect(copy, &QAction::triggered, this, &TaskSettingsTab::copyCurrentCell);
    connect(m_properties, &QAbstractItemModel::modelReset, m_table, &QTableView::resizeRowsToContents);
    applyStyle();
}

QString TaskSettingsTab::commandPreviewText() const
{
    return m_command->text();
}

void TaskSettingsTab::refresh()
{
    const JobTask &task = *m_model.task();
    m_busy->setVisible(task.status() == JobTaskStatus::Processing);
    m_command->setText(m_model.commandPreview());
    m_properties->setPropertiesJSON(task.propertiesJSON());
    m_referenceId->setText(task.id().toString(QUuid::WithoutBraces).toUpper());
}

void TaskSettingsTab::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
    QWidget::changeEvent(event);
}

void TaskSettingsTab::applyStyle()
{
    m_command->setStyleSheet(
        TaskPaneStyle::roundedBox(QStringLiteral("QLabel#commandPreview"), ViewStyle::withOpacity(Qt::black, 0.05), 8)
        + QStringLiteral("QLabel#commandPreview { padding: 12px; }"));
    m_edit->setIcon(SymbolIcons::icon(QStringLiteral("square.and.pencil"), ViewStyle::Tint::blue));
    TaskPaneStyle::setTextColor(m_referenceTitle, ViewStyle::Tint::secondary, 0.5);
    TaskPaneStyle::setTextColor(m_referenceId, ViewStyle::Tint::secondary, 0.7);
}

void TaskSettingsTab::copyCurrentCell()
{
    const QModelIndex current = m_table->currentIndex();
    if (current.isValid())
        Clipboard::copy(current.data().toString());
}
