#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text helpers whose rules match the ones the stored data and the outside tools were written with.
namespace Text {

// Removes leading and trailing white space and line breaks, by the Unicode White_Space property
// (spaces, tabs, line and paragraph separators, U+0085, no-break spaces and the ideographic space).
QString trimmed(const QString &text);

// True for one UTF-16 unit of the Unicode White_Space set.
bool isWhiteSpace(QChar character);

// Number of user-perceived characters (extended grapheme clusters): an emoji sequence counts as one.
qsizetype graphemeCount(const QString &text);

// Where the first `count` user-perceived characters of `text` end, as a UTF-16 index (the text's size when
// it has no more). Reads only as far into the text as it must.
qsizetype graphemeOffset(const QString &text, qsizetype count);

// The bytes as UTF-8 text; none when they are not valid UTF-8, a character cut off at the end included.
std::optional<QString> utf8(const QByteArray &bytes);

// Lower-case hexadecimal MD5 of the text's UTF-8 bytes. Names files; no security role.
QString md5(const QString &text);

// The JSON text re-serialised pretty-printed with sorted keys, or an "Error parsing JSON: ..." text.
QString prettyPrintedJSON(const QString &text);

// The one rule for "this text forms a URL": not empty and accepted by QUrl's tolerant parser
// (which, like the stored data expects, percent-encodes a blank instead of refusing it).
bool isValidUrl(const QString &text);

}
