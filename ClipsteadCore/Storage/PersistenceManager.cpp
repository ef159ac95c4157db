/*
 * Persists the project tree (projects holding jobs, jobs holding tasks) in two places: one
 * database row per item through `DatabaseManager`, and a properties text file per item through
 * `PropertyStore`. Saves flatten a project into `Place`s (item plus the row it should have),
 * compare them with the stored rows and with `m_knownFiles`, the text and stamp last written or
 * read for each id, and write only what differs. `m_projectsSavedAt` keeps, per root project, the
 * global change number at its last save or load, which lets `saveChanges` and
 * `hasChangesSinceSave` look only at items edited after it. `loadAll` rebuilds the tree from the
 * rows, then fills in the property texts.
 */
#include "ClipsteadCore/Storage/PersistenceManager.h"

#include "ClipsteadCore/Model/Job.h"
#include "ClipsteadCore/Model/JobTask.h"
#include "ClipsteadCore/Model/Project.h"
#include "ClipsteadCore/Storage/DatabaseError.h"
#include "ClipsteadCore/Storage/DatabaseManager.h"
#include "ClipsteadCore/Storage/PropertyFileError.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <future>
#include <numeric>
#include <system_error>
#include <vector>

namespace {

// The model classes are final, so a cast that succeeds names the exact class.
QString typeOf(const Primitive &item)
{
    // An item of another class gets "unknown", which `makeItem` maps to no item, so such a row is
    // skipped on load.
    if (dynamic_cast<const Project *>(&item))
        return QStringLiteral("project");
    if (dynamic_cast<const Job *>(&item))
        return QStringLiteral("job");
    if (dynamic_cast<const JobTask *>(&item))
        return QStringLiteral("task");
    return QStringLiteral("unknown");
}

// The row's id is passed on, so a loaded item keeps the id its row and property file are keyed by.
std::shared_ptr<Primitive> makeItem(const PrimitiveRecord &row)
{
    if (row.type == QLatin1String("project"))
        return std::make_shared<Project>(row.name, row.id);
    if (row.type == QLatin1String("job"))
        return std::make_shared<Job>(row.name, row.id);
    if (row.type == QLatin1String("task"))
        return std::make_shared<JobTask>(row.name, row.id);
    return nullptr;
}

QString tagsText(const QStringList &tags)
{
    // Most items have no tags, and a save of a large tree asks for the text of every one.
    if (tags.isEmpty())
        return QStringLiteral("[]");
    // Compact JSON, e.g. tags a and b give ["a","b"].
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
}

PrimitiveRecord recordOf(const Primitive &item, const std::optional<QUuid> &parentId, qint64 sortOrder)
{
    return PrimitiveRecord{item.id(), typeOf(item), parentId, item.name(), item.description(), tagsText(item.tags()),
                           sortOrder, item.statusValue()};
}

// The tags of a row; none unless the text is a JSON array of texts and nothing else.
QStringList tagsFrom(const QString &text)
{
    // What nearly every row holds, not worth a parse.
    if (text == u"[]")
        return {};
    // Any non-array document, or any element that is not a string, gives no tags at all: ["a",1]
    // yields an empty list, not just "a".
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return {};
    QStringList tags;
    for (const QJsonValue &tag : document.array()) {
        if (!tag.isString())
            return {};
        tags << tag.toString();
    }
    return tags;
}

template<class Item>
bool holds(const QList<std::shared_ptr<Item>> &list, const QUuid &id)
{
    // A linear scan of the siblings, run once per attached child.
    return std::any_of(list.begin(), list.end(), [&id](const std::shared_ptr<Item> &each) { return each->id() == id; });
}

void attach(const std::shared_ptr<Primitive> &parent, const std::shared_ptr<Primitive> &child)
{
    // A child already in its parent's list is not appended again, so attaching the same pair twice
    // leaves one entry.
    if (const auto project = std::dynamic_pointer_cast<Project>(parent)) {
        if (const auto job = std::dynamic_pointer_cast<Job>(child); job && !holds(project->jobs(), job->id()))
            project->appendJob(job);
    } else if (const auto job = std::dynamic_pointer_cast<Job>(parent)) {
        if (const auto task = std::dynamic_pointer_cast<JobTask>(child); task && !holds(job->tasks(), task->id())) {
            job->appendTask(task);
            // The task is linked back to its job only when it was actually appended.
            task->setParentJob(job);
        }
    }
    // Any other pairing (a task under a project, a job under a job, anything under a task) stays out of
    // the tree.
}

}

