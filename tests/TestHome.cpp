// Keeps the tests away from the real user's folders. ctest already points HOME and XDG_* into the
// build tree; when the binary is started by hand with the real HOME, redirect everything to a
// fresh temporary folder before any test runs (the folder functions cache their paths on first use).
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace
{
std::string redirectedHome;

void removeRedirectedHome()
{
    if (!redirectedHome.empty())
        juce::File(redirectedHome).deleteRecursively();
}

bool homeIsTheRealOne()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return true;
    if (const auto* pw = getpwuid(getuid()))
        return juce::File(home) == juce::File(pw->pw_dir);
    return false;
}

const bool homeRedirected = [] {
    if (!homeIsTheRealOne())
        return false;
    char pattern[] = "/tmp/trubaxon-test-home-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort(); // never run against the real home
    redirectedHome = pattern;
    setenv("HOME", pattern, 1);
    setenv("XDG_CONFIG_HOME", (redirectedHome + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (redirectedHome + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (redirectedHome + "/.cache").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (redirectedHome + "/Documents").c_str(), 1);
    std::atexit(removeRedirectedHome);
    return true;
}();
} // namespace
