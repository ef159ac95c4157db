#pragma once

#include "ClipsteadBasic/Windows/ContentViewState.h"
#include "ClipsteadBasic/Windows/DetailChoice.h"
#include "ClipsteadShared/Views/Account/ProLoginView.h"
#include "ClipsteadShared/Views/Common/RefreshTrigger.h"

#include <QPointer>
#include <QWidget>

class AppState;
class ContentUnavailableView;
class JobDetailView;
class QSplitter;
class QStackedWidget;
class SidebarView;
class UnsavedChangesBanner;
class WelcomeView;

// The content of a main window: the project sidebar beside a detail column that shows the welcome, "No Job
// Found" for a project without jobs, or the editor of the chosen project's first job; above both, while
// projects cannot be saved, a band that says so. While the application asks for a sign-in, the sign-in sheet
// covers the window.
class BasicContentView : public QWidget
{
    Q_OBJECT

public:
    explicit BasicContentView(AppState &appState, QWidget *parent = nullptr);

    // The window's own selection and column visibility.
    ContentViewState &state() { return m_state; }

    SidebarView *sidebar() const { return m_sidebar; }
    UnsavedChangesBanner *unsavedChangesBanner() const { return m_unsavedChanges; }
    QSplitter *splitter() const { return m_splitter; }
    // The choice the detail column shows now, and the page that shows it.
    const DetailChoice &detail() const { return m_detail; }
    QWidget *detailPage() const;
    // The sign-in sheet while it is open.
    ProLoginView *loginSheet() const { return m_loginSheet; }

private:
    void refresh();
    void presentLoginSheet();

    AppState &m_appState;
    ContentViewState m_state;
    UnsavedChangesBanner *m_unsavedChanges;
    QSplitter *m_splitter;
    SidebarView *m_sidebar;
    QStackedWidget *m_detailPages;
    WelcomeView *m_welcome;
    ContentUnavailableView *m_noJobFound;
    JobDetailView *m_jobDetail = nullptr;
    DetailChoice m_detail;
    QPointer<ProLoginView> m_loginSheet;
    RefreshTrigger m_refresh;
    // Follows the project on display, whose jobs decide between its editor and "No Job Found".
    RefreshTrigger m_projectRefresh;
};
