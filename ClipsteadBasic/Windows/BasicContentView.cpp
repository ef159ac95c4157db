#include "ClipsteadBasic/Windows/BasicContentView.h"

#include "ClipsteadBasic/Windows/SidebarView.h"
#include "ClipsteadBasic/Windows/UnsavedChangesBanner.h"
#include "ClipsteadBasic/Windows/WelcomeView.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Services/ArtworkManager.h"
#include "ClipsteadCore/Settings/UserDefaults.h"
#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Common/ContentUnavailableView.h"
#include "ClipsteadShared/Views/Job/JobDetailView.h"

#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int sidebarMinimumWidth = 250;
constexpr int sidebarIdealWidth = 300;

}

BasicContentView::BasicContentView(AppState &appState, QWidget *parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_unsavedChanges(new UnsavedChangesBanner(appState, this))
    , m_splitter(new QSplitter(Qt::Horizontal, this))
    , m_sidebar(new SidebarView(appState, m_state, m_splitter))
    , m_detailPages(new QStackedWidget(m_splitter))
    , m_welcome(new WelcomeView(appState, m_state, m_detailPages))
    , m_noJobFound(
          new ContentUnavailableView(QStringLiteral("bolt.slash"), QStringLiteral("No Job Found"), m_detailPages))
    , m_refresh(this, [this] { refresh(); })
    , m_projectRefresh(this, [this] { refresh(); })
{
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    // The detail column stands out from the sidebar on the palette's content background.
    m_detailPages->setAutoFillBackground(true);
    m_detailPages->setBackgroundRole(QPalette::Base);
    m_detailPages->addWidget(m_welcome);
    m_detailPages->addWidget(m_noJobFound);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detailPages);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdealWidth, 1000});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_unsavedChanges);
    layout->addWidget(m_splitter, 1);

    m_refresh.follow(&m_state);
    m_refresh.follow(&appState, &AppState::rootItemsChanged);
    connect(&appState, &AppState::isShowingLoginChanged, this, &BasicContentView::presentLoginSheet);
    refresh();
    presentLoginSheet();
}

QWidget *BasicContentView::detailPage() const
{
    return m_detailPages->currentWidget();
}

void BasicContentView::refresh()
{
    m_sidebar->setVisible(m_state.columnVisibility() != ContentViewState::ColumnVisibility::detailOnly);
    m_detail = DetailChoice::choose(m_state.selectedPrimitiveID(), m_appState.rootItems());
    m_projectRefresh.clear();
    if (m_detail.project)
        m_projectRefresh.follow(m_detail.project.get(), &Project::jobsChanged);
    if (m_detail.page != DetailChoice::Page::jobDetail && m_jobDetail)
        m_jobDetail->setJob(nullptr, nullptr);
    switch (m_detail.page) {
    case DetailChoice::Page::welcome:
        m_detailPages->setCurrentWidget(m_welcome);
        break;
    case DetailChoice::Page::noJobFound:
        m_detailPages->setCurrentWidget(m_noJobFound);
        break;
    case DetailChoice::Page::jobDetail:
        // Made when first needed: a window that opens on the welcome does not build the editor.
        if (!m_jobDetail) {
            m_jobDetail =
                new JobDetailView(m_appState, UserDefaults::shared(), ArtworkManager::shared(), m_detailPages);
            m_detailPages->addWidget(m_jobDetail);
        }
        // The editor starts afresh when it comes back in place of the welcome or the placeholder; moving from one
        // project to another keeps its state.
        if (m_detailPages->currentWidget() != m_jobDetail)
            m_jobDetail->setSelectedTaskID(std::nullopt);
        m_jobDetail->setJob(m_detail.project, m_detail.job);
        m_detailPages->setCurrentWidget(m_jobDetail);
        break;
    }
}

void BasicContentView::presentLoginSheet()
{
    if (!m_appState.isShowingLogin()) {
        if (m_loginSheet)
            m_loginSheet->close();
        return;
    }
    if (m_loginSheet)
        return;
    // Closing the sheet by any means ends the request to sign in.
    auto *sheet = new ProLoginView(m_appState, this);
    m_loginSheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this] { m_appState.setIsShowingLogin(false); });
    sheet->open();
}
