#include "ClipsteadShared/Views/Task/JsonCodeEditor.h"

#include "ClipsteadShared/Views/Task/JsonHighlighter.h"
#include "ClipsteadShared/Views/Task/TaskPaneStyle.h"

#include <QKeyEvent>
#include <QTextBlock>

namespace {

// The indentation step of the pretty-printed properties.
const QString indentStep = QStringLiteral("    ");
constexpr int fontSize = 13;

}

JsonCodeEditor::JsonCodeEditor(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_highlighter(new JsonHighlighter(document()))
{
    setFont(TaskPaneStyle::monospacedFont(fontSize));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, JsonHighlighter::pojoaque.background);
    colors.setColor(QPalette::Text, JsonHighlighter::pojoaque.text);
    setPalette(colors);
    setTabChangesFocus(false);
}

void JsonCodeEditor::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->modifiers() != Qt::NoModifier) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    const QString line = cursor.block().text();
    const QString beforeCursor = line.left(cursor.positionInBlock()).trimmed();
    qsizetype indentLength = 0;
    while (indentLength < line.size() && line.at(indentLength).isSpace())
        ++indentLength;
    QString indent = line.left(indentLength);
    if (beforeCursor.endsWith(u'{') || beforeCursor.endsWith(u'['))
        indent += indentStep;
    cursor.insertText(u'\n' + indent);
    setTextCursor(cursor);
}