PersistenceManager::PersistenceManager(DatabaseManager &database, PropertyStore propertyStore)
    : m_database(database)
    , m_propertyStore(std::move(propertyStore))
{
}

PersistenceManager &PersistenceManager::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit.
    static PersistenceManager *const manager = new PersistenceManager(DatabaseManager::shared(), PropertyStore::standard());
    return *manager;
}

void PersistenceManager::save(const Primitive &item, const std::optional<QUuid> &parentId, qint64 sortOrder)
{
    // The properties file is written before the row is saved.
    PropertyStore::Writer files = m_propertyStore.writer();
    writeProperties(item, files);
    m_database.savePrimitive(recordOf(item, parentId, sortOrder));
}

std::vector<PersistenceManager::Place> PersistenceManager::placesOf(const Project &project, qint64 sortOrder,
                                                                     quint64 changedAfter)
{
    // The project is always included; a job or task only when its change number is above
    // `changedAfter`, e.g. with 40 a job at 41 is kept and a task at 40 is not, even under a kept
    // job. Jobs get their index in the project as sort order, tasks their index in the job.
    std::vector<Place> places{{&project, recordOf(project, std::nullopt, sortOrder)}};
    const auto add = [&places, changedAfter](const Primitive &item, const QUuid &parentId, qint64 position) {
        if (item.changeNumber() > changedAfter)
            places.push_back({&item, recordOf(item, parentId, position)});
    };
    for (qsizetype jobIndex = 0; jobIndex < project.jobs().size(); ++jobIndex) {
        const Job &job = *project.jobs().at(jobIndex);
        add(job, project.id(), jobIndex);
        for (qsizetype taskIndex = 0; taskIndex < job.tasks().size(); ++taskIndex)
            add(*job.tasks().at(taskIndex), job.id(), taskIndex);
    }
    return places;
}

QList<QUuid> PersistenceManager::idsOf(const std::vector<Place> &places)
{
    QList<QUuid> ids;
    ids.reserve(qsizetype(places.size()));
    for (const Place &place : places)
        ids.append(place.row.id);
    return ids;
}

void PersistenceManager::saveProject(const Project &project, qint64 sortOrder)
{
    // Taken before the tree is read, so an edit that gets a later change number still counts as
    // unsaved afterwards.
    const quint64 start = Primitive::lastChangeNumber();
    const std::vector<Place> places = placesOf(project, sortOrder);
    const QList<QUuid> ids = idsOf(places);
    // Asking the database, not a memory of past writes, also finds the rows that were deleted since, a
    // deleted ancestor's cascade included.
    const QHash<QUuid, PrimitiveRecord> storedRows = m_database.fetchPrimitives(ids);
    // One stamp per id, in the order of `places`, which `writeChanges` relies on when indexing
    // them by place.
    const std::vector<std::optional<PropertyStore::FileStamp>> fileStamps = m_propertyStore.stamps(ids);
    writeChanges(places, storedRows, &fileStamps);
    m_projectsSavedAt.insert(project.id(), start);
}

bool PersistenceManager::saveChanges(const Project &project, qint64 sortOrder)
{
    const quint64 start = Primitive::lastChangeNumber();
    // A project never saved or loaded here counts from 0, so every item with a positive change
    // number is included.
    const std::vector<Place> places = placesOf(project, sortOrder, m_projectsSavedAt.value(project.id(), 0));
    const QHash<QUuid, PrimitiveRecord> storedRows = m_database.fetchPrimitives(idsOf(places));
    for (const Place &place : places) {
        const auto stored = storedRows.constFind(place.row.id);
        // An item with no row yet, or with a row under another parent, makes the whole call return
        // false before anything is written.
        if (stored == storedRows.constEnd() || stored->parentId != place.row.parentId)
            return false;
    }
    // Without stamps, files are judged by the known text alone, with no look at the disk.
    writeChanges(places, storedRows, nullptr);
    m_projectsSavedAt.insert(project.id(), start);
    return true;
}

