#pragma once

#include "ClipsteadShared/Views/Job/TaskRow.h"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class AppState;
class JobTask;
class QAbstractItemView;

// Draws the rows of a TaskListModel in `view` as task rows and runs their buttons. A button acts when the mouse
// goes down and up on it, and the list never sees that click, so the row is not chosen by it; a double click
// acts once. Its help text shows over it.
class TaskRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    TaskRowDelegate(AppState &appState, QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // What a click on `button` of `task`'s row does.
    void press(TaskRow::Button button, const std::shared_ptr<JobTask> &task);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppState &m_appState;
    QAbstractItemView *m_view;
    // The button the mouse went down on, and its row.
    QPersistentModelIndex m_pressedRow;
    TaskRow::Button m_pressedButton = TaskRow::Button::none;
};
