#include "ClipsteadCore/Foundation/Numbers.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace Numbers {

namespace {

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}

std::optional<double> parseDouble(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    const char first = bytes.front();
    if (first == '\0' || first == ' ' || (first >= '\t' && first <= '\r'))
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // An embedded NUL stops strtod early, so the whole byte length must have been used.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<qint64> parseWholeNumber(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    // Accumulate as a negative number so that the 64-bit minimum is reachable.
    qint64 value = 0;
    for (const char *c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        const int digit = *c - '0';
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

std::optional<qint64> truncatedWholeNumber(double value)
{
    // 2^63 is exactly representable; every double below it and at or above -2^63 fits.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    return static_cast<qint64>(value);
}

QString format(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (const auto whole = truncatedWholeNumber(value); whole && static_cast<double>(*whole) == value)
        return QString::number(*whole);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString formatWithFraction(double value)
{
    if (!std::isfinite(value))
        return format(value);
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // The shortest digits come from the exponent form "d.ddde+XX"; the decimal form is laid out from them.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const QString scientific = QString::fromLatin1(buffer, result.ptr - buffer);
    constexpr double largestPlainWhole = 9007199254740992.0; // 2^53
    const qsizetype exponentMark = scientific.indexOf(u'e');
    const int exponent = scientific.mid(exponentMark + 1).toInt();
    if (exponent < -4 || std::fabs(value) > largestPlainWhole)
        return scientific;
    const bool negative = value < 0;
    QString digits = scientific.left(exponentMark);
    digits.remove(u'-');
    digits.remove(u'.');
    // The point goes after this many digits.
    const qsizetype integerDigits = exponent + 1;
    QString text;
    if (integerDigits <= 0)
        text = QStringLiteral("0.") + QString(-integerDigits, u'0') + digits;
    else if (integerDigits < digits.size())
        text = digits.left(integerDigits) + u'.' + digits.mid(integerDigits);
    else
        text = digits + QString(integerDigits - digits.size(), u'0') + QStringLiteral(".0");
    return negative ? u'-' + text : text;
}

}
