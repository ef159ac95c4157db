/*
 * The constructor builds the widgets once. setJob swaps the shown project and job, follows both
 * for changes and gives the job to the task model, and refresh copies the name, description, task
 * count, thumbnail and source name into the widgets. The chosen task moves both ways:
 * selectionFromList turns the list's selection into m_selectedTaskID, selectionToList puts that id
 * back into the list after a model reset, and showChosenTask builds or removes the task view in
 * the splitter to match. The import reaches the view only through a QPointer, so a refusal or
 * question that arrives after the view is gone shows nothing.
 */
#include "ClipsteadShared/Views/Job/JobDetailView.h"

#include "ClipsteadCore/Engine/TaskPaths.h"
#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Common/ElidedLabel.h"
#include "ClipsteadShared/Views/Common/FileChooser.h"
#include "ClipsteadShared/Views/Hero/PrimitiveHeroHeader.h"
#include "ClipsteadShared/Views/Job/JobDetail.h"
#include "ClipsteadShared/Views/Job/TaskListModel.h"
#include "ClipsteadShared/Views/Job/TaskListView.h"
#include "ClipsteadShared/Views/Job/TaskRowDelegate.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"
#include "ClipsteadShared/Views/Task/JobTaskView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Splitter widths: the list is never narrower than 200 and gets 300 when a task view first opens
// beside it; the task view is never narrower than 400.
constexpr int taskListMinimumWidth = 200;
constexpr int taskListIdealWidth = 300;
constexpr int taskViewMinimumWidth = 400;

// A one-pixel horizontal rule in the palette's Mid role, set between the bands.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    return line;
}

// A band across the view on a background of its own.
QWidget *band(QPalette::ColorRole background, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(background);
    return widget;
}

}

