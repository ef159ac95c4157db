#pragma once

// The baseline of the storage cases: the plainest program that keeps a tree with the promises the
// application makes, written against the C library and SQLite alone. A property file is replaced by a new
// file renamed over it, without fsync; the rows are written in one transaction of a database in WAL mode with
// synchronous=NORMAL, whose schema is the application's.

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlainStorage {

// One item as the store holds it: its row and the bytes of its property file.
struct Row
{
    std::string id; // the 16 bytes of the UUID
    std::string parentId; // empty for none
    std::string type;
    std::string name;
    std::string description;
    std::string tags;
    long long sortOrder = 0;
    std::string status;
    std::string properties;
};

[[noreturn]] inline void fail(const char *what, const char *detail)
{
    std::fprintf(stderr, "plain storage: %s: %s\n", what, detail);
    std::exit(1);
}

inline void check(int code, sqlite3 *db)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
        fail("sqlite", sqlite3_errmsg(db));
}

// The property file's name of an id: the UUID in upper case, then ".json".
inline std::string fileName(const std::string &id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(41);
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            name += '-';
        name += digits[static_cast<unsigned char>(id[i]) >> 4];
        name += digits[static_cast<unsigned char>(id[i]) & 0xF];
    }
    return name + ".json";
}

// Puts `bytes` in the place of the file `name` in `folder`: a new file beside it, renamed over it.
inline void replaceFile(const std::string &folder, const std::string &name, const std::string &bytes)
{
    const std::string target = folder + '/' + name;
    const std::string temporary = folder + "/." + name + ".new";
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::write(descriptor, bytes.data(), bytes.size()) != ssize_t(bytes.size())
        || ::close(descriptor) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0)
        fail("cannot replace", target.c_str());
}

// The whole file `name` in `folder`.
inline std::string readFile(const std::string &folder, const std::string &name)
{
    const std::string path = folder + '/' + name;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        fail("cannot open", path.c_str());
    std::string bytes(size_t(status.st_size), '\0');
    if (::read(descriptor, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        fail("cannot read", path.c_str());
    ::close(descriptor);
    return bytes;
}

// Opens the database file, creating the application's table when it is missing.
inline sqlite3 *openDatabase(const std::string &path)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    check(sqlite3_exec(db,
                       "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                       "CREATE TABLE IF NOT EXISTS primitives (id TEXT PRIMARY KEY, type TEXT NOT NULL, parentId TEXT "
                       "REFERENCES primitives(id) ON DELETE CASCADE, name TEXT NOT NULL, description TEXT NOT NULL, "
                       "tags TEXT NOT NULL, sortOrder INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'Pending')",
                       nullptr, nullptr, nullptr),
          db);
    return db;
}

// Inserts or updates every row, in one transaction.
inline void saveRows(sqlite3 *db, const std::vector<Row> &rows)
{
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *upsert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO primitives VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (id) DO UPDATE "
                             "SET type = ?2, parentId = ?3, name = ?4, description = ?5, tags = ?6, sortOrder = ?7, "
                             "status = ?8",
                             -1, &upsert, nullptr),
          db);
    for (const Row &row : rows) {
        sqlite3_bind_blob(upsert, 1, row.id.data(), int(row.id.size()), SQLITE_STATIC);
        sqlite3_bind_text(upsert, 2, row.type.data(), int(row.type.size()), SQLITE_STATIC);
        if (row.parentId.empty())
            sqlite3_bind_null(upsert, 3);
        else
            sqlite3_bind_blob(upsert, 3, row.parentId.data(), int(row.parentId.size()), SQLITE_STATIC);
        sqlite3_bind_text(upsert, 4, row.name.data(), int(row.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(upsert, 5, row.description.data(), int(row.description.size()), SQLITE_STATIC);
        sqlite3_bind_text(upsert, 6, row.tags.data(), int(row.tags.size()), SQLITE_STATIC);
        sqlite3_bind_int64(upsert, 7, row.sortOrder);
        sqlite3_bind_text(upsert, 8, row.status.data(), int(row.status.size()), SQLITE_STATIC);
        check(sqlite3_step(upsert), db);
        sqlite3_reset(upsert);
    }
    sqlite3_finalize(upsert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// A statement that reads every row, its columns in the order in which saveRows() writes them.
inline sqlite3_stmt *selectEveryRow(sqlite3 *db)
{
    sqlite3_stmt *select = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT id, type, parentId, name, description, tags, sortOrder, status FROM primitives",
                             -1, &select, nullptr),
          db);
    return select;
}

inline int openFolder(const std::string &folder)
{
    const int descriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        fail("cannot open", folder.c_str());
    return descriptor;
}

// A property file's version as the file system tells it apart: a file that is replaced, rewritten or
// removed no longer has the status it had.
struct Stamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long changedNs = 0;

    bool operator==(const Stamp &) const = default;
};

// The stamp of the file `name` in the folder open as `folder`; the default stamp when there is none.
inline Stamp stampAt(int folder, const std::string &name)
{
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode))
        return {};
    return {status.st_dev, status.st_ino, status.st_size,
            static_cast<long long>(status.st_ctim.tv_sec) * 1000000000LL + status.st_ctim.tv_nsec};
}

