#include "ClipsteadShared/Views/Task/JobTaskView.h"

#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/Views/Style/SymbolIcons.h"
#include "ClipsteadShared/Views/Task/JSONTextEditorView.h"
#include "ClipsteadShared/Views/Task/JobTaskViewModel.h"
#include "ClipsteadShared/Views/Task/TaskSettingsTab.h"
#include "ClipsteadShared/Views/Task/TaskTab.h"

#include <QMessageBox>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

enum Tab { taskTabIndex, settingsTabIndex };

QScrollArea *scrolling(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

}

JobTaskView::JobTaskView(std::shared_ptr<JobTask> task, AppState &appState, QWidget *parent)
    : JobTaskView(std::move(task), appState, UserDefaults::shared(), parent)
{
}

JobTaskView::JobTaskView(std::shared_ptr<JobTask> task, AppState &appState, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent)
    , m_model(new JobTaskViewModel(std::move(task), appState, defaults, this))
    , m_tabs(new QTabWidget(this))
    , m_taskTab(new TaskTab(*m_model))
    , m_settingsTab(new TaskSettingsTab(*m_model))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(0);
    // The full edition shows the task's header band above the tabs; the basic edition shows none.
    layout->addWidget(m_tabs);

    m_tabs->setDocumentMode(true);
    m_tabs->addTab(scrolling(m_taskTab, m_tabs), SymbolIcons::icon(QStringLiteral("play.square")),
                   QStringLiteral("Task"));
    m_tabs->addTab(scrolling(m_settingsTab, m_tabs), SymbolIcons::icon(QStringLiteral("gearshape")),
                   QStringLiteral("Settings"));

    connect(m_model, &JobTaskViewModel::changed, this, &JobTaskView::refresh);
    connect(m_model, &JobTaskViewModel::fileMissing, this, &JobTaskView::showFileMissing);
    connect(m_tabs, &QTabWidget::currentChanged, this, &JobTaskView::refresh);
    connect(m_settingsTab, &TaskSettingsTab::editPropertiesRequested, this, &JobTaskView::showJsonEditor);
}

void JobTaskView::showJsonEditor()
{
    if (m_jsonEditor)
        return;
    const std::shared_ptr<JobTask> task = m_model->task();
    m_jsonEditor = new JSONTextEditorView(task->propertiesJSON(), this);
    m_jsonEditor->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_jsonEditor, &JSONTextEditorView::saved, this,
            [task](const QString &jsonString) { task->setPropertiesJSON(jsonString); });
    m_jsonEditor->open();
}

void JobTaskView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming on screen, not a window being restored.
    if (!event->spontaneous()) {
        m_model->refreshTaskInputs();
        refresh();
    }
}

void JobTaskView::refresh()
{
    // Only the tab on show is brought up to date; the other follows when it is chosen. Making the command
    // preview writes a log line, so it is made only while it can be seen.
    if (m_tabs->currentIndex() == settingsTabIndex)
        m_settingsTab->refresh();
    else
        m_taskTab->refresh();
}

void JobTaskView::showFileMissing(const QString &path)
{
    if (m_fileMissingAlert)
        m_fileMissingAlert->close();
    m_fileMissingAlert = new QMessageBox(QMessageBox::Warning, QStringLiteral("File Not Found"),
                                         JobTaskViewModel::fileMissingMessage(path), QMessageBox::Ok, this);
    // A path is shown as it is, never read as markup.
    m_fileMissingAlert->setTextFormat(Qt::PlainText);
    m_fileMissingAlert->setAttribute(Qt::WA_DeleteOnClose);
    m_fileMissingAlert->setWindowModality(Qt::WindowModal);
    m_fileMissingAlert->open();
}
