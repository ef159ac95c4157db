#pragma once

#include <cstdlib>

// The private keyring of scripts/with-keyring: a session bus and an unlocked Secret Service of their own,
// thrown away after the run. The wrapper marks the commands it runs with this variable; outside it, the
// session bus is the user's, and so is every secret on it.
namespace PrivateKeyring {

inline constexpr const char *marker = "CLIPSTEAD_PRIVATE_KEYRING";

inline bool isActive()
{
    const char *value = std::getenv(marker);
    return value && *value;
}

}
