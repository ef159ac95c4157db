#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Linked into every test program: before main runs, HOME and the XDG folders point into a fresh temporary
// folder that is removed at exit. No test reads or writes the user's files (settings, the database, Qt's
// ~/.qttest, fontconfig's user fonts), and none finds what another program or an earlier run left behind.
// Fonts come from the tests' own fontconfig configuration, so no result depends on the fonts and font rules
// a machine happens to have installed.
namespace {

namespace fs = std::filesystem;

[[noreturn]] void giveUp(const char *what, const std::string &path)
{
    std::fprintf(stderr, "test set-up: cannot %s %s\n", what, path.c_str());
    std::exit(EXIT_FAILURE);
}

class PrivateHome
{
public:
    PrivateHome()
    {
        std::string pattern = (fs::temp_directory_path() / "clipstead-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            giveUp("create", pattern);
        m_root = pattern;

        setenv("HOME", m_root.c_str(), 1);
        const struct
        {
            const char *variable;
            const char *folder;
        } locations[] = {
            {"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"},
            {"XDG_STATE_HOME", ".local/state"}, {"XDG_RUNTIME_DIR", "runtime"},
        };
        for (const auto &location : locations) {
            const fs::path folder = m_root / location.folder;
            std::error_code error;
            fs::create_directories(folder, error);
            if (error)
                giveUp("create", folder.string());
            setenv(location.variable, folder.c_str(), 1);
        }
        // Qt refuses a runtime folder that others may enter.
        chmod((m_root / "runtime").c_str(), 0700);

        setenv("FONTCONFIG_FILE", CLIPSTEAD_TEST_FONTS_CONFIGURATION, 1);
    }

    ~PrivateHome()
    {
        // A forked child that exits through here must not take its parent's home with it.
        if (getpid() != m_owner)
            return;
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

private:
    fs::path m_root;
    const pid_t m_owner = getpid();
};

const PrivateHome home;

}
