#pragma once

#include "ClipsteadShared/Views/Task/UIComponent.h"

#include <QList>
#include <QWidget>

class JobTaskViewModel;
class QFrame;
class QLabel;
class QVBoxLayout;
class StatusBadge;
class TaskFormRow;

// The "Task" tab of the task pane: a card headed "TASK ACTIONS" with the task's status, holding one control
// per component of the task's form (or a note that the task needs none), and under it a "Processing..." line
// while the task runs.
class TaskTab : public QWidget
{
    Q_OBJECT

public:
    explicit TaskTab(JobTaskViewModel &model, QWidget *parent = nullptr);

    // The controls on show, in form order.
    const QList<TaskFormRow *> &rows() const { return m_rows; }

    // Shows the task as it is now; the controls are made again only when the form itself changed.
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyStyle();
    void rebuildRows(const QList<UIComponent> &components);

    JobTaskViewModel &m_model;
    QFrame *m_card;
    StatusBadge *m_status;
    QVBoxLayout *m_rowsLayout;
    QLabel *m_noConfiguration;
    QWidget *m_processing;
    QList<UIComponent> m_components;
    QList<TaskFormRow *> m_rows;
};
