#pragma once

// The presets folder and the debug log hang off HOME: every fuzz process gets a fresh one of its
// own, removed at exit, so a fuzz run never touches a real user's files.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tamborix::fuzz
{
inline std::string& homeFolder()
{
    static std::string folder;
    return folder;
}

inline void removeHomeFolder()
{
    std::error_code ignored;
    if (! homeFolder().empty())
        std::filesystem::remove_all (homeFolder(), ignored);
}

/** Points HOME and XDG_CONFIG_HOME at a new folder made from pattern (ending in "XXXXXX"). */
inline void useFreshHome (std::string pattern)
{
    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();

    homeFolder() = pattern;
    setenv ("HOME", pattern.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    std::atexit (removeHomeFolder);
}
} // namespace tamborix::fuzz
