#pragma once

#include "ClipsteadCore/Storage/PrimitiveRecord.h"
#include "ClipsteadCore/Storage/PropertyStore.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

class ClipsteadError;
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
    // each job at its position followed by its tasks at theirs, each item as `save()` would write it, the
    // rows in one transaction. Only what differs from the store is written: a row that equals the stored
    // one, and a property file that still is the version last written or read with the same text, are left
    // alone; so a file or row removed behind the application's back is written again. The first failure
    // stops the walk and is thrown; the items before it are saved.
    void saveProject(const Project &project, qint64 sortOrder);

    // Saves what changed in memory since the project's last save or load here: the project itself and
    // every item of it whose name, tags, description, bag, status or place changed since, each as
    // `saveProject()` saves it. Nothing else is looked at, which keeps a save after one edit cheap in a
    // large project; a file or row removed behind the application's back comes back with the next
    // `saveProject()`. Returns false, writing nothing, when one of those items has no row in the store or
    // one under another parent: the rows around it may be gone too, and only `saveProject()` puts them
    // right.
    bool saveChanges(const Project &project, qint64 sortOrder);

    // Whether the project, one of its jobs or one of their tasks changed in memory since the project's last
    // complete save or load here, or the project was never saved or loaded here: what the store may lack of it
    // beyond its place among the projects.
    bool hasChangesSinceSave(const Project &project) const;

    // Deletes the item's row, which takes its descendants' rows with it, then the property files of the item
    // and of everything under it in memory. Throws `DatabaseError`, and then keeps the files.
    void remove(const Primitive &item);

    // Rebuilds the whole tree: the parentless items (in practice the projects) in stored order, each with
    // its jobs and their tasks in stored order. Throws `DatabaseError`; empty without a database.
    QList<std::shared_ptr<Primitive>> loadAll();

    // Why a save failed, in the words of someone who has never heard of SQLite or of property files: a failure
    // of the database as the database explains it, and a property file's as the store's own (a full disk is one
    // reason, whichever file met it first).
    QString explain(const ClipsteadError &failure) const;

    const PropertyStore &propertyStore() const { return m_propertyStore; }
    DatabaseManager &database() const { return m_database; }

private:
    // A property file's text as last written or read here, and the stamp of that version of the file.
    using KnownFile = PropertyStore::StampedText;

    // An item of a project with the row it is saved as.
    struct Place
    {
        const Primitive *item;
        PrimitiveRecord row;
    };
    // The project's items in tree order: all of them, or the project and those changed after `changedAfter`.
    static std::vector<Place> placesOf(const Project &project, qint64 sortOrder, quint64 changedAfter = 0);
    static QList<QUuid> idsOf(const std::vector<Place> &places);

    // Writes each item's file and row where they differ from the store, in order, the rows in one
    // transaction; `storedRows` are their rows there. With `fileStamps` (one per place, of the files as they
    // are now) a file is also written when it is no longer the version last written or read here.
    void writeChanges(const std::vector<Place> &places, const QHash<QUuid, PrimitiveRecord> &storedRows,
                      const std::vector<std::optional<PropertyStore::FileStamp>> *fileStamps);
    void writeProperties(const Primitive &item, PropertyStore::Writer &files);
    // Removes the property files of the item and of its descendants.
    void removeFiles(const Primitive &item);
    bool propertiesAreStored(const Primitive &item, const std::optional<PropertyStore::FileStamp> *fileStamp) const;

    DatabaseManager &m_database;
    PropertyStore m_propertyStore;
    QHash<QUuid, KnownFile> m_knownFiles;
    // For each project, the last change number as its last complete save or load began: every item of it
    // changed after that number may differ from the store.
    QHash<QUuid, quint64> m_projectsSavedAt;
};
