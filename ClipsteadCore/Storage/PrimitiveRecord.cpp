#include "ClipsteadCore/Storage/PrimitiveRecord.h"

#include "ClipsteadCore/Storage/SqliteStatement.h"

PrimitiveRecord::Columns::Columns(const SqliteStatement &statement)
    : id(statement.columnIndex(QLatin1StringView("id")))
    , type(statement.columnIndex(QLatin1StringView("type")))
    , parentId(statement.columnIndex(QLatin1StringView("parentId")))
    , name(statement.columnIndex(QLatin1StringView("name")))
    , description(statement.columnIndex(QLatin1StringView("description")))
    , tags(statement.columnIndex(QLatin1StringView("tags")))
    , sortOrder(statement.columnIndex(QLatin1StringView("sortOrder")))
    , status(statement.columnIndex(QLatin1StringView("status")))
{
}

PrimitiveRecord PrimitiveRecord::fromRow(const SqliteStatement &row, const Columns &columns)
{
    PrimitiveRecord record;
    record.id = row.uuid(columns.id);
    record.type = row.text(columns.type);
    record.parentId = row.optionalUuid(columns.parentId);
    record.name = row.text(columns.name);
    record.description = row.text(columns.description);
    record.tags = row.text(columns.tags);
    record.sortOrder = row.integer(columns.sortOrder);
    record.status = row.text(columns.status);
    return record;
}
