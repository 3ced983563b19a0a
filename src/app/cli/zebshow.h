#pragma once
// `zebkeyconverter-cli show FILE...`: what a certificate file or a key file holds, in Ukrainian,
// without revealing any secret.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/securewipe.h"

// Prints every file; a key file needs the container password, asked for (once) through
// `askPassword` only when a key file is met (it returns false when no password can be had).
// Returns 0 when every file could be shown, else the exit code of the last failure.
int showFiles(const std::vector<std::string>& files, std::ostream& out, std::ostream& err,
              const std::function<bool(TSecurePassword&)>& askPassword);