bool PersistenceManager::hasChangesSinceSave(const Project &project) const
{
    const auto savedAt = m_projectsSavedAt.constFind(project.id());
    // An unrecorded project, or one edited itself since, counts as changed without looking at its
    // jobs.
    if (savedAt == m_projectsSavedAt.constEnd() || project.changeNumber() > *savedAt)
        return true;
    const auto &jobs = project.jobs();
    return std::any_of(jobs.begin(), jobs.end(), [changedAfter = *savedAt](const std::shared_ptr<Job> &job) {
        const auto &tasks = job->tasks();
        return job->changeNumber() > changedAfter
            || std::any_of(tasks.begin(), tasks.end(), [changedAfter](const std::shared_ptr<JobTask> &task) {
                   return task->changeNumber() > changedAfter;
               });
    });
}

void PersistenceManager::writeChanges(const std::vector<Place> &places, const QHash<QUuid, PrimitiveRecord> &storedRows,
                                      const std::vector<std::optional<PropertyStore::FileStamp>> *fileStamps)
{
    PropertyStore::Writer files = m_propertyStore.writer();
    // All rows go through one `savePrimitives` walk, so they share one transaction; a property
    // file is rewritten only when `propertiesAreStored` says no, and a row only when it is absent
    // or differs from the stored one.
    m_database.savePrimitives([&](const DatabaseManager::RowSaver &saveRow) {
        for (size_t i = 0; i < places.size(); ++i) {
            const auto &[item, row] = places[i];
            if (!propertiesAreStored(*item, fileStamps ? &(*fileStamps)[i] : nullptr))
                writeProperties(*item, files);
            const auto stored = storedRows.constFind(row.id);
            if (stored == storedRows.constEnd() || *stored != row)
                saveRow(row);
        }
    });
}

QString PersistenceManager::explain(const ClipsteadError &failure) const
{
    // Database failures and property-file failures are each explained in their own words; any
    // other failure keeps its own description.
    if (const auto *databaseFailure = dynamic_cast<const DatabaseError *>(&failure))
        return m_database.explain(*databaseFailure);
    if (const auto *fileFailure = dynamic_cast<const PropertyFileError *>(&failure)) {
        if (fileFailure->isForWantOfRoom())
            return m_database.explainFullDisk();
        return QStringLiteral("The folder “%1” cannot be written: %2.")
            .arg(QFileInfo(fileFailure->path()).path(), fileFailure->reason());
    }
    return failure.description();
}

void PersistenceManager::remove(const Primitive &item)
{
    // The row goes first: if deleting it throws, the files are left as they are.
    m_database.deletePrimitive(item.id());
    // The rows under the item went with its row; their files would otherwise stay for ever.
    removeFiles(item);
    // Only root projects have an entry here; for a job or task this does nothing.
    m_projectsSavedAt.remove(item.id());
}

void PersistenceManager::removeFiles(const Primitive &item)
{
    m_propertyStore.remove(item.id());
    m_knownFiles.remove(item.id());
    // Walks the children recursively, skipping entries without a base item.
    if (const std::optional<QList<AnyHierarchyItem>> children = item.children()) {
        for (const AnyHierarchyItem &child : *children) {
            if (child.base)
                removeFiles(*child.base);
        }
    }
}

void PersistenceManager::writeProperties(const Primitive &item, PropertyStore::Writer &files)
{
    // Forgotten first: a failed write leaves no version this manager can vouch for.
    m_knownFiles.remove(item.id());
    // Only a save that returns a stamp is remembered; otherwise the next save finds no known file
    // and writes it again.
    if (const auto stamp = files.save(item.id(), item.propertiesJSON()))
        m_knownFiles.insert(item.id(), KnownFile{item.propertiesJSON(), *stamp});
}

