#include "ClipsteadCore/Engine/ShellQuoting.h"

#include <QStringView>

#include <vector>

namespace ShellQuoting {

namespace {

enum class Frame {
    topLevel,
    commandSubstitution, // $( ... ), counting parentheses
    doubleQuote,
    singleQuote,
    backquote,
    parameter, // ${ ... }, counting braces
    arithmetic, // $(( ... )), counting parentheses
    ansiCQuote, // $' ... '
    comment,
    hereDocument, // followed to the end of the text
};

struct Level {
    Frame frame;
    int depth = 0;
};

bool isBareLike(Frame frame)
{
    switch (frame) {
    case Frame::topLevel:
    case Frame::commandSubstitution:
    case Frame::backquote:
    case Frame::parameter:
    case Frame::arithmetic:
        return true;
    default:
        return false;
    }
}

// Frames in which a word can be a command: comments, here-documents and "case" live there.
bool isCommandList(Frame frame)
{
    return frame == Frame::topLevel || frame == Frame::commandSubstitution;
}

bool isUnfollowed(Frame frame)
{
    switch (frame) {
    case Frame::backquote:
    case Frame::parameter:
    case Frame::arithmetic:
    case Frame::ansiCQuote:
    case Frame::comment:
    case Frame::hereDocument:
        return true;
    default:
        return false;
    }
}

bool endsWord(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case u';':
    case u'&':
    case u'|':
    case u'(':
    case u')':
    case u'<':
    case u'>':
        return true;
    default:
        return false;
    }
}

class Scanner
{
public:
    Scanner(const QString &text, const QList<Span> &spans)
        : m_text(text)
        , m_spans(spans)
    {
    }

    QList<Context> run()
    {
        QList<Context> result;
        result.reserve(m_spans.size());
        qsizetype next = 0;
        qsizetype i = 0;
        while (i < m_text.size()) {
            if (next < m_spans.size() && i == m_spans[next].start) {
                result.append(m_escapeNext || m_dollarBefore ? Context::unclassified : context());
                i += m_spans[next].length;
                ++next;
                m_escapeNext = m_dollarBefore = m_wordStart = false;
                continue;
            }
            i = step(i);
        }
        // Spans past the end of the text cannot be placed; they are treated as the most restricted place.
        while (result.size() < m_spans.size())
            result.append(Context::unclassified);
        return result;
    }

private:
    Context context() const
    {
        if (m_lost)
            return Context::unclassified;
        for (const Level &level : m_stack) {
            if (isUnfollowed(level.frame))
                return Context::unclassified;
        }
        switch (m_stack.back().frame) {
        case Frame::doubleQuote:
            return Context::doubleQuoted;
        case Frame::singleQuote:
            return Context::singleQuoted;
        default:
            return Context::bare;
        }
    }

    bool spanStartsAt(qsizetype i) const
    {
        for (const Span &span : m_spans) {
            if (span.start == i)
                return true;
        }
        return false;
    }

    QChar at(qsizetype i) const { return i < m_text.size() ? m_text.at(i) : QChar(); }

    void push(Frame frame, int depth = 0) { m_stack.push_back({frame, depth}); }
    void pop()
    {
        if (m_stack.size() > 1)
            m_stack.pop_back();
    }

    // Handles the character at `i` and returns where scanning goes on.
    qsizetype step(qsizetype i)
    {
        const QChar c = m_text.at(i);
        Level &level = m_stack.back();
        if (m_escapeNext) {
            m_escapeNext = false;
            m_wordStart = false;
            return i + 1;
        }
        switch (level.frame) {
        case Frame::singleQuote:
            if (c == u'\'')
                pop();
            return i + 1;
        case Frame::ansiCQuote:
            if (c == u'\\')
                m_escapeNext = true;
            else if (c == u'\'')
                pop();
            return i + 1;
        case Frame::comment:
            if (c != u'\n')
                return i + 1;
            // The line break ends the comment and still counts for the command list around it.
            pop();
            return i;
        case Frame::hereDocument:
            return i + 1;
        case Frame::doubleQuote:
            m_wordStart = false;
            switch (c.unicode()) {
            case u'\\':
                m_escapeNext = true;
                return i + 1;
            case u'"':
                pop();
                return i + 1;
            case u'$':
                return dollar(i);
            case u'`':
                push(Frame::backquote);
                return i + 1;
            default:
                return i + 1;
            }
        default:
            break;
        }
        return bareStep(i, c, level);
    }

