#pragma once

#include <QList>
#include <QMap>
#include <QString>

class UserDefaults;

// The outside programs whose paths the settings hold, with how to install each on this system, and the check
// that a configured path is usable.
namespace ToolVerification {

struct Tool
{
    // The row's label; also what verification results and help are keyed by.
    QString label;
    QString key;
    // A single line the user can copy into a terminal.
    QString installHint;
};

// The seven tools in display order.
const QList<Tool> &tools();

// True when `path`, taken as stored (no "~", no search of PATH), names an existing regular file the user
// may execute. A folder is not a tool, though the system would let it be searched.
bool isUsable(const QString &path);

// Each tool's label with whether its stored path (or default) is usable.
QMap<QString, bool> verify(const UserDefaults &defaults);

}
