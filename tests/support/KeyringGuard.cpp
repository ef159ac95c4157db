#include "support/PrivateKeyring.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Linked into every test program that can reach the Secret Service (tests/CMakeLists.txt decides which).
// Such a program saves and removes items under the application's own names; outside the private keyring
// those would be the user's own secrets, so it refuses to start.
namespace {

const bool insidePrivateKeyring = [] {
    if (!PrivateKeyring::isActive()) {
        std::fprintf(stderr,
                     "%s uses the Secret Service and runs only inside the private keyring of "
                     "scripts/with-keyring, never against your own.\n"
                     "Run scripts/test, or for example: scripts/with-keyring ctest --test-dir build/test -R %s\n",
                     program_invocation_short_name, program_invocation_short_name);
        std::exit(EXIT_FAILURE);
    }
    return true;
}();

}
