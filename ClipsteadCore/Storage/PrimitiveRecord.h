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

    // The places of the columns in the result of a `SELECT *` on the table, found by name once per statement.
    struct Columns
    {
        explicit Columns(const SqliteStatement &statement);
        int id, type, parentId, name, description, tags, sortOrder, status;
    };

    // The record of the current row of a `SELECT *` on the table.
    static PrimitiveRecord fromRow(const SqliteStatement &row, const Columns &columns);

    friend bool operator==(const PrimitiveRecord &, const PrimitiveRecord &) = default;
};
