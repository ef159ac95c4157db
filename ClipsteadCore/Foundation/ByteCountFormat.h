#pragma once

#include <QLocale>
#include <QString>

// Byte counts as the user reads file sizes: decimal units (1 KB = 1000 bytes), the largest unit that keeps the
// number below 1000, whole bytes and kilobytes, one decimal for megabytes and two from gigabytes on, without
// trailing zeros, and the number written in `locale`.
namespace ByteCountFormat {

// "Zero KB", "1 byte", "532 bytes", "2 KB", "1.5 MB", "4.07 GB".
QString fileSize(quint64 bytes, const QLocale &locale = QLocale());

}
