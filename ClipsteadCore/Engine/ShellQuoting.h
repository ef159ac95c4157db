#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Writing outside values into a bash command line so that bash reads each one back as the very text it
// was, whatever characters it holds, while the command's own text keeps its meaning.
namespace ShellQuoting {

// How bash reads the place where a value is written.
enum class Context {
    wholeWord, // an unquoted word by itself: a blank or the start before it, a blank, the end or an operator after it
    bare, // part of an unquoted word
    // Part of an unquoted word where bash gives even letters and digits a meaning of their own: after a "~"
    // that starts a word or an assignment's value (a user's home folder), inside a brace expansion ("a,b"
    // makes two words) and as the digits right before a "<" or ">" (a file descriptor). Every value is
    // written quoted there.
    literal,
    // The same for a value standing alone as a word right before a "<" or ">": left out when empty.
    literalWord,
    doubleQuoted,
    singleQuoted,
    // A place whose quoting this scanner does not follow: inside backquotes, the word of a ${...}, $'...', a
    // comment or a here-document, right after an escaping backslash, or anywhere after a "case" inside
    // $(...). Only a value that needs no quoting at all can be written there.
    unclassified,
    // A place where bash reads any text as a name or an expression: right after a "$", inside arithmetic
    // ($((...)), ((...)), $[...]) and in a ${...} anywhere but its word. No value can be written there.
    syntax,
};

// A stretch of the command text that a value will replace.
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The written form of the value of span `index` for the place where it stands. May throw to refuse it.
using ValueWriter = std::function<QString(qsizetype index, Context context)>;

// `text` with each span (sorted, not overlapping, inside the text) replaced by what `write` gives for it.
// Each place is classified as bash reads the command written so far, the values before it included, so a
// value written as nothing, or one that splits into words, leaves what follows it read as it really is.
// Takes time linear in the length of the result.
QString written(const QString &text, const QList<Span> &spans, const ValueWriter &write);

// `value` written for `context`. In a bare place a value that needs no quoting stays as it is, and anything
// else becomes one single-quoted word; an empty value is written '' so that it is still a word and the text
// around it keeps its meaning, unless it stands as a whole word, which it leaves out. An option fragment
// ("-to", "-c copy") may keep its blanks unquoted there, so that it splits into its words. Absent when no
// written form is safe: a place of syntax, and an unclassified place for a value that needs quoting.
std::optional<QString> quoted(const QString &value, Context context, bool isOptionFragment = false);

// A backslash before every \, $, ` and ", for a place between double quotes.
QString escapedForDoubleQuotes(const QString &value);

// Every ' written as '\'', for a place between single quotes.
QString escapedForSingleQuotes(const QString &value);

// True when bash reads `value` unquoted as one word of exactly that text (letters, digits, non-ASCII
// characters and _ @ % + = : , . / -), or, with `blanksSplitWords`, as blank-separated words of such text.
bool needsNoQuoting(const QString &value, bool blanksSplitWords = false);

}
