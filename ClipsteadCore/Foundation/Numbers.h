#pragma once

#include <QString>

#include <optional>

// Numbers read from and written to text by fixed rules, never by the user's locale.
namespace Numbers {

// The whole text as one number by the POSIX strtod rules in the C locale: optional sign, digits with
// fraction and exponent, the hexadecimal form, "inf", "infinity" and "nan". A leading blank or NUL, an
// empty text, or anything left over fails.
std::optional<double> parseDouble(const QString &text);

// An optional single "+" or "-" and one or more ASCII digits, nothing else, within 64 bits.
std::optional<qint64> parseWholeNumber(const QString &text);

// A finite value within the signed 64-bit range, truncated toward zero; absent otherwise.
std::optional<qint64> truncatedWholeNumber(double value);

// The shortest text that reads back as the same double; integral values have no fraction ("1080").
// Non-finite values are written "nan", "inf" and "-inf".
QString format(double value);

// The shortest text that reads back as the same double, always with a fractional part ("90.0", "45.5",
// "-45.0"); values below 0.0001 or beyond 2^53 in size in exponent form ("1e-05", "1e+16").
// Non-finite values are written as `format` writes them.
QString formatWithFraction(double value);

}
