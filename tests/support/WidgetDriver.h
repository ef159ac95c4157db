#pragma once

#include <QApplication>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

class QAbstractButton;
class QAbstractItemView;
class QLineEdit;
class QMenu;

// Drives widgets the way a user does, for offscreen view tests: clicks, typing, context menus and the dialogs
// that views open with open(), which arrive later as top-level windows.
namespace WidgetDriver {

// The visible button below `root` whose text is `text` (mnemonics ignored); null when there is none.
QAbstractButton *button(QWidget *root, const QString &text);
// Clicks it with the left mouse button.
void click(QAbstractButton *button);

// A left click in the middle of the row.
void clickRow(QAbstractItemView *view, const QModelIndex &index);
// Asks for the row's context menu as a right click does; the menu then shows as the active popup.
void requestContextMenu(QAbstractItemView *view, const QModelIndex &index);
// The popup menu on screen, waiting for it a few seconds; null when none came.
QMenu *activeMenu();
// Triggers the item of that text in the menu; false when it has none.
bool chooseMenuItem(QMenu *menu, const QString &text);

// Replaces the field's text by typing `text` into it.
void typeText(QLineEdit *field, const QString &text);

// The display text of every row of the view's model, in order.
QStringList rowTexts(const QAbstractItemView *view);

// Clicks a check box or radio button on its indicator: its label may end well before the middle of the row
// the button spans.
void toggle(QAbstractButton *button);

// Does what a screen reader's action `action` (QAccessibleActionInterface::toggleAction(), pressAction()…) does
// on `control`, through the interface the accessibility bus reads it by; false when it offers no such action.
// A check box or radio button is toggled that way without being clicked.
bool doAccessibleAction(QWidget *control, const QString &action);
// Does what a screen reader's set-text does on `field` (a field or a text area): replaces its whole text through
// the interface the accessibility bus edits it by, which types nothing; false when it offers no such interface.
bool setAccessibleText(QWidget *field, const QString &text);
// Does what a screen reader does to `control` (a slider, a spin box) when it sets its value through the
// accessibility bus, which neither drags nor presses a key; false when it offers no value to set.
bool setAccessibleValue(QWidget *control, double value);

// The texts of the labels below `root` that show, or will once `root`'s window is shown.
QStringList visibleTexts(const QWidget *root);

// A visible top-level widget of type T (a dialog, a message box, a window), waiting for it a few seconds;
// null when none came.
template<class T>
T *topLevel()
{
    T *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&found] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *candidate = qobject_cast<T *>(widget); candidate && candidate->isVisible()) {
                    found = candidate;
                    return true;
                }
            }
            return false;
        },
        5000);
    return shown ? found : nullptr;
}

}
