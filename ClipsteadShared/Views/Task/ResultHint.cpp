#include "ClipsteadShared/Views/Task/ResultHint.h"

#include "ClipsteadShared/Views/Style/ViewStyle.h"

#include <QLabel>

QLabel *makeResultHint(const QString &text, QWidget *parent)
{
    auto *hint = new QLabel(parent);
    hint->setTextFormat(Qt::PlainText);
    hint->setText(text);
    QFont italic = ViewStyle::font(ViewStyle::TextStyle::caption);
    italic.setItalic(true);
    hint->setFont(italic);
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setContentsMargins(0, 8, 0, 8);
    return hint;
}
