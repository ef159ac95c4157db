#include "ClipsteadShared/Views/Task/TimeCode.h"

#include "ClipsteadCore/Foundation/Numbers.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace TimeCode {

namespace {

double numberOrZero(const QString &piece)
{
    return Numbers::parseDouble(piece).value_or(0);
}

}

QString formatTime(qint64 milliseconds)
{
    // Division cuts toward zero and a remainder keeps the dividend's sign, so every field of a negative
    // time carries its own minus sign, as the time codes have always been written.
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", milliseconds / 3'600'000,
                             milliseconds % 3'600'000 / 60'000, milliseconds % 60'000 / 1000, milliseconds % 1000);
}

qint64 parseTime(const QString &text)
{
    const QStringList pieces = text.split(u':');
    if (pieces.size() != 3)
        return 0;
    const QStringList secondsParts = QString(pieces[2]).replace(u',', u'.').split(u'.');
    const double millis = secondsParts.size() > 1 ? numberOrZero(secondsParts[1]) : 0;
    const double seconds =
        numberOrZero(pieces[0]) * 3600 + numberOrZero(pieces[1]) * 60 + numberOrZero(secondsParts[0]) + millis / 1000;
    return Numbers::truncatedWholeNumber(std::round(seconds * 1000)).value_or(0);
}

bool isUnambiguous(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,4}:[0-5][0-9]:[0-5][0-9](\\.[0-9]{3})?")));
    return pattern.match(text).hasMatch();
}

}
