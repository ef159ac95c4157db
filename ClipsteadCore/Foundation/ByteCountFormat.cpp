#include "ClipsteadCore/Foundation/ByteCountFormat.h"

#include <array>
#include <cmath>

namespace ByteCountFormat {

namespace {

struct Unit
{
    const char *name;
    int decimals;
};

constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

double roundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}

QString fileSize(quint64 bytes, const QLocale &locale)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes < 1000)
        return locale.toString(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

    // As a double: exact up to 2^53 bytes, and close enough beyond for two decimals.
    double value = double(bytes) / 1000;
    std::size_t unit = 0;
    double shown = roundedTo(value, units[unit].decimals);
    // 999,999 bytes round to 1000 KB, which reads better as 1 MB.
    while (shown >= 1000 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
        shown = roundedTo(value, units[unit].decimals);
    }
    return locale.toString(shown, 'f', QLocale::FloatingPointShortest) + u' ' + QLatin1StringView(units[unit].name);
}

}