bool PersistenceManager::propertiesAreStored(const Primitive &item,
                                             const std::optional<PropertyStore::FileStamp> *fileStamp) const
{
    // The stamp shows a file that was removed, replaced or rewritten since; the text, an edit in memory.
    const auto known = m_knownFiles.constFind(item.id());
    if (known == m_knownFiles.constEnd() || (fileStamp && *fileStamp != known->stamp))
        return false;
    // Mostly the very text that was written or read, still shared: no need to compare it letter by letter.
    const QString text = item.propertiesJSON();
    // Lengths first, then whether both share one buffer, and only then a full comparison.
    return known->text.size() == text.size() && (known->text.constData() == text.constData() || known->text == text);
}

QList<std::shared_ptr<Primitive>> PersistenceManager::loadAll()
{
    const QList<PrimitiveRecord> rows = m_database.fetchAllPrimitives();
    QList<QUuid> ids;
    ids.reserve(rows.size());
    for (const PrimitiveRecord &row : rows)
        ids.append(row.id);
    // The files are read on other threads while the tree is built here; their texts go in last.
    const auto readFiles = [this, &ids] { return m_propertyStore.readAll(ids); };
    std::future<std::vector<std::optional<PropertyStore::StampedText>>> files;
    try {
        // When no thread can be started, the read runs deferred, on this thread, at `get()`.
        files = std::async(std::launch::async, readFiles);
    } catch (const std::system_error &) {
        files = std::async(std::launch::deferred, readFiles);
    }

    // Indexed like `rows`; entries for unknown types stay null.
    std::vector<std::shared_ptr<Primitive>> made(size_t(rows.size()));
    QHash<QUuid, std::shared_ptr<Primitive>> items;
    items.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PrimitiveRecord &row = rows.at(i);
        std::shared_ptr<Primitive> item = makeItem(row);
        if (!item)
            continue;
        item->setDescription(row.description);
        item->setStatusValue(row.status);
        item->setTags(tagsFrom(row.tags));
        items.insert(row.id, item);
        made[size_t(i)] = std::move(item);
    }

    // Siblings with equal sort orders keep the order in which the database returned them.
    std::vector<qsizetype> order(size_t(rows.size()));
    std::iota(order.begin(), order.end(), 0);
    // Sorting positions rather than rows keeps `made` aligned; with sort orders 2, 0, 1 the
    // children are appended as 0, 1, 2.
    std::stable_sort(order.begin(), order.end(),
                     [&rows](qsizetype a, qsizetype b) { return rows.at(a).sortOrder < rows.at(b).sortOrder; });
    QList<std::shared_ptr<Primitive>> roots;
    for (const qsizetype i : order) {
        const std::shared_ptr<Primitive> &item = made[size_t(i)];
        if (!item)
            continue;
        // A row whose parent row was not made is neither a root nor attached, so it and its
        // subtree drop out.
        if (!rows.at(i).parentId)
            roots.append(item);
        else if (const std::shared_ptr<Primitive> parent = items.value(*rows.at(i).parentId))
            attach(parent, item);
    }

    // Waits for the file reads started above.
    std::vector<std::optional<PropertyStore::StampedText>> texts = files.get();
    m_knownFiles.reserve(m_knownFiles.size() + rows.size());
    for (size_t i = 0; i < made.size(); ++i) {
        if (!made[i])
            continue;
        std::optional<PropertyStore::StampedText> &properties = texts[i];
        // An item whose file could not be read gets "{}" and no known-file entry, so the next save
        // writes its file.
        made[i]->setPropertiesJSON(properties ? properties->text : QStringLiteral("{}"));
        if (properties)
            m_knownFiles.insert(ids.at(qsizetype(i)), std::move(*properties));
        // Runs after the text is set, since it reads from it.
        made[i]->loadFromProperties();
    }
    // The tree as loaded is what the store holds, as far as the files could be read.
    const quint64 loaded = Primitive::lastChangeNumber();
    for (const std::shared_ptr<Primitive> &root : std::as_const(roots))
        m_projectsSavedAt.insert(root->id(), loaded);
    return roots;
}
