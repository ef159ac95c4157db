#include "support/WidgetDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace WidgetDriver {

namespace {

// The text as shown: a single "&" marks a shortcut and is not drawn, "&&" is drawn as one "&".
QString withoutMnemonic(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && ++i == text.size())
            break;
        shown.append(text.at(i));
    }
    return shown;
}

}

QAbstractButton *button(QWidget *root, const QString &text)
{
    for (QAbstractButton *candidate : root->findChildren<QAbstractButton *>()) {
        if (candidate->isVisible() && withoutMnemonic(candidate->text()) == text)
            return candidate;
    }
    return nullptr;
}

void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

void clickRow(QAbstractItemView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

void requestContextMenu(QAbstractItemView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    const QPoint position = view->visualRect(index).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, view->viewport()->mapToGlobal(position));
    QApplication::sendEvent(view->viewport(), &event);
}

QMenu *activeMenu()
{
    QMenu *menu = nullptr;
    const bool shown = QTest::qWaitFor(
        [&menu] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu != nullptr;
        },
        5000);
    return shown ? menu : nullptr;
}

bool chooseMenuItem(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (withoutMnemonic(action->text()) == text) {
            menu->close();
            action->trigger();
            return true;
        }
    }
    return false;
}

void typeText(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

QStringList rowTexts(const QAbstractItemView *view)
{
    QStringList texts;
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        texts.append(model->index(row, 0, view->rootIndex()).data().toString());
    return texts;
}

void toggle(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

bool doAccessibleAction(QWidget *control, const QString &action)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    QAccessibleActionInterface *actions = accessible ? accessible->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

bool setAccessibleText(QWidget *field, const QString &text)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
    QAccessibleEditableTextInterface *editable = accessible ? accessible->editableTextInterface() : nullptr;
    QAccessibleTextInterface *shown = accessible ? accessible->textInterface() : nullptr;
    if (!editable || !shown)
        return false;
    // What the bus's SetTextContents asks of Qt.
    editable->replaceText(0, shown->characterCount(), text);
    return true;
}

bool setAccessibleValue(QWidget *control, double value)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    QAccessibleValueInterface *values = accessible ? accessible->valueInterface() : nullptr;
    if (!values)
        return false;
    values->setCurrentValue(value);
    return true;
}

QStringList visibleTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

}
