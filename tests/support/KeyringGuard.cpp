#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Linked into every test program. A program that reaches the Secret Service, however indirectly, saves and
// removes items under the application's own names; on the user's session bus those would be the user's own
// secrets. So no test program starts unless its session bus is the private one of scripts/with-keyring.
namespace {

// The wrapper sets this to the address of the bus it started.
constexpr const char *marker = "CLIPSTEAD_PRIVATE_KEYRING";

bool ownedBy(const std::string &path, mode_t type)
{
    struct stat status{};
    return lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type && status.st_uid == getuid();
}

// The marker alone proves nothing: an IDE or a shell profile may set it, or keep it from an earlier run. The
// session bus must be the one it names, and that bus a socket "bus" of ours in a folder that holds the
// wrapper's token beside it; the wrapper removes the folder when its session ends.
bool insidePrivateKeyring()
{
    const char *named = std::getenv(marker);
    const char *session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!named || !session || !*named || std::string_view(named) != session)
        return false;
    std::string_view address(session);
    constexpr std::string_view socketPrefix = "unix:path=";
    // One address only, its socket in plain characters, then at most the bus's guid.
    if (!address.starts_with(socketPrefix) || address.find_first_of(";%") != std::string_view::npos)
        return false;
    address.remove_prefix(socketPrefix.size());
    const std::string socket(address.substr(0, address.find(',')));
    constexpr std::string_view socketName = "/bus";
    if (!socket.starts_with('/') || !socket.ends_with(socketName))
        return false;
    const std::string folder = socket.substr(0, socket.size() - socketName.size());
    return ownedBy(socket, S_IFSOCK) && ownedBy(folder + "/private-keyring", S_IFREG);
}

const bool guarded = [] {
    if (!insidePrivateKeyring()) {
        std::fprintf(stderr,
                     "%s runs only inside the private keyring of scripts/with-keyring, never against your own "
                     "Secret Service (%s set by hand proves nothing).\n"
                     "Run scripts/test, or for example: scripts/with-keyring ctest --test-dir build/test -R %s\n",
                     program_invocation_short_name, marker, program_invocation_short_name);
        std::exit(EXIT_FAILURE);
    }
    return true;
}();

}
