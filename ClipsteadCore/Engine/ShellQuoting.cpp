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
    arithmetic, // $(( ... )) and (( ... )), counting parentheses
    bracketArithmetic, // $[ ... ], counting brackets
    ansiCQuote, // $' ... '
    comment,
    hereDocument, // followed to the end of the text
};

// How far a ${ ... } has been read. Only its word (after "-", "=", "?" or "+", with or without ":") is text;
// the name, a subscript, an offset and the patterns are read as names, arithmetic or operators.
enum class ParameterPart { name, colon, word, other };

// How far the current word has been read as an assignment ("name=value"), whose value bash expands a "~" in.
enum class AssignmentPart { start, name, value, none };

struct Level {
    Frame frame;
    int depth = 0;

    // The word being read in a frame of words.
    int braces = 0; // open braces of a brace expansion
    bool tildePrefix = false; // a "~" bash expands to a home folder, and the plain text after it
    bool onlyDigits = true; // nothing but digits so far, as a file descriptor's number is
    AssignmentPart assignment = AssignmentPart::start;

    // A parameter expansion: the part being read, and whether its name has begun.
    ParameterPart part = ParameterPart::name;
    bool named = false;

    void startWord()
    {
        braces = 0;
        tildePrefix = false;
        onlyDigits = true;
        assignment = AssignmentPart::start;
    }
};

