#pragma once

#include "ClipsteadCore/Model/JobTaskStatus.h"

#include <QRectF>
#include <QString>

#include <memory>

class AppState;
class JobTask;
class QPainter;
class QStyleOptionViewItem;

// One row of a job's task list, painted by TaskRowDelegate so a long job needs no widget per task: the task's
// icon and name, its status badge, the control its status calls for, and a delete button.
namespace TaskRow {

// A processing task can be stopped, a finished or failed one reset; a pending or ready one has no control.
enum class Control { none, stop, reset };
Control control(JobTaskStatus status);

enum class Button { none, control, remove };

// Where everything sits in a row: `row` is the whole row, the others lie inside it. `control` is empty when the
// status calls for none.
struct Layout
{
    QRectF icon;
    QRectF name;
    QRectF badge;
    QRectF control;
    QRectF remove;
};
Layout layout(const QRectF &row, JobTaskStatus status);

int height();

void paint(QPainter &painter, const QStyleOptionViewItem &option, const JobTask &task);

// The button under `position` in a row showing a task in `status`.
Button buttonAt(const QRectF &row, JobTaskStatus status, const QPointF &position);

// "Stop Task" or "Reset Task"; the delete button has no help text.
QString toolTip(Control control);
// What the button does, for a screen reader: its help text, "Delete Task" for the delete button.
QString accessibleName(Button button, JobTaskStatus status);

// What a click on the button does: the control stops the whole queue or resets the task (nothing is saved); the
// delete button removes the task from its job without asking, sends the tasks after it back to pending and
// saves the project. A running task goes on running after its deletion; its command keeps the task.
void press(Button button, const std::shared_ptr<JobTask> &task, AppState &appState);

}
