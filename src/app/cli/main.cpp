// zebkeyconverter-cli: the conversion workflow on the command line.
#include <clocale>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

#include "app/cli/zebcli.h"

int main(int argc, char** argv)
{
    // The environment's locale for everything, then numeric formatting back to C, so numbers print
    // the same whatever locale the user has.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::string> args(argv + 1, argv + argc);
    int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    int rc = run(args, std::cout, std::cerr, tty);
    if (tty >= 0) ::close(tty);
    return rc;
}
