#pragma once
// A real case-insensitive file system for tests: a small exFAT image on a loop device, mounted with
// the FUSE exFAT driver (the kernel here may have no exFAT or vfat of its own). Needs root,
// mkfs.exfat (exfatprogs), mount.exfat-fuse (exfat-fuse) and losetup.
#include <filesystem>
#include <string>

namespace zebtest {

class TExfatMount {
public:
    TExfatMount();  // tries to mount; see mounted() and why()
    ~TExfatMount(); // unmounts and removes the image
    TExfatMount(const TExfatMount&) = delete;
    TExfatMount& operator=(const TExfatMount&) = delete;

    bool mounted() const { return fmounted; }
    const std::string& why() const { return fwhy; }  // why it could not be mounted
    const std::filesystem::path& root() const { return fmountPoint; }

private:
    std::filesystem::path fwork, fmountPoint;
    std::string floop, fwhy;
    bool fmounted = false;
};

} // namespace zebtest
