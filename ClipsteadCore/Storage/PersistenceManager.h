#pragma once

#include "ClipsteadCore/Storage/PrimitiveRecord.h"
#include "ClipsteadCore/Storage/PropertyStore.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>
#include <optional>

class DatabaseManager;
class Primitive;
class Project;

// Stores the project tree item by item: each item's row in the database and its property bag in its own
// file. The file is written first, so a row never names properties that were not saved. Main thread only:
// the items are model objects.
class PersistenceManager
{
public:
    PersistenceManager(DatabaseManager &database, PropertyStore propertyStore);

    // Over the shared database and the standard property folder; created on first use.
    static PersistenceManager &shared();

    // Writes the item's property file, then its row (update or insert). Throws `PropertyFileError` (and
    // then writes no row) or `DatabaseError`. Without a database only the file is written.
    void save(const Primitive &item, const std::optional<QUuid> &parentId, qint64 sortOrder);

    // Leaves the store holding the project as it is: the project (without parent, at `sortOrder`), then
    // each job at its position followed by its tasks at theirs, each item as `save()` would write it. Only
    // what differs from the store is written: a row that equals the stored one, and a property file that
    // still is the version last written or read with the same text, are left alone. The first failure
    // stops the walk and is thrown; the items before it are saved.
    void saveProject(const Project &project, qint64 sortOrder);

    // Saves one item as `saveProject()` saves each of its items, when the store holds the item's row under
    // `parentId` already: its file and row are written where they differ from the store, and nothing else is
    // looked at. Returns false, writing nothing, when the row is missing or under another parent: the rows
    // around it may be gone or stale too, and only saving the whole project puts them right. For an edit
    // that changed nothing but this item; the next `saveProject()` still catches what changed elsewhere.
    bool saveItem(const Primitive &item, const std::optional<QUuid> &parentId, qint64 sortOrder);

    // Deletes the item's row, which takes its descendants' rows with it, then the item's own property file.
    // Throws `DatabaseError`, and then keeps the file.
    void remove(const Primitive &item);

    // Rebuilds the whole tree: the parentless items (in practice the projects) in stored order, each with
    // its jobs and their tasks in stored order. Throws `DatabaseError`; empty without a database.
    QList<std::shared_ptr<Primitive>> loadAll();

    const PropertyStore &propertyStore() const { return m_propertyStore; }

private:
    // A property file's text as last written or read here, and the stamp of that version of the file.
    using KnownFile = PropertyStore::StampedText;

    // Writes the item's file and row where they differ from the store; `stored` is its row there and
    // `fileStamp` the stamp of its file now, if any.
    void writeChanges(const Primitive &item, const PrimitiveRecord &row, const PrimitiveRecord *stored,
                      const std::optional<PropertyStore::FileStamp> &fileStamp);
    void writeProperties(const Primitive &item);
    bool propertiesAreStored(const Primitive &item, const std::optional<PropertyStore::FileStamp> &fileStamp) const;

    DatabaseManager &m_database;
    PropertyStore m_propertyStore;
    QHash<QUuid, KnownFile> m_knownFiles;
};
