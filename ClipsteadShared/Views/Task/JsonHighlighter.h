#pragma once

#include <QColor>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// Colours JSON text as it is typed, line by line: keys, texts, numbers, the literals true, false and null,
// and whatever no JSON value can start with. A JSON text never runs over a line break, so each line is
// coloured on its own.
class JsonHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    // The colour theme: dark and warm, after the one called "pojoaque".
    struct Theme
    {
        QColor background;
        QColor text;
        QColor key;
        QColor string;
        QColor number;
        QColor literal;
        QColor error;
    };
    static const Theme pojoaque;

    explicit JsonHighlighter(QTextDocument *document);

    // The format of each kind of token, as applied.
    QTextCharFormat keyFormat() const { return m_key; }
    QTextCharFormat stringFormat() const { return m_string; }
    QTextCharFormat numberFormat() const { return m_number; }
    QTextCharFormat literalFormat() const { return m_literal; }
    QTextCharFormat errorFormat() const { return m_error; }

protected:
    void highlightBlock(const QString &text) override;

private:
    QTextCharFormat m_key;
    QTextCharFormat m_string;
    QTextCharFormat m_number;
    QTextCharFormat m_literal;
    QTextCharFormat m_error;
};
