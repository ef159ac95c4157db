#pragma once

#include <QPlainTextEdit>

class JsonHighlighter;

// A plain-text editor for JSON: a fixed-width font on the dark theme of its highlighter, and a new line that
// keeps the indentation of the one before it, one step deeper after an opening bracket.
class JsonCodeEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit JsonCodeEditor(QWidget *parent = nullptr);

    JsonHighlighter *highlighter() const { return m_highlighter; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    JsonHighlighter *m_highlighter;
};
