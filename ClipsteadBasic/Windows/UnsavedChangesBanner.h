#pragma once

#include "ClipsteadShared/App/AppState.h"
#include "ClipsteadShared/Views/Common/RefreshTrigger.h"

#include <QColor>
#include <QWidget>
#include <QList>
#include <QString>

class QLabel;

// A band across the top of a main window while what the user did cannot be saved: which projects are not
// saved, why in plain words, and whether the saves are being tried again. It goes once every project is saved.
// The standard output is not where a user of a desktop application looks, and learning at quit that nothing of
// the session was kept is learning it too late.
class UnsavedChangesBanner : public QWidget
{
    Q_OBJECT

public:
    UnsavedChangesBanner(AppState &appState, QWidget *parent = nullptr);

    // What the band says about these projects, the store damaged or not; empty when there are none.
    static QString message(const QList<AppState::UnsavedProject> &unsaved, bool isStoreDamaged);

    QLabel *messageLabel() const { return m_message; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The band's ground, and its edge and icon, from the palette in use.
    struct Colours
    {
        QColor ground;
        QColor edge;
    };
    Colours colours() const;
    void refresh();
    void restyle();

    AppState &m_appState;
    QLabel *m_icon;
    QLabel *m_message;
    RefreshTrigger m_refresh;
};