    qsizetype bareStep(qsizetype i, QChar c, Level &level)
    {
        const bool wordStart = m_wordStart;
        m_wordStart = endsWord(c);
        switch (c.unicode()) {
        case u'\\':
            m_escapeNext = true;
            return i + 1;
        case u'\'':
            push(Frame::singleQuote);
            return i + 1;
        case u'"':
            push(Frame::doubleQuote);
            return i + 1;
        case u'`':
            if (level.frame == Frame::backquote)
                pop();
            else
                push(Frame::backquote);
            return i + 1;
        case u'$':
            return dollar(i);
        case u'(':
            if (level.frame == Frame::commandSubstitution || level.frame == Frame::arithmetic)
                ++level.depth;
            return i + 1;
        case u')':
            if ((level.frame == Frame::commandSubstitution || level.frame == Frame::arithmetic) && --level.depth == 0)
                pop();
            return i + 1;
        case u'{':
            if (level.frame == Frame::parameter)
                ++level.depth;
            return i + 1;
        case u'}':
            if (level.frame == Frame::parameter && --level.depth == 0)
                pop();
            return i + 1;
        case u'#':
            if (wordStart && isCommandList(level.frame))
                push(Frame::comment);
            return i + 1;
        case u'<':
            if (isCommandList(level.frame) && at(i + 1) == u'<') {
                if (at(i + 2) == u'<')
                    return i + 3; // a here-string is an ordinary word
                m_hereDocumentPending = true;
                return i + 2;
            }
            return i + 1;
        case u'\n':
            if (m_hereDocumentPending && isCommandList(level.frame))
                push(Frame::hereDocument);
            return i + 1;
        default:
            // Inside $( ... ) a "case" pattern closes with an unmatched ")", which a count of parentheses
            // cannot follow.
            if (wordStart && level.frame == Frame::commandSubstitution && isWord(i, u"case"))
                m_lost = true;
            return i + 1;
        }
    }

    bool isWord(qsizetype i, QStringView word) const
    {
        if (QStringView(m_text).mid(i, word.size()) != word)
            return false;
        const qsizetype after = i + word.size();
        return after >= m_text.size() || endsWord(m_text.at(after));
    }

    // A "$" at `i`, in a double-quoted or bare frame.
    qsizetype dollar(qsizetype i)
    {
        if (spanStartsAt(i + 1)) {
            m_dollarBefore = true;
            return i + 1;
        }
        const bool bare = isBareLike(m_stack.back().frame);
        switch (at(i + 1).unicode()) {
        case u'(':
            if (at(i + 2) == u'(') {
                push(Frame::arithmetic, 2);
                return i + 3;
            }
            push(Frame::commandSubstitution, 1);
            m_wordStart = true;
            return i + 2;
        case u'{':
            push(Frame::parameter, 1);
            return i + 2;
        case u'\'':
            if (!bare)
                return i + 1;
            push(Frame::ansiCQuote);
            return i + 2;
        case u'"':
            if (!bare)
                return i + 1;
            push(Frame::doubleQuote);
            return i + 2;
        default:
            return i + 1;
        }
    }

    const QString &m_text;
    const QList<Span> &m_spans;
    std::vector<Level> m_stack{{Frame::topLevel, 0}};
    bool m_escapeNext = false;
    bool m_dollarBefore = false;
    bool m_wordStart = true;
    bool m_hereDocumentPending = false;
    bool m_lost = false;
};

bool isPlain(QChar c)
{
    if (c.unicode() >= 0x80)
        return true;
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c.unicode()) {
    case u'_':
    case u'@':
    case u'%':
    case u'+':
    case u'=':
    case u':':
    case u',':
    case u'.':
    case u'/':
    case u'-':
        return true;
    default:
        return false;
    }
}

}

QList<Context> contexts(const QString &text, const QList<Span> &spans)
{
    return Scanner(text, spans).run();
}

bool needsNoQuoting(const QString &value, bool blanksSplitWords)
{
    for (const QChar c : value) {
        if (!isPlain(c) && !(blanksSplitWords && c == u' '))
            return false;
    }
    return true;
}

QString escapedForDoubleQuotes(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\' || c == u'$' || c == u'`' || c == u'"')
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

QString escapedForSingleQuotes(const QString &value)
{
    QString escaped = value;
    return escaped.replace(u'\'', QStringLiteral("'\\''"));
}

std::optional<QString> quoted(const QString &value, Context context, bool isOptionFragment)
{
    switch (context) {
    case Context::doubleQuoted:
        return escapedForDoubleQuotes(value);
    case Context::singleQuoted:
        return escapedForSingleQuotes(value);
    case Context::bare:
        if (needsNoQuoting(value, isOptionFragment))
            return value;
        return u'\'' + escapedForSingleQuotes(value) + u'\'';
    case Context::unclassified:
        if (needsNoQuoting(value))
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

}
