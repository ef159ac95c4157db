#pragma once

#include <QString>

#include <functional>

// What the process writes to its standard output while `work` runs, taken from the output instead of shown.
QString standardOutputOf(const std::function<void()> &work);