// The stamps of the rows' files, in the order of `rows`.
inline std::vector<Stamp> stamps(const std::string &folder, const std::vector<Row> &rows)
{
    const int descriptor = openFolder(folder);
    std::vector<Stamp> stamps;
    stamps.reserve(rows.size());
    for (const Row &row : rows)
        stamps.push_back(stampAt(descriptor, fileName(row.id)));
    ::close(descriptor);
    return stamps;
}

// Whether the row `select` stands on holds what `row` holds.
inline bool storedAs(sqlite3_stmt *select, const Row &row)
{
    const auto equals = [select](int column, const std::string &bytes) {
        return size_t(sqlite3_column_bytes(select, column)) == bytes.size()
            && (bytes.empty() || std::memcmp(sqlite3_column_blob(select, column), bytes.data(), bytes.size()) == 0);
    };
    const bool parentMatches = row.parentId.empty() ? sqlite3_column_type(select, 2) == SQLITE_NULL : equals(2, row.parentId);
    return parentMatches && equals(1, row.type) && equals(3, row.name) && equals(4, row.description)
        && equals(5, row.tags) && sqlite3_column_int64(select, 6) == row.sortOrder && equals(7, row.status);
}

// Saves what differs from the store after edits in memory, keeping the promise that a file or row removed or
// changed behind the program's back is written again: the rows are read back with one SELECT, each file's
// stamp taken with one fstatat. A file is replaced when its row is `changed` in memory or it is no longer the
// version in `stamps` (which then holds the new one); a row is written when the database holds another or
// none, all in one transaction.
inline void saveChanged(const std::string &folder, sqlite3 *db, const std::vector<Row> &rows,
                        const std::vector<bool> &changed, std::vector<Stamp> &stamps)
{
    std::unordered_map<std::string_view, size_t> positions;
    positions.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        positions.emplace(rows[i].id, i);
    std::vector<bool> stored(rows.size(), false);
    sqlite3_stmt *select = selectEveryRow(db);
    int code;
    while ((code = sqlite3_step(select)) == SQLITE_ROW) {
        const auto *id = static_cast<const char *>(sqlite3_column_blob(select, 0));
        const auto found = positions.find(std::string_view(id, size_t(sqlite3_column_bytes(select, 0))));
        if (found != positions.end())
            stored[found->second] = storedAs(select, rows[found->second]);
    }
    check(code, db);
    sqlite3_finalize(select);

    const int descriptor = openFolder(folder);
    std::vector<Row> unstored;
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string name = fileName(rows[i].id);
        if (changed[i] || stampAt(descriptor, name) != stamps[i]) {
            replaceFile(folder, name, rows[i].properties);
            stamps[i] = stampAt(descriptor, name);
        }
        if (!stored[i])
            unstored.push_back(rows[i]);
    }
    ::close(descriptor);
    if (!unstored.empty())
        saveRows(db, unstored);
}

// Saves the tree: every property file, then every row.
inline void save(const std::string &folder, sqlite3 *db, const std::vector<Row> &rows)
{
    for (const Row &row : rows)
        replaceFile(folder, fileName(row.id), row.properties);
    saveRows(db, rows);
}

inline std::string columnBytes(sqlite3_stmt *statement, int column)
{
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
    return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(statement, column))) : std::string();
}

// An item as a loaded tree holds it: its row with its property bag's text, and the positions of its children.
// The bag is kept as text, as the application keeps it until something first reads a property.
struct Item
{
    Row row;
    std::vector<size_t> children;
};

struct Tree
{
    std::vector<Item> items;
    // The positions of the items without a parent.
    std::vector<size_t> roots;
};

// The whole tree: every row with one SELECT; every row's property file read, on `threadCount` threads; then each item in its parent's list, the lists and the roots ordered by
// sortOrder (equal ones in the order read).
inline Tree loadTree(const std::string &folder, sqlite3 *db, int threadCount)
{
    Tree tree;
    std::vector<Item> &items = tree.items;
    sqlite3_stmt *select = selectEveryRow(db);
    int code;
    while ((code = sqlite3_step(select)) == SQLITE_ROW) {
        Item item;
        item.row.id = columnBytes(select, 0);
        item.row.type = columnBytes(select, 1);
        item.row.parentId = columnBytes(select, 2);
        item.row.name = columnBytes(select, 3);
        item.row.description = columnBytes(select, 4);
        item.row.tags = columnBytes(select, 5);
        item.row.sortOrder = sqlite3_column_int64(select, 6);
        item.row.status = columnBytes(select, 7);
        items.push_back(std::move(item));
    }
    check(code, db);
    sqlite3_finalize(select);

    const size_t share = (items.size() + size_t(threadCount) - 1) / size_t(threadCount);
    std::vector<std::thread> readers;
    for (size_t from = 0; from < items.size(); from += share) {
        readers.emplace_back([&items, &folder, from, to = std::min(items.size(), from + share)] {
            for (size_t i = from; i < to; ++i)
                items[i].row.properties = readFile(folder, fileName(items[i].row.id));
        });
    }
    for (std::thread &reader : readers)
        reader.join();

    std::unordered_map<std::string_view, size_t> positions;
    positions.reserve(items.size());
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        positions.emplace(items[i].row.id, i);
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&items](size_t a, size_t b) { return items[a].row.sortOrder < items[b].row.sortOrder; });
    for (const size_t i : order) {
        if (items[i].row.parentId.empty()) {
            tree.roots.push_back(i);
        } else if (const auto parent = positions.find(items[i].row.parentId); parent != positions.end()) {
            items[parent->second].children.push_back(i);
        }
    }
    return tree;
}

}
