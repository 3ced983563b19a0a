/*
 * Sets up a mounted exFAT image in the constructor, step by step: a temporary directory, an 8 MB
 * image, a loop device, then a FUSE mount. Any failing step stores a reason in fwhy and returns,
 * leaving fmounted false. The destructor undoes only the steps whose state was recorded, unmount
 * first, then the loop device, then the files.
 */
#include "support/exfatmount.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "support/testsupport.h"

namespace zebtest {

namespace {

// Runs a shell command; its standard output without the final new line, or nullopt on failure.
bool runCommand(const std::string& command, std::string& output)
{
    output.clear();
    // Standard error is discarded, so output holds standard output alone.
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return false;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), p) != nullptr) output += buf.data();
    while (!output.empty() && output.back() == '\n') output.pop_back();
    // True only when the command exits with status 0.
    return ::pclose(p) == 0;
}

} // namespace

TExfatMount::TExfatMount()
{
    if (::geteuid() != 0) {
        fwhy = "not root: no loop device can be set up";
        return;
    }
    fwork = makeTempDir("exfat");
    fmountPoint = fwork / "mnt";
    std::filesystem::create_directory(fmountPoint);
    const std::string image = (fwork / "image").string();
    std::string out;
    if (!runCommand("truncate -s 8M '" + image + "' && mkfs.exfat '" + image + "'", out)) {
        fwhy = "mkfs.exfat failed (exfatprogs installed?)";
        return;
    }
    // With --show, losetup prints the device it attached; empty output counts as failure.
    if (!runCommand("losetup -f --show '" + image + "'", out) || out.empty()) {
        fwhy = "no loop device";
        return;
    }
    floop = out;
    if (!runCommand("mount.exfat-fuse -o umask=077 '" + floop + "' '" + fmountPoint.string() + "'", out)) {
        fwhy = "mount.exfat-fuse failed (exfat-fuse installed, /dev/fuse present?)";
        return;
    }
    fmounted = true;
}

// The unmount must come before the loop device is detached; failures are ignored, and remove_all
// reports through ec instead of throwing.
TExfatMount::~TExfatMount()
{
    std::string out;
    if (fmounted) runCommand("umount '" + fmountPoint.string() + "'", out);
    if (!floop.empty()) runCommand("losetup -d '" + floop + "'", out);
    if (!fwork.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(fwork, ec);
    }
}

} // namespace zebtest
