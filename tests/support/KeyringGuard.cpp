#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// Linked into every test program. A program that reaches the Secret Service, however indirectly, saves and
// removes items under the application's own names; on the user's session bus those would be the user's own
// secrets. So no test program starts unless its session bus is the private one of scripts/with-keyring, or
// none at all.
namespace {

// The wrapper sets this to the random token it wrote beside its bus's socket.
constexpr const char *marker = "CLIPSTEAD_PRIVATE_KEYRING";
// Far more than the wrapper's token; a larger file is not one of its.
constexpr off_t maximumTokenSize = 4096;

bool ownedBy(const std::string &path, mode_t type)
{
    struct stat status{};
    return lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type && status.st_uid == getuid();
}

// The content of a small regular file of ours, read without following a link; none when `path` is
// anything else.
std::optional<std::string> tokenIn(const std::string &path)
{
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    std::optional<std::string> token;
    struct stat status{};
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == getuid()
        && status.st_size <= maximumTokenSize) {
        // A regular file this small is read whole at once.
        std::string content(std::size_t(status.st_size), '\0');
        if (read(file, content.data(), content.size()) == ssize_t(content.size()))
            token = std::move(content);
    }
    close(file);
    return token;
}

// The socket of a bus address that names one socket, in plain characters, and at most the bus's guid after it.
std::optional<std::string> socketOf(std::string_view address)
{
    constexpr std::string_view socketPrefix = "unix:path=";
    if (!address.starts_with(socketPrefix) || address.find_first_of(";%") != std::string_view::npos)
        return std::nullopt;
    address.remove_prefix(socketPrefix.size());
    std::string socket(address.substr(0, address.find(',')));
    if (!socket.starts_with('/'))
        return std::nullopt;
    return socket;
}

// The marker alone proves nothing: an IDE or a shell profile may set it, or keep it from an earlier run, and
// a file can be put beside any socket by hand. The session bus must be a socket "bus" of ours in a folder
// whose token file holds the marker's value, a random one the wrapper wrote there for this session alone;
// the wrapper removes the folder when its session ends.
bool insidePrivateKeyring(const char *session)
{
    const char *token = std::getenv(marker);
    if (!token || !*token)
        return false;
    const std::optional<std::string> socket = socketOf(session);
    constexpr std::string_view socketName = "/bus";
    if (!socket || !socket->ends_with(socketName))
        return false;
    const std::string folder = socket->substr(0, socket->size() - socketName.size());
    return ownedBy(*socket, S_IFSOCK) && tokenIn(folder + "/private-keyring") == std::string_view(token);
}

// A session bus whose socket does not exist reaches no keyring at all. A test starts itself again that way
// to see what the application does without a Secret Service.
bool withoutSessionBus(const char *session)
{
    const std::optional<std::string> socket = socketOf(session);
    struct stat status{};
    return socket && lstat(socket->c_str(), &status) != 0 && errno == ENOENT;
}

const bool guarded = [] {
    const char *session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session || !(insidePrivateKeyring(session) || withoutSessionBus(session))) {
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
