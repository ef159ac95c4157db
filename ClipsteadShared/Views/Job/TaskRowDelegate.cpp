#include "ClipsteadShared/Views/Job/TaskRowDelegate.h"

#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/Views/Job/TaskListModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

namespace {

std::shared_ptr<JobTask> taskOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const TaskListModel *>(index.model());
    return model ? model->task(index) : nullptr;
}

}

TaskRowDelegate::TaskRowDelegate(AppState &appState, QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_appState(appState)
    , m_view(view)
{
    view->viewport()->installEventFilter(this);
}

void TaskRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (const std::shared_ptr<JobTask> task = taskOf(index))
        TaskRow::paint(*painter, option, *task);
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // As wide as the list, however wide that is: the list stretches its rows to its width.
    return QSize(0, TaskRow::height());
}

bool TaskRowDelegate::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return false;
    if (watched != m_view->viewport())
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint position = mouse->position().toPoint();
    const QModelIndex index = m_view->indexAt(position);
    const std::shared_ptr<JobTask> task = taskOf(index);
    const TaskRow::Button button =
        task ? TaskRow::buttonAt(m_view->visualRect(index), task->status(), position) : TaskRow::Button::none;
    if (type != QEvent::MouseButtonRelease) {
        // The second press of a double click is kept from the list but never makes a click: its first click has
        // acted, and the row under the pointer may be another one by now, moved up by a deletion.
        m_pressedRow = type == QEvent::MouseButtonDblClick ? QPersistentModelIndex() : QPersistentModelIndex(index);
        m_pressedButton = button;
        return button != TaskRow::Button::none;
    }
    if (m_pressedButton == TaskRow::Button::none)
        return false;
    // The press went to a button, so its release does too, wherever it happens.
    const bool isClick = button == m_pressedButton && index == m_pressedRow;
    m_pressedRow = QPersistentModelIndex();
    m_pressedButton = TaskRow::Button::none;
    if (isClick)
        press(button, task);
    return true;
}

void TaskRowDelegate::press(TaskRow::Button button, const std::shared_ptr<JobTask> &task)
{
    TaskRow::press(button, task, m_appState);
}

bool TaskRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    const std::shared_ptr<JobTask> task = taskOf(index);
    if (event->type() != QEvent::ToolTip || !task)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString help = TaskRow::buttonAt(option.rect, task->status(), event->pos()) == TaskRow::Button::control
                             ? TaskRow::toolTip(TaskRow::control(task->status()))
                             : QString();
    if (help.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), help, view, view->visualRect(index));
    return true;
}
