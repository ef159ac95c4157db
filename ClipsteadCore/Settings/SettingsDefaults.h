#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Every key of the application's configuration with its kind and the default a reader gets while the key is
// unset. Every reader takes its default from here, so the settings panes show what a run will use.
namespace SettingsDefaults {

// A folder is a text that counts only while it names the folder by its full path (see Paths::absoluteFolder):
// one written by an earlier version or by hand that does not reads as unset, so every reader takes the default.
enum class Kind { text, folder, boolean, data };

struct Entry
{
    const char *key;
    Kind kind;
    // Kept in the Secret Service, never in the settings file.
    bool isSecret;
    // Computed on each read: it depends on the home, Downloads and Desktop folders and on the edition.
    QVariant (*makeDefault)();
};

// The whole table, in the configuration's order.
const QList<Entry> &entries();

// The entry of `key`; none for a key outside the table.
const Entry *find(const QString &key);

bool isSecret(const QString &key);

// The default of `key` for the running edition: a text for text and folder keys, a Boolean for flags, and an invalid
// value for keys without one (the data keys, and keys outside the table).
QVariant defaultValue(const QString &key);

}
