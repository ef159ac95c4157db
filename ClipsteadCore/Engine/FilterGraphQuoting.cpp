#include "ClipsteadCore/Engine/FilterGraphQuoting.h"

#include "ClipsteadCore/Foundation/Numbers.h"

#include <QRegularExpression>

namespace FilterGraphQuoting {

namespace {

// ffmpeg trims these from both ends of an option value unless they are escaped.
bool isTrimmedBlank(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r';
}

// The option level: a backslash before \ ' and the ":" that ends an option, and before the blanks at the
// ends, which ffmpeg would trim.
QString escapedForOption(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    qsizetype contentStart = 0;
    qsizetype contentEnd = text.size();
    while (contentStart < contentEnd && isTrimmedBlank(text.at(contentStart)))
        ++contentStart;
    while (contentEnd > contentStart && isTrimmedBlank(text.at(contentEnd - 1)))
        --contentEnd;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' || c == u'\'' || c == u':' || i < contentStart || i >= contentEnd)
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

}

QString escapedForQuotes(const QString &text)
{
    // Between the graph's quotes only a quote is special: it closes them, stands escaped, and opens them again.
    return escapedForOption(text).replace(u'\'', QStringLiteral("'\\''"));
}

QString quoted(const QString &text)
{
    return u'\'' + escapedForQuotes(text) + u'\'';
}

std::optional<double> decimalNumber(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral(R"(\A[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)\z)"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    return Numbers::parseDouble(text);
}

bool isColour(const QString &text)
{
    static const QRegularExpression colour(QStringLiteral(R"(\A([A-Za-z]+|(#|0x)[0-9A-Fa-f]{6})\z)"));
    return colour.match(text).hasMatch();
}

}
