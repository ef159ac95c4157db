#pragma once

#include <QString>
#include <QUuid>

#include <optional>

class SqliteStatement;

// One row of the table "primitives": a project, job or task with its place in the tree.
struct PrimitiveRecord
{
    QUuid id;
    QString type;
    std::optional<QUuid> parentId;
    QString name;
    QString description;
    // The tag list as the text of a JSON array.
    QString tags;
    qint64 sortOrder = 0;
    QString status;

    // The record of the current row of a `SELECT *` on the table, by column name.
    static PrimitiveRecord fromRow(const SqliteStatement &row);

    friend bool operator==(const PrimitiveRecord &, const PrimitiveRecord &) = default;
};
