#pragma once

#include <QCoro/QCoroTask>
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
    // The file name of this application's adapter that stands in for the tool here, empty for none. The
    // adapter is only a front: a path that names it is usable when the adapter finds the program behind it.
    QString adapter;
};

// Whether a tool can be used; when its adapter said it cannot, the adapter's own words why.
struct Result
{
    bool usable = false;
    QString reason;

    bool operator==(const Result &) const = default;
};

// The seven tools in display order.
const QList<Tool> &tools();

// True when `path`, taken as stored (no "~", no search of PATH), names an existing regular file the user
// may execute. A folder is not a tool, though the system would let it be searched.
bool isUsable(const QString &path);

// Each tool's label with whether its stored path (or default) is usable. A path that names the tool's adapter
// is also asked with "--check" whether the program behind it is there, with the search path a run's commands
// get; that takes a moment, so the answer comes when it is ready.
QCoro::Task<QMap<QString, Result>> verify(const UserDefaults &defaults);

}
