#pragma once

#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QString>
#include <QUrl>

class QAbstractButton;
class QFormLayout;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The pieces the settings panes are made of: texts in the named styles, dividers, labelled rows, copyable
// command lines and the prominent button. Colours are palette roles or fixed tints, so a change of appearance
// reaches every pane without a redraw of its own.
namespace PaneWidgets {

// A plain text in `style`, wrapped at word boundaries; secondary texts take the palette's placeholder colour.
QLabel *text(const QString &text, ViewStyle::TextStyle style, QWidget *parent);
QLabel *secondaryText(const QString &text, ViewStyle::TextStyle style, QWidget *parent);
QLabel *headline(const QString &text, QWidget *parent);
// A plain text the user can select and copy: what a service or the network said, never read as markup.
QLabel *selectableText(QWidget *parent);
// Writes the label's text in a fixed tint, made as dark or light as text needs to read on the label's background,
// in either appearance.
void setTint(QLabel *label, ViewStyle::Tint tint);

QFrame *divider(QWidget *parent);

// Rows of a label on the leading side and a control beside it, the labels in one column.
QFormLayout *labelledRows();

// A note in the caption style, secondary colour, ending in a link to `page` that opens in the browser:
// `before` + the link text + `after`.
QLabel *linkNote(const QString &before, const QString &linkText, const QUrl &page, const QString &after,
                 QWidget *parent);

// A command line set in the monospaced caption font on a light grey, rounded field.
QLabel *commandText(const QString &command, QWidget *parent);
// A command line with a button that copies it.
QWidget *copyableCommand(const QString &command, QWidget *parent);

// Replaces what the clipboard holds by `text`.
void copyToClipboard(const QString &text);

// A button filled with the accent colour, for a pane's main action; it follows changes of appearance.
void makeProminent(QPushButton *button);
// A button whose action destroys something: its text in red, made to read on the button in either appearance.
void makeDestructive(QPushButton *button);

// A button that shows only a symbol, without a frame.
QAbstractButton *symbolButton(const QString &symbol, ViewStyle::Tint tint, const QString &toolTip, QWidget *parent);

}
