#pragma once

#include "ClipsteadShared/Views/Common/RefreshTrigger.h"

#include <QString>
#include <QWidget>

class AppState;
class ContentViewState;
class QLabel;
class QPushButton;

// The main window's detail column while no project is chosen: the play badge, the product's name, what to
// do, and a button that makes a project, shows every column and chooses the new project in this window.
class WelcomeView : public QWidget
{
    Q_OBJECT

public:
    WelcomeView(AppState &appState, ContentViewState &windowState, QWidget *parent = nullptr);

    static QString explanation(bool hasProjects);
    static QString buttonTitle(bool hasProjects);

    QLabel *explanationLabel() const { return m_explanation; }
    QPushButton *createButton() const { return m_createButton; }

    // The button's action.
    void createProject();

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    AppState &m_appState;
    ContentViewState &m_windowState;
    QLabel *m_explanation;
    QPushButton *m_createButton;
    RefreshTrigger m_refresh;
};
