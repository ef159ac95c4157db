#pragma once

#include <QString>

// The edition's identifier, which the executable sets as the application name at start. Core cannot see
// the application layer's edition type, so the names that depend on the edition are derived here.
namespace Edition {

inline constexpr auto basicIdentifier = "ClipsteadBasic";
inline constexpr auto fullIdentifier = "Clipstead";

// True when the running application is the basic edition.
bool isBasic();

// The edition's own data folder name: the basic edition's identifier, else the full edition's.
QString dataFolderName();

}
