#pragma once

#include <QAccessible>
#include <QHash>
#include <QListView>

// The list of a job's tasks. Its rows are painted by TaskRowDelegate, buttons included, so a screen reader
// finds no widget for those buttons; the list therefore describes its rows itself on the accessibility bus:
// each row a list item named after its task, holding the row's buttons as push buttons named after what they
// do ("Stop Task", "Reset Task", "Delete Task"). Pressing one there does what a click on it does.
class TaskListView final : public QListView
{
    Q_OBJECT

public:
    explicit TaskListView(QWidget *parent = nullptr);
    ~TaskListView() override;

    // The description of row `row` for assistive tools; kept until the list's rows change.
    QAccessibleInterface *accessibleRow(int row) const;

    void reset() override;

private:
    void forgetAccessibleRows();

    mutable QHash<int, QAccessible::Id> m_accessibleRows;
};
