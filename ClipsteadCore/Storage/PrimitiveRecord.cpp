#include "ClipsteadCore/Storage/PrimitiveRecord.h"

#include "ClipsteadCore/Storage/SqliteStatement.h"

PrimitiveRecord PrimitiveRecord::fromRow(const SqliteStatement &row)
{
    const auto column = [&row](const char *name) { return row.columnIndex(QLatin1StringView(name)); };
    PrimitiveRecord record;
    record.id = row.uuid(column("id"));
    record.type = row.text(column("type"));
    record.parentId = row.optionalUuid(column("parentId"));
    record.name = row.text(column("name"));
    record.description = row.text(column("description"));
    record.tags = row.text(column("tags"));
    record.sortOrder = row.integer(column("sortOrder"));
    record.status = row.text(column("status"));
    return record;
}
