// Keeps the tests away from the real user's folders and from each other. ctest points HOME and
// XDG_* into the build tree, but it runs every test as its own process, many at once, and the
// processor and several tests create fixed names there (the presets and impulse-response folders,
// test folders of a fixed name). So before any test runs (the folder functions cache their paths
// on first use), each process moves HOME and XDG_* to a fresh folder of its own, made with mkdtemp
// inside the given home (or under /tmp when the binary is started by hand with the real HOME),
// and removes it when the process ends.
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <ftw.h>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace
{
std::string redirectedHome;

// Removed by the bytes of its names: JUCE's listings leave names that are not UTF-8 out, so JUCE
// cannot remove a folder where a test put one.
void removeRedirectedHome()
{
    if (!redirectedHome.empty())
        ::nftw(
            redirectedHome.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
}

bool homeIsTheRealOne(const char* home)
{
    if (home == nullptr || *home == '\0')
        return true;
    if (const auto* pw = getpwuid(getuid()))
        return juce::File(home) == juce::File(pw->pw_dir);
    return false;
}

const bool homeRedirected = [] {
    const char* home = std::getenv("HOME");
    std::string base = homeIsTheRealOne(home) ? std::string("/tmp") : std::string(home);
    (void) juce::File(base).createDirectory();
    std::string pattern = base + "/trubaxon-test-home-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort(); // never run against the real home, nor a home shared with other test processes
    redirectedHome = pattern;
    setenv("HOME", pattern.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (redirectedHome + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (redirectedHome + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (redirectedHome + "/.cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (redirectedHome + "/Documents").c_str(), 1);
    std::atexit(removeRedirectedHome);
    return true;
}();
} // namespace
