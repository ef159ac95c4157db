#include "ClipsteadShared/Views/Job/TaskListView.h"

#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadShared/Views/Job/TaskListModel.h"
#include "ClipsteadShared/Views/Job/TaskRow.h"
#include "ClipsteadShared/Views/Job/TaskRowDelegate.h"

#include <QAccessibleWidget>
#include <QMap>
#include <QPointer>
#include <QWindow>

namespace {

// A rectangle of the list's viewport on the screen.
QRect onScreen(const TaskListView *list, const QRectF &rect)
{
    return QRect(list->viewport()->mapToGlobal(rect.topLeft().toPoint()), rect.size().toSize());
}

// A part of a row: the row itself or one of its buttons, each with the one action a click on it has.
class RowPartAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    RowPartAccessible(TaskListView *list, int row)
        : m_list(list)
        , m_row(row)
    {
    }

    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    int row() const { return m_row; }

protected:
    // The task the row shows now; none once the list has fewer rows.
    std::shared_ptr<JobTask> task() const
    {
        const auto *model = m_list ? qobject_cast<const TaskListModel *>(m_list->model()) : nullptr;
        return model ? model->task(model->index(m_row)) : nullptr;
    }
    QModelIndex index() const { return m_list->model()->index(m_row, 0); }

    QPointer<TaskListView> m_list;
    const int m_row;
};

// One of a row's painted buttons.
class RowButtonAccessible final : public RowPartAccessible
{
public:
    RowButtonAccessible(TaskListView *list, int row, TaskRow::Button button)
        : RowPartAccessible(list, row)
        , m_button(button)
    {
    }

    bool isValid() const override { return area().isValid(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_list ? m_list->accessibleRow(m_row) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text kind) const override
    {
        const std::shared_ptr<JobTask> shown = task();
        return kind == QAccessible::Name && shown ? TaskRow::accessibleName(m_button, shown->status()) : QString();
    }
    QRect rect() const override
    {
        const QRectF shown = area();
        return shown.isValid() ? onScreen(m_list, shown) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !isValid() || !m_list->viewport()->rect().intersects(area().toAlignedRect());
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        const std::shared_ptr<JobTask> pressed = task();
        if (action != pressAction() || !pressed || !isValid())
            return;
        // After the call has returned: deleting the task takes its row away, and this description with it.
        QMetaObject::invokeMethod(
            m_list,
            [list = m_list, button = m_button, pressed] {
                if (auto *delegate = qobject_cast<TaskRowDelegate *>(list->itemDelegate()))
                    delegate->press(button, pressed);
            },
            Qt::QueuedConnection);
    }

private:
    // Where the button is in the viewport; invalid while the row shows no such button.
    QRectF area() const
    {
        const std::shared_ptr<JobTask> shown = task();
        if (!shown)
            return {};
        const TaskRow::Layout placed = TaskRow::layout(m_list->visualRect(index()), shown->status());
        const QRectF button = m_button == TaskRow::Button::control ? placed.control : placed.remove;
        return button.isEmpty() ? QRectF() : button;
    }

    const TaskRow::Button m_button;
};

// A row: a list item named after its task, described by its status, holding the buttons its status calls for.
class RowAccessible final : public RowPartAccessible
{
public:
    using RowPartAccessible::RowPartAccessible;

    ~RowAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_buttons))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return task() != nullptr; }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int index = 0; index < childCount(); ++index) {
            QAccessibleInterface *button = child(index);
            if (button->rect().contains(x, y))
                return button;
        }
        return nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<TaskRow::Button> shown = buttons();
        if (index < 0 || index >= shown.size())
            return nullptr;
        const TaskRow::Button button = shown[index];
        auto id = m_buttons.constFind(button);
        if (id == m_buttons.cend())
            id = m_buttons.insert(button, QAccessible::registerAccessibleInterface(
                                              new RowButtonAccessible(m_list, m_row, button)));
        return QAccessible::accessibleInterface(*id);
    }
    int childCount() const override { return int(buttons().size()); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int index = 0; index < childCount(); ++index) {
            if (this->child(index) == child)
                return index;
        }
        return -1;
    }

    QString text(QAccessible::Text kind) const override
    {
        const std::shared_ptr<JobTask> shown = task();
        if (!shown)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return shown->name();
        case QAccessible::Description:
            return JobTaskStatuses::text(shown->status());
        default:
            return {};
        }
    }
    QRect rect() const override { return isValid() ? onScreen(m_list, m_list->visualRect(index())) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QModelIndex shown = index();
        state.selectable = true;
        state.focusable = true;
        state.selected = m_list->selectionModel() && m_list->selectionModel()->isSelected(shown);
        state.focused = m_list->currentIndex() == shown;
        state.invisible = !m_list->viewport()->rect().intersects(m_list->visualRect(shown));
        return state;
    }

    // Chooses the row, as a click on it does.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString &action) override
    {
        if (action == toggleAction() && isValid())
            m_list->setCurrentIndex(index());
    }

private:
    QList<TaskRow::Button> buttons() const
    {
        const std::shared_ptr<JobTask> shown = task();
        if (!shown)
            return {};
        if (TaskRow::control(shown->status()) == TaskRow::Control::none)
            return {TaskRow::Button::remove};
        return {TaskRow::Button::control, TaskRow::Button::remove};
    }

    mutable QMap<TaskRow::Button, QAccessible::Id> m_buttons;
};

// The list itself: its rows are its children, in order, so the row a focus event names is the row shown.
class TaskListAccessible final : public QAccessibleWidget
{
public:
    explicit TaskListAccessible(TaskListView *list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }

    QAccessibleInterface *child(int index) const override { return list()->accessibleRow(index); }
    int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *row = dynamic_cast<const RowAccessible *>(child);
        return row && child == list()->accessibleRow(row->row()) ? row->row() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    TaskListView *list() const { return static_cast<TaskListView *>(widget()); }
};

QAccessibleInterface *describeTaskList(const QString &className, QObject *object)
{
    if (className != QLatin1String(TaskListView::staticMetaObject.className()))
        return nullptr;
    auto *list = qobject_cast<TaskListView *>(object);
    return list ? new TaskListAccessible(list) : nullptr;
}

}

TaskListView::TaskListView(QWidget *parent)
    : QListView(parent)
{
    // Installed once. Qt asks for a description of the most derived class first, so this factory answers for the
    // task list before Qt's own one for lists does.
    static const bool installed = [] {
        QAccessible::installFactory(describeTaskList);
        return true;
    }();
    Q_UNUSED(installed);
}

TaskListView::~TaskListView()
{
    forgetAccessibleRows();
}

QAccessibleInterface *TaskListView::accessibleRow(int row) const
{
    if (!model() || row < 0 || row >= model()->rowCount(rootIndex()))
        return nullptr;
    auto id = m_accessibleRows.constFind(row);
    if (id == m_accessibleRows.cend())
        id = m_accessibleRows.insert(
            row, QAccessible::registerAccessibleInterface(new RowAccessible(const_cast<TaskListView *>(this), row)));
    return QAccessible::accessibleInterface(*id);
}

void TaskListView::reset()
{
    // A task list shows every change of the list as a reset. A row's description describes whatever task its
    // row holds, so it is made afresh for another list: an assistive tool then sees new rows, not old rows
    // that changed their task.
    forgetAccessibleRows();
    QListView::reset();
}

void TaskListView::forgetAccessibleRows()
{
    for (const QAccessible::Id id : std::as_const(m_accessibleRows))
        QAccessible::deleteAccessibleInterface(id);
    m_accessibleRows.clear();
}
