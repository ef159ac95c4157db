#pragma once

#include "ClipsteadCore/Foundation/Edition.h"

#include <QString>

// The edition of the running application. On this platform the application name set by the executable
// is the edition's identifier; it also names the edition's data folder.
enum class AppFlavor { full, basic, pro };

namespace AppFlavors {

inline constexpr auto basicIdentifier = Edition::basicIdentifier;
inline constexpr auto fullIdentifier = Edition::fullIdentifier;

// `basic` when the running application's identifier is the basic edition's, `full` in every other case.
AppFlavor current();

}
