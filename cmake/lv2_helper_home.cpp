// Linked into the LV2 manifest generator that runs after every build of the LV2 bundle. The
// generator instantiates the plug-in, whose constructor creates the user's presets and
// impulse-response folders; a build must never touch the real home, so before main() runs the
// generator gets a throw-away home of its own, removed again when it exits.

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

namespace
{
std::string scratchHome;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

void removeScratchHome()
{
    if (!scratchHome.empty())
        ::nftw(scratchHome.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

const bool homeRedirected = []
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trubaxon-lv2-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return false;
    scratchHome = pattern;
    ::setenv("HOME", scratchHome.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (scratchHome + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratchHome + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (scratchHome + "/.cache").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (scratchHome + "/Documents").c_str(), 1);
    std::atexit(removeScratchHome);
    return true;
}();
} // namespace
