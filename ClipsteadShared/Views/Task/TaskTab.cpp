#include "ClipsteadShared/Views/Task/TaskTab.h"

#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/Views/Badges/StatusBadge.h"
#include "ClipsteadShared/Views/Common/BusyIndicator.h"
#include "ClipsteadShared/Views/Style/Contrast.h"
#include "ClipsteadShared/Views/Task/JobTaskViewModel.h"
#include "ClipsteadShared/Views/Task/TaskFormRow.h"
#include "ClipsteadShared/Views/Task/TaskPaneStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TaskTab::TaskTab(JobTaskViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_card(new QFrame(this))
    , m_status(new StatusBadge(JobTaskStatus::Pending, m_card))
    , m_rowsLayout(new QVBoxLayout)
    , m_noConfiguration(TaskPaneStyle::label(QStringLiteral("No configuration required for this task type."),
                                             ViewStyle::font(ViewStyle::TextStyle::subheadline), m_card))
    , m_processing(new QWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    layout->addWidget(m_card);
    layout->addWidget(m_processing, 0, Qt::AlignLeft);
    layout->addStretch();

    m_card->setObjectName(QStringLiteral("taskCard"));
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(20, 20, 20, 20);
    card->setSpacing(16);
    auto *heading = new QHBoxLayout;
    heading->addWidget(TaskPaneStyle::heading(QStringLiteral("TASK ACTIONS"), 11, m_card));
    heading->addStretch();
    heading->addWidget(m_status);
    card->addLayout(heading);
    m_rowsLayout->setSpacing(16);
    card->addLayout(m_rowsLayout);
    QFont italic = m_noConfiguration->font();
    italic.setItalic(true);
    m_noConfiguration->setFont(italic);
    m_noConfiguration->setForegroundRole(QPalette::PlaceholderText);
    card->addWidget(m_noConfiguration);

    auto *processing = new QHBoxLayout(m_processing);
    processing->setContentsMargins(16, 0, 16, 0);
    processing->setSpacing(12);
    processing->addWidget(new BusyIndicator(16, m_processing));
    QLabel *processingText =
        TaskPaneStyle::label(QStringLiteral("Processing..."), ViewStyle::font(ViewStyle::TextStyle::subheadline),
                             m_processing);
    processingText->setObjectName(QStringLiteral("processingText"));
    processing->addWidget(processingText);

    applyStyle();
    refresh();
}

void TaskTab::refresh()
{
    const QList<UIComponent> components = m_model.uiComponents();
    if (components != m_components)
        rebuildRows(components);
    for (TaskFormRow *row : std::as_const(m_rows))
        row->refresh();
    m_noConfiguration->setVisible(m_components.isEmpty());
    const JobTaskStatus status = m_model.task()->status();
    m_status->setStatus(status);
    m_processing->setVisible(status == JobTaskStatus::Processing);
}

void TaskTab::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        applyStyle();
    QWidget::changeEvent(event);
}

void TaskTab::applyStyle()
{
    const QColor card = ViewStyle::withOpacity(ViewStyle::color(ViewStyle::Tint::gray, palette()), 0.05);
    m_card->setStyleSheet(TaskPaneStyle::roundedBox(QStringLiteral("QFrame#taskCard"), card, 12));
    // The status stands on the card, whose colour its text is made to read on.
    QPalette statusColours = m_status->palette();
    statusColours.setColor(m_status->backgroundRole(), Contrast::shownOn(card, palette().color(QPalette::Window)));
    m_status->setPalette(statusColours);
    TaskPaneStyle::setTextColor(m_processing->findChild<QLabel *>(QStringLiteral("processingText")),
                                ViewStyle::Tint::orange);
}

void TaskTab::rebuildRows(const QList<UIComponent> &components)
{
    // Later, not now: the form can change from inside one of its own controls' signals.
    for (TaskFormRow *row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_components = components;
    for (const UIComponent &component : components) {
        if (TaskFormRow *row = TaskFormRow::make(component, m_model, m_card)) {
            m_rowsLayout->addWidget(row);
            m_rows.append(row);
        }
    }
}
