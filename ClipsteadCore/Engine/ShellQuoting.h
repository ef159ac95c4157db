#pragma once

#include <QList>
#include <QString>

#include <optional>

// Writing outside values into a bash command line so that bash reads each one back as the very text it
// was, whatever characters it holds, while the command's own text keeps its meaning.
namespace ShellQuoting {

// How bash reads the place where a value is written.
enum class Context {
    bare, // part of an unquoted word
    doubleQuoted,
    singleQuoted,
    // A place whose quoting this scanner does not follow: inside backquotes, ${...}, $((...)), $'...', a
    // comment or a here-document, right after an escaping backslash or a "$", or anywhere after a "case"
    // inside $(...). Only a value that needs no quoting at all can be written there.
    unclassified,
};

// A stretch of the command text that a value will replace.
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
};

// The context at the start of each span (sorted, not overlapping), as bash reads `text` once every span
// is replaced by a value written for its context: such a value never changes the context after it, so the
// spans are skipped as plain word characters.
QList<Context> contexts(const QString &text, const QList<Span> &spans);

// `value` written for `context`. In a bare place a value that needs no quoting stays as it is, as does an
// empty one; anything else becomes one single-quoted word. An option fragment ("-to", "-c copy") may keep
// its blanks unquoted there, so that it splits into its words. Absent when no written form is safe: an
// unclassified place and a value that needs quoting.
std::optional<QString> quoted(const QString &value, Context context, bool isOptionFragment = false);

// A backslash before every \, $, ` and ", for a place between double quotes.
QString escapedForDoubleQuotes(const QString &value);

// Every ' written as '\'', for a place between single quotes.
QString escapedForSingleQuotes(const QString &value);

// True when bash reads `value` unquoted as one word of exactly that text (letters, digits, non-ASCII
// characters and _ @ % + = : , . / -), or, with `blanksSplitWords`, as blank-separated words of such text.
bool needsNoQuoting(const QString &value, bool blanksSplitWords = false);

}