// m_taskList is created with m_taskArea as its parent. This works only because m_taskArea is
// declared, and so initialized, before it. Both triggers call refresh: one follows the project and
// job, the other the job's first task.
JobDetailView::JobDetailView(AppState &appState, UserDefaults &defaults, const ArtworkManager &artwork,
                             QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_defaults(defaults)
    , m_artwork(artwork)
    , m_title(new ElidedLabel(1, this))
    , m_header(new PrimitiveHeroHeader(this))
    , m_sourceName(new ElidedLabel(1, this))
    , m_taskArea(new QSplitter(Qt::Horizontal, this))
    , m_taskList(new TaskListView(m_taskArea))
    , m_taskModel(new TaskListModel(this))
    , m_refresh(this, [this] { refresh(); })
    , m_firstTaskRefresh(this, [this] { refresh(); })
{
    QWidget *titleBar = band(QPalette::Window, this);
    QFont titleFont = ViewStyle::font(ViewStyle::TextStyle::headline);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(24, 16, 24, 16);
    titleLayout->addWidget(m_title, 1);

    m_header->setAction(HeroAction{QStringLiteral("Import"), QStringLiteral("plus.circle"),
                                   [this] { chooseAndImportVideo(); }},
                        ViewStyle::Tint::accent);
    m_header->setSecondaryAction(
        HeroAction{QStringLiteral("Run Job"), QStringLiteral("play.fill"), [this] { runJob(); }});
    connect(m_header, &PrimitiveHeroHeader::descriptionEdited, this, [this](const QString &description) {
        // Kept in the project at every keystroke, stored once the user commits it.
        if (m_project)
            m_project->setDescription(description);
    });
    connect(m_header, &PrimitiveHeroHeader::descriptionCommitted, this, [this] {
        if (m_project)
            m_appState.saveProject(*m_project);
    });

    QWidget *sourceLine = band(QPalette::Base, this);
    auto *sourceLabel = new QLabel(QStringLiteral("source:"), sourceLine);
    sourceLabel->setFont(ViewStyle::systemFont(11, QFont::Bold));
    m_sourceName->setFont(ViewStyle::systemFont(11, QFont::Medium));
    sourceLabel->setForegroundRole(QPalette::PlaceholderText);
    m_sourceName->setForegroundRole(QPalette::PlaceholderText);
    auto *sourceLayout = new QHBoxLayout(sourceLine);
    sourceLayout->setContentsMargins(24, 8, 24, 8);
    sourceLayout->setSpacing(4);
    sourceLayout->addWidget(sourceLabel);
    sourceLayout->addWidget(m_sourceName, 1);

    m_taskList->setModel(m_taskModel);
    m_taskList->setItemDelegate(new TaskRowDelegate(appState, m_taskList));
    m_taskList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_taskList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_taskList->setUniformItemSizes(true);
    m_taskList->setFrameShape(QFrame::NoFrame);
    m_taskList->setMinimumWidth(taskListMinimumWidth);
    m_taskList->setAccessibleName(QStringLiteral("Tasks"));
    // Neither pane can be dragged shut, so the list and the task view keep their minimum widths.
    m_taskArea->setChildrenCollapsible(false);
    m_taskArea->addWidget(m_taskList);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(divider(this));
    layout->addWidget(m_header);
    layout->addWidget(divider(this));
    layout->addWidget(sourceLine);
    layout->addWidget(divider(this));
    layout->addWidget(m_taskArea, 1);

    // A click in the list becomes the chosen id; setting the id from outside goes the other way,
    // through selectionToList.
    connect(m_taskList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &JobDetailView::selectionFromList);
    // A new task list forgets the list's selection; the chosen id brings it back.
    connect(m_taskModel, &QAbstractItemModel::modelReset, this, &JobDetailView::selectionToList);
}

void JobDetailView::setJob(std::shared_ptr<Project> project, std::shared_ptr<Job> job)
{
    // The same pair again re-follows nothing and leaves the task view as it is.
    if (project == m_project && job == m_job)
        return;
    m_project = std::move(project);
    m_job = std::move(job);
    // The old project and job stop calling refresh; each new one is followed only when it is not
    // null.
    m_refresh.clear();
    if (m_project)
        m_refresh.follow(m_project.get());
    if (m_job)
        m_refresh.follow(m_job.get());
    // The model's reset runs selectionToList, so the chosen id is selected again when the new job
    // has that task. refresh then opens or removes its view.
    m_taskModel->setJob(m_job);
    refresh();
}

void JobDetailView::setSelectedTaskID(const std::optional<QUuid> &id)
{
    if (id == m_selectedTaskID)
        return;
    m_selectedTaskID = id;
    // The list is set before the view. selectionToList blocks the list's signals, so
    // selectionFromList cannot overwrite the id being set.
    selectionToList();
    showChosenTask();
}

void JobDetailView::refresh()
{
    // The first task can change as the job's list changes, so the old one is dropped and the
    // current first task is followed afresh on every refresh.
    m_firstTaskRefresh.clear();
    if (m_project && m_job) {
        m_title->setText(m_project->name());
        m_header->setDescription(m_project->description());
        m_header->setStats({HeroStat{QStringLiteral("Tasks"), QString::number(m_job->tasks().size()),
                                     ViewStyle::Tint::red}});
        m_header->setThumbnailURL(JobDetail::thumbnailURL(*m_job, *m_project));
        m_sourceName->setText(JobDetail::sourceName(*m_job));
        // Only the first task's properties change the source line, since sourceName reads its
        // "cs_uri_path".
        if (!m_job->tasks().isEmpty())
            m_firstTaskRefresh.follow(m_job->tasks().first().get(), &JobTask::propertiesJSONChanged);
    }
    showChosenTask();
}

void JobDetailView::showChosenTask()
{
    // chosen stays null without a job, without an id, or when no task has that id, and any open
    // task view is then removed.
    std::shared_ptr<JobTask> chosen;
    if (m_job && m_selectedTaskID) {
        const auto &tasks = m_job->tasks();
        const auto found = std::find_if(tasks.begin(), tasks.end(), [this](const std::shared_ptr<JobTask> &task) {
            return task->id() == *m_selectedTaskID;
        });
        if (found != tasks.end())
            chosen = *found;
    }
    // The same task keeps its view, and whatever the user has entered in it.
    if (chosen == m_taskViewTask)
        return;
    // This is read before the delete. Only a view opening where none was sets the sizes, so moving
    // between tasks keeps the user's split. A width of 1000 gives {300, 700}; a width of 500 gives
    // {300, 400}.
    const bool opening = !m_taskView;
    delete m_taskView;
    m_taskView = nullptr;
    m_taskViewTask = chosen;
    if (!chosen)
        return;
    m_taskView = makeTaskView(chosen);
    m_taskView->setMinimumWidth(taskViewMinimumWidth);
    m_taskArea->addWidget(m_taskView);
    if (opening)
        m_taskArea->setSizes({taskListIdealWidth, std::max(taskViewMinimumWidth, width() - taskListIdealWidth)});
}

QWidget *JobDetailView::makeTaskView(const std::shared_ptr<JobTask> &task)
{
    return new JobTaskView(task, m_appState, m_defaults, m_taskArea);
}

void JobDetailView::selectionFromList()
{
    const QModelIndexList selected = m_taskList->selectionModel()->selectedIndexes();
    // Selection is single, so the first index is the only one; an empty selection clears the id
    // and closes the task view.
    m_selectedTaskID =
        selected.isEmpty() ? std::nullopt : std::optional<QUuid>(m_taskModel->task(selected.first())->id());
    showChosenTask();
}

void JobDetailView::selectionToList()
{
    // With no id, or no row for it in the new model, the list's selection is cleared.
    const QModelIndex row = m_selectedTaskID ? m_taskModel->indexOf(*m_selectedTaskID) : QModelIndex();
    // The block stops selectionChanged from calling back into selectionFromList while the id is
    // put into the list.
    const QSignalBlocker quiet(m_taskList->selectionModel());
    if (row.isValid())
        m_taskList->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
    else
        m_taskList->selectionModel()->clearSelection();
    // The delegate's rows are repainted by hand, since the blocked signals are what would normally
    // tell the view to repaint.
    m_taskList->viewport()->update();
}

void JobDetailView::chooseAndImportVideo()
{
    if (!m_project || !m_job)
        return;
    FileChooser::Request request;
    request.title = QStringLiteral("Import");
    request.mimeTypeFilters = JobDetail::videoTypes();
    // The import belongs to the job shown now, whatever the view shows when the answer comes.
    FileChooser::choose(this, request,
                        [view = QPointer<JobDetailView>(this), &appState = m_appState, &artwork = m_artwork,
                         project = m_project, job = m_job](const std::optional<QString> &path) {
                            // A chooser closed without a file imports nothing.
                            if (!path)
                                return;
                            JobDetail::ImportDialogue dialogue;
                            // Once the view is gone a refusal is not shown, though importVideo
                            // still logs it.
                            dialogue.refuse = [view](const QString &reason) {
                                if (view)
                                    view->showImportRefused(reason);
                            };
                            dialogue.askToReplace = [view](const QString &question, std::function<void()> replace) {
                                // A window that is gone or closing asks nothing: the answer is Cancel.
                                if (view && view->isVisible())
                                    view->askToReplaceVideo(question, std::move(replace));
                            };
                            // The returned task is dropped. The captured project and job keep both
                            // alive until the import ends, even if the view has moved on to
                            // another job.
                            JobDetail::importVideo(appState, project, job, *path, artwork, std::move(dialogue));
                        });
}

QMessageBox *JobDetailView::makeMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // No buttons yet; each caller adds its own.
    auto *alert = new QMessageBox(icon, title, text, QMessageBox::NoButton, this);
    // A path or a name is shown as it is, never read as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setAccessibleName(title);
    // open, not exec, so nothing blocks; the box deletes itself once closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    return alert;
}

void JobDetailView::showImportRefused(const QString &reason)
{
    QMessageBox *alert = makeMessage(QMessageBox::Warning, QStringLiteral("Cannot Import"), reason);
    alert->addButton(QMessageBox::Ok);
    alert->open();
}

void JobDetailView::askToReplaceVideo(const QString &question, std::function<void()> replace)
{
    QMessageBox *alert = makeMessage(QMessageBox::Question, QStringLiteral("Replace Video?"), question);
    // Cancel is the default, so Enter or Escape leaves the video as it is.
    QPushButton *replaceButton = alert->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(alert->addButton(QMessageBox::Cancel));
    // finished comes however the box is closed; only a click on Replace runs replace, and any
    // other close counts as Cancel.
    connect(alert, &QMessageBox::finished, this, [alert, replaceButton, replace = std::move(replace)] {
        if (alert->clickedButton() == replaceButton)
            replace();
    });
    alert->open();
}

void JobDetailView::runJob()
{
    // The task paths are read from the settings at the moment of the click, not when the view was
    // made.
    if (m_job)
        m_appState.run(m_job, TaskPaths::current(m_defaults));
}
