#pragma once

#include <QString>

class QLabel;
class QWidget;

// The line a result view of a task's form shows while it has nothing to show: plain text in the caption
// style, italic, in the secondary colour, with 8 points of room above and below.
QLabel *makeResultHint(const QString &text, QWidget *parent);
