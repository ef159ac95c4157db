#include "ClipsteadShared/Views/Task/JsonHighlighter.h"

#include <QRegularExpression>

namespace {

QTextCharFormat colored(const QColor &color)
{
    QTextCharFormat format;
    format.setForeground(color);
    return format;
}

// The end of the string that opens at `start`, after its closing quote; -1 when the line ends first.
qsizetype stringEnd(const QString &text, qsizetype start)
{
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        if (text.at(i) == u'\\')
            ++i;
        else if (text.at(i) == u'"')
            return i + 1;
    }
    return -1;
}

// Whether the next character after white space is a colon: a string there is a key.
bool isFollowedByColon(const QString &text, qsizetype position)
{
    while (position < text.size() && text.at(position).isSpace())
        ++position;
    return position < text.size() && text.at(position) == u':';
}

}

const JsonHighlighter::Theme JsonHighlighter::pojoaque = {
    .background = QColor(0x18, 0x19, 0x14),
    .text = QColor(0xdc, 0xcf, 0x8f),
    .key = QColor(0xff, 0xb0, 0x3b),
    .string = QColor(0x46, 0x89, 0x66),
    .number = QColor(0xb8, 0x98, 0x59),
    .literal = QColor(0xb6, 0x49, 0x26),
    .error = QColor(0xff, 0x45, 0x3a),
};

JsonHighlighter::JsonHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , m_key(colored(pojoaque.key))
    , m_string(colored(pojoaque.string))
    , m_number(colored(pojoaque.number))
    , m_literal(colored(pojoaque.literal))
    , m_error(colored(pojoaque.error))
{
    m_error.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    m_error.setUnderlineColor(pojoaque.error);
}

void JsonHighlighter::highlightBlock(const QString &text)
{
    static const QRegularExpression number(QStringLiteral(R"(-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?)"));
    static const QRegularExpression word(QStringLiteral(R"([A-Za-z_]\w*)"));
    static const QString punctuation = QStringLiteral("{}[],:");

    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c.isSpace() || punctuation.contains(c)) {
            ++i;
            continue;
        }
        if (c == u'"') {
            const qsizetype end = stringEnd(text, i);
            if (end < 0) {
                setFormat(int(i), int(text.size() - i), m_error);
                return;
            }
            setFormat(int(i), int(end - i), isFollowedByColon(text, end) ? m_key : m_string);
            i = end;
            continue;
        }
        const QRegularExpressionMatch numberMatch =
            number.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (numberMatch.hasMatch()) {
            setFormat(int(i), int(numberMatch.capturedLength()), m_number);
            i += numberMatch.capturedLength();
            continue;
        }
        const QRegularExpressionMatch wordMatch =
            word.match(text, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        const qsizetype length = wordMatch.hasMatch() ? wordMatch.capturedLength() : 1;
        const QString token = text.mid(i, length);
        const bool isLiteral = token == u"true" || token == u"false" || token == u"null";
        setFormat(int(i), int(length), isLiteral ? m_literal : m_error);
        i += length;
    }
}
