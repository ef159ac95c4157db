#include "ClipsteadCore/Storage/AppVersion.h"

#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/SqliteStatement.h"

#include <QTimeZone>

#include <sqlite3.h>

namespace {

// The stored form, and the shorter forms SQLite's own date functions write. Date and time are read apart
// and joined in UTC, so no local-time rule (a daylight-saving gap) can reject a stored value.
QDateTime dateFromText(const QString &text)
{
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return {};
    if (text.size() == 10)
        return QDateTime(date, QTime(0, 0), QTimeZone::utc());
    if (text.at(10) != u' ' && text.at(10) != u'T')
        return {};
    const QString timeText = text.mid(11);
    for (const char *format : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"}) {
        const QTime time = QTime::fromString(timeText, QString::fromLatin1(format));
        if (time.isValid())
            return QDateTime(date, time, QTimeZone::utc());
    }
    return {};
}

}

AppVersion AppVersion::fromRow(const SqliteStatement &row)
{
    const auto column = [&row](const char *name) { return row.columnIndex(QLatin1StringView(name)); };
    AppVersion record;
    record.id = row.integer(column("id"));
    record.version = row.text(column("version"));
    record.build = row.text(column("build"));
    const QString createdAt = row.text(column("createdAt"));
    record.createdAt = dateFromText(createdAt);
    if (!record.createdAt.isValid())
        throw DatabaseError(SQLITE_MISMATCH, QStringLiteral("could not read a date from \"%1\"").arg(createdAt));
    return record;
}

QString AppVersion::dateText(const QDateTime &date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}
