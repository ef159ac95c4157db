#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class SqliteStatement;

// One row of the table "appVersion": a version and build of the application that was started.
struct AppVersion
{
    // Assigned by the database when the row is inserted.
    std::optional<qint64> id;
    QString version;
    QString build;
    QDateTime createdAt;

    // The record of the current row of a `SELECT *` on the table, by column name.
    static AppVersion fromRow(const SqliteStatement &row);

    // How a date is stored: "yyyy-MM-dd HH:mm:ss.SSS" in UTC.
    static QString dateText(const QDateTime &date);
};
