#include "ClipsteadShared/Views/Task/AIClipsListView.h"

#include "ClipsteadShared/Views/Common/FullHeightListView.h"
#include "ClipsteadShared/Views/Style/ViewStyle.h"
#include "ClipsteadShared/Views/Task/AIClipCardDelegate.h"
#include "ClipsteadShared/Views/Task/AIClipListModel.h"
#include "ClipsteadShared/Views/Task/ResultHint.h"

#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

AIClipsListView::AIClipsListView(std::shared_ptr<JobTask> task, AppState &appState, UserDefaults &defaults,
                                 QWidget *parent)
    : QWidget(parent)
    , m_model(new AIClipListModel(std::move(task), appState, defaults, this))
    , m_heading(new QLabel(QStringLiteral("DISCOVERED CLIPS"), this))
    , m_list(new FullHeightListView(this))
    , m_emptyText(makeResultHint(emptyText, this))
{
    m_heading->setFont(ViewStyle::systemFont(10, QFont::Bold));
    m_heading->setForegroundRole(QPalette::PlaceholderText);

    auto *delegate = new AIClipCardDelegate(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setAccessibleName(QStringLiteral("Discovered Clips"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_heading);
    layout->addWidget(m_list);
    layout->addWidget(m_emptyText);
    layout->addStretch();

    // The project is made once the click is over: it rewrites the rows the click came from.
    connect(delegate, &AIClipCardDelegate::createRequested, this, &AIClipsListView::createProject,
            Qt::QueuedConnection);
    connect(m_model, &QAbstractItemModel::modelReset, this, &AIClipsListView::refresh);
    refresh();
}

void AIClipsListView::refresh()
{
    const bool hasClips = m_model->rowCount() > 0;
    m_heading->setVisible(hasClips);
    m_list->setVisible(hasClips);
    m_emptyText->setVisible(!hasClips);
}

void AIClipsListView::createProject(int row)
{
    const std::optional<QString> refusal = m_model->createProject(row);
    if (!refusal)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Cannot Create Project"),
                                  QStringLiteral("Cannot Create Project"), QMessageBox::Ok, this);
    alert->setInformativeText(*refusal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}