bool isBareLike(Frame frame)
{
    switch (frame) {
    case Frame::topLevel:
    case Frame::commandSubstitution:
    case Frame::backquote:
    case Frame::parameter:
    case Frame::arithmetic:
    case Frame::bracketArithmetic:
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

// Frames of words that bash expands braces, tildes and redirections in.
bool isWordList(Frame frame)
{
    return isCommandList(frame) || frame == Frame::backquote;
}

bool isArithmetic(Frame frame)
{
    return frame == Frame::arithmetic || frame == Frame::bracketArithmetic;
}

bool isUnfollowed(Frame frame)
{
    switch (frame) {
    case Frame::backquote:
    case Frame::parameter:
    case Frame::arithmetic:
    case Frame::bracketArithmetic:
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

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || isDigit(c) || c == u'_';
}

bool isPlain(QChar c)
{
    if (c.unicode() >= 0x80)
        return true;
    if (isNameCharacter(c))
        return true;
    switch (c.unicode()) {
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
            const Context place = m_dollarBefore ? Context::syntax : context(copied);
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
        bool unfollowed = m_escapeNext;
        for (const Level &level : m_stack) {
            if (isArithmetic(level.frame) || (level.frame == Frame::parameter && level.part != ParameterPart::word))
                return Context::syntax;
            unfollowed = unfollowed || isUnfollowed(level.frame);
        }
        const Level &level = m_stack.back();
        const bool literal = level.braces > 0 || level.tildePrefix
            || (level.onlyDigits && isWordList(level.frame) && redirectionFollows(end));
        if (unfollowed)
            return literal ? Context::syntax : Context::unclassified;
        switch (level.frame) {
        case Frame::doubleQuote:
            return Context::doubleQuoted;
        case Frame::singleQuote:
            return Context::singleQuoted;
        default:
            break;
        }
        const bool blankBefore = m_wordStart && (m_out.isEmpty() || isBlank(m_out.back()));
        // An operator ends the word too; a "(" there would be a syntax error whatever the value.
        const bool wordEndsAfter =
            end == m_text.size() || (endsWord(m_text.at(end)) && m_text.at(end) != u'(');
        if (blankBefore && wordEndsAfter)
            return literal ? Context::literalWord : Context::wholeWord;
        return literal ? Context::literal : Context::bare;
    }

    // Whether the text from `end` on is digits and then a redirection, which digits before it would name
    // the file descriptor of.
    bool redirectionFollows(qsizetype end) const
    {
        qsizetype i = end;
        while (i < m_text.size() && isDigit(m_text.at(i)))
            ++i;
        return i < m_text.size() && (m_text.at(i) == u'<' || m_text.at(i) == u'>');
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
            // The body expands as text between double quotes does. One whose delimiter is quoted expands
            // nothing, but is read the same way: that only refuses more.
            if (c == u'\\')
                m_escapeNext = true;
            else if (c == u'$')
                return dollar(i);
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
        if (m_wordStart)
            level.startWord();
        else
            readWord(i, c, level, wordStart);
        if (level.frame == Frame::parameter && level.depth == 1)
            readParameter(c, level);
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
            // A value right after the first "(" stands inside a word and never begins with "(".
            if (wordStart && isCommandList(level.frame) && at(i + 1) == u'(') {
                push(Frame::arithmetic, 2);
                return i + 2;
            }
            if (level.frame == Frame::commandSubstitution || level.frame == Frame::arithmetic)
                ++level.depth;
            return i + 1;
        case u')':
            if ((level.frame == Frame::commandSubstitution || level.frame == Frame::arithmetic) && --level.depth == 0)
                pop();
            return i + 1;
        case u'[':
            if (level.frame == Frame::bracketArithmetic)
                ++level.depth;
            return i + 1;
        case u']':
            if (level.frame == Frame::bracketArithmetic && --level.depth == 0)
                pop();
            return i + 1;
        case u'{':
            if (level.frame == Frame::parameter)
                ++level.depth;
            else if (isWordList(level.frame))
                ++level.braces;
            return i + 1;
        case u'}':
            if (level.frame == Frame::parameter) {
                if (--level.depth == 0)
                    pop();
            } else if (level.braces > 0) {
                --level.braces;
            }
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

    // Follows what the unquoted character `c` at `i` makes of the word it belongs to.
    void readWord(qsizetype i, QChar c, Level &level, bool wordStart) const
    {
        level.onlyDigits = level.onlyDigits && isDigit(c);
        const AssignmentPart before = level.assignment;
        switch (before) {
        case AssignmentPart::start:
            level.assignment = isNameCharacter(c) && !isDigit(c) ? AssignmentPart::name : AssignmentPart::none;
            break;
        case AssignmentPart::name:
            level.assignment = c == u'=' ? AssignmentPart::value : isNameCharacter(c) ? AssignmentPart::name
                                                                                    : AssignmentPart::none;
            break;
        case AssignmentPart::value:
        case AssignmentPart::none:
            break;
        }
        if (c == u'~') {
            // Bash expands a "~" at the start of a word, and after the "=" or a ":" of an assignment (an
            // argument that looks like one included).
            const QChar previous = i > 0 ? m_out.at(i - 1) : QChar();
            const bool inAssignment = before == AssignmentPart::value && (previous == u':' || previous == u'=');
            level.tildePrefix = wordStart || inAssignment;
            return;
        }
        // A user's name runs up to the first "/"; a quote or an expansion in it leaves the "~" as it is.
        if (!isPlain(c) || c == u'/' || c == u':')
            level.tildePrefix = false;
    }

    // Follows the parts of a ${ ... } up to its word, if it has one.
    void readParameter(QChar c, Level &level)
    {
        const auto toWord = [&] {
            level.part = ParameterPart::word;
            m_wordStart = true;
            level.startWord();
        };
        switch (level.part) {
        case ParameterPart::name:
            if (isNameCharacter(c))
                level.named = true;
            else if (!level.named && (c == u'#' || c == u'!'))
                break; // the length or an indirection: the name follows
            else if (!level.named && QStringView(u"@*?$-").contains(c))
                level.named = true; // a special parameter
            else if (level.named && c == u':')
                level.part = ParameterPart::colon;
            else if (level.named && QStringView(u"-=?+").contains(c))
                toWord();
            else
                level.part = ParameterPart::other;
            break;
        case ParameterPart::colon:
            if (QStringView(u"-=?+").contains(c))
                toWord();
            else
                level.part = ParameterPart::other; // an offset: arithmetic
            break;
        case ParameterPart::word:
        case ParameterPart::other:
            break;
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

    // A "$" at `i`, in a double-quoted, bare or here-document frame.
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
        case u'[':
            push(Frame::bracketArithmetic, 1);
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
        // Left out, the empty value takes no word, and what stands on either side keeps the words apart.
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
    case Context::literalWord:
        if (value.isEmpty())
            return value;
        [[fallthrough]];
    case Context::literal:
        // Quoted, even plain text is no user's name, no list of a brace expansion and no file descriptor.
        return u'\'' + escapedForSingleQuotes(value) + u'\'';
    case Context::unclassified:
        if (needsNoQuoting(value))
            return value;
        return std::nullopt;
    case Context::syntax:
        return std::nullopt;
    }
    return std::nullopt;
}

}
