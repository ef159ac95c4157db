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

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Writes the command while reading it as bash will: the text and the values already written decide the
// place of the next value, so that place is known before the value is written.
class Writer
{
public:
    Writer(const QString &text, const QList<Span> &spans, const ValueWriter &write)
        : m_text(text)
        , m_spans(spans)
        , m_write(write)
    {
    }

    QString run()
    {
        qsizetype copied = 0;
        qsizetype i = 0;
        for (;;) {
            const qsizetype copyEnd = spanWaits() ? m_spans[m_nextSpan].start : m_text.size();
            m_out.append(QStringView(m_text).mid(copied, copyEnd - copied));
            if (!spanWaits())
                return m_out;
            // A "$" right before the value waits for it: what follows the "$" decides what it starts.
            while (i < m_out.size() && !m_dollarBefore)
                i = step(i);
            const Span &span = m_spans[m_nextSpan];
            copied = span.start + span.length;
            const Context place = m_escapeNext || m_dollarBefore ? Context::unclassified : context(copied);
            m_dollarBefore = false;
            m_out.append(m_write(m_nextSpan, place));
            ++m_nextSpan;
        }
    }

private:
    bool spanWaits() const { return m_nextSpan < m_spans.size(); }

    // The place of a value whose placeholder ends at `end` in the text, written at the end of the output.
    Context context(qsizetype end) const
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
            break;
        }
        const bool blankBefore = m_wordStart && (m_out.isEmpty() || isBlank(m_out.back()));
        const bool blankAfter = end == m_text.size() || isBlank(m_text.at(end));
        return blankBefore && blankAfter ? Context::wholeWord : Context::bare;
    }

    QChar at(qsizetype i) const { return i < m_out.size() ? m_out.at(i) : QChar(); }

    void push(Frame frame, int depth = 0) { m_stack.push_back({frame, depth}); }
    void pop()
    {
        if (m_stack.size() > 1)
            m_stack.pop_back();
    }

    // Handles the character at `i` and returns where reading goes on.
    qsizetype step(qsizetype i)
    {
        const QChar c = m_out.at(i);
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
            // A value right after a "<" stands inside a word, where it is never written empty nor begins
            // with "<".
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
            if (wordStart && level.frame == Frame::commandSubstitution && mayBeWord(i, u"case"))
                m_lost = true;
            return i + 1;
        }
    }

    // Whether the word at `i` is `word`, or, where the output ends before a value, may become it.
    bool mayBeWord(qsizetype i, QStringView word) const
    {
        const QStringView found = QStringView(m_out).mid(i, word.size());
        const qsizetype after = i + found.size();
        if (after == m_out.size() && spanWaits())
            return word.startsWith(found);
        return found == word && (after == m_out.size() || endsWord(m_out.at(after)));
    }

    // A "$" at `i`, in a double-quoted or bare frame.
    qsizetype dollar(qsizetype i)
    {
        if (i + 1 == m_out.size() && spanWaits()) {
            m_dollarBefore = true;
            return i;
        }
        const bool bare = isBareLike(m_stack.back().frame);
        switch (at(i + 1).unicode()) {
        case u'(':
            // A value right after "$(" stands inside a word and never begins with "(": it cannot make "$((".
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
    const ValueWriter &m_write;
    // The command as written up to the next value.
    QString m_out;
    qsizetype m_nextSpan = 0;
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

QString written(const QString &text, const QList<Span> &spans, const ValueWriter &write)
{
    return Writer(text, spans, write).run();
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
    case Context::wholeWord:
        // Left out, the empty value takes no word, and the blanks on either side keep the words apart.
        if (value.isEmpty())
            return value;
        [[fallthrough]];
    case Context::bare:
        // Written as nothing, it would join the text on either side into a word of another kind: a "#"
        // after it could start a comment, a "~" a home folder.
        if (value.isEmpty())
            return QStringLiteral("''");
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
