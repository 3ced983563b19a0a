/*
 * Builds the ordered list of root-store folders from the program's location and two environment
 * values. The default list is built the same way from the running executable's path and the real
 * environment.
 */
#include "app/core/rootstore.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

std::vector<fs::path> rootStoreFolders(const fs::path& executable, const char* xdgDataHome, const char* home)
{
    std::vector<fs::path> folders;
    fs::path dataHome;
    if (xdgDataHome != nullptr && fs::path(xdgDataHome).is_absolute()) dataHome = xdgDataHome;
    else if (home != nullptr && fs::path(home).is_absolute()) dataHome = fs::path(home) / ".local" / "share";
    // With neither value absolute, no per-user folder is listed.
    if (!dataHome.empty()) folders.push_back(dataHome / "zebkeyconverter" / "cacerts");

    const fs::path programFolder = executable.parent_path();
    folders.push_back(programFolder / "cacerts");
    // For /usr/bin/zebkeyconverter this adds /usr/share/zebkeyconverter/cacerts. A program in / or
    // given without a folder gets no such entry.
    if (programFolder.has_parent_path() && programFolder != programFolder.root_path())
        folders.push_back(programFolder.parent_path() / "share" / "zebkeyconverter" / "cacerts");
    return folders;
}

std::vector<fs::path> defaultRootStoreFolders()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::path("zebkeyconverter");  // no /proc: "cacerts" in the current folder
    // A bare program name has no parent folder, so the list holds only the per-user folder and a
    // relative cacerts.
    return rootStoreFolders(exe, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}
