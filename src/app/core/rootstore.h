#pragma once
// Where root certificates of certification centres are looked for when the key folder has none.
//
// The folders are searched after the key folder, in this order, the first matching root winning:
//   1. the per-user folder: $XDG_DATA_HOME/zebkeyconverter/cacerts (an unset or relative
//      XDG_DATA_HOME means ~/.local/share), where a user drops the roots of their certification centre;
//   2. "cacerts" beside the program (in the build tree a link to the project's cacerts/; a copy
//      installed with its roots beside it);
//   3. the system folder <prefix>/share/zebkeyconverter/cacerts, found from the program's own
//      <prefix>/bin (an installed package: /usr/share/zebkeyconverter/cacerts).
// A folder given explicitly (the command line's --root-store) replaces the whole list.
#include <filesystem>
#include <vector>

// The list for a program at `executable` with the given environment values (null: unset).
std::vector<std::filesystem::path> rootStoreFolders(const std::filesystem::path& executable, const char* xdgDataHome,
                                                    const char* home);

// The list for the running program and its environment.
std::vector<std::filesystem::path> defaultRootStoreFolders();
