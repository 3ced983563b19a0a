#include "app/core/diskfolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

#include "app/core/conversion.h"
#include "app/core/zebmessages.h"
#include "platform/zebtext.h"

namespace fs = std::filesystem;

std::u16string TDiskFolder::unusableReason() const
{
    std::error_code ec;
    if (!fs::is_directory(ffolder, ec)) return zebmsg::folderMissing + pathToText(ffolder);
    return {};
}

std::vector<std::string> TDiskFolder::fileNames() const
{
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(ffolder, ec)) return names;
    for (fs::directory_iterator it(ffolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_regular_file(ec2)) names.push_back(it->path().filename().string());  // a link to one counts
    }
    return names;
}

TFileReadStatus TDiskFolder::read(const std::string& name, std::size_t maxBytes, TSecureBytes& out, int& error) const
{
    return readFileUpTo(pathOf(name), maxBytes, out, error);
}

std::u16string TDiskFolder::fileText(const std::string& name) const { return pathToText(pathOf(name)); }

fs::path TDiskFolder::pathOf(const std::string& name) const { return ffolder / fs::path(name); }

TDiskRootStores::TDiskRootStores(std::span<const fs::path> folders) : ffolders(folders.begin(), folders.end())
{
    for (const TDiskFolder& f : ffolders) fpointers.push_back(&f);
}

std::u16string TDiskOutputFolder::prepare()
{
    struct stat st {};
    if (::lstat(ffolder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        if (S_ISLNK(st.st_mode)) {
            if (::stat(ffolder.c_str(), &st) != 0) return zebmsg::outputFolderDangling + pathToText(ffolder);
            if (S_ISDIR(st.st_mode)) return {};  // a link to a folder is followed
        }
        return zebmsg::outputFolderNotFolder + pathToText(ffolder);
    }
    if (::mkdir(ffolder.c_str(), 0777) == 0 || errno == EEXIST) {
        if (::stat(ffolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return zebmsg::outputFolderNotFolder + pathToText(ffolder);
    }
    const int err = errno;
    return zebmsg::outputFolderFailed + pathToText(ffolder) + u": " + zebtext::fromUtf8(std::strerror(err));
}

TOutputWriteResult TDiskOutputFolder::write(std::span<const TNamedOutput> files)
{
    std::vector<TOutputFile> onDisk;
    for (const TNamedOutput& f : files) onDisk.push_back({pathOf(f.name), f.bytes});
    const TSetWriteResult r = writeFileSet(ffolder, onDisk, foptions);
    TOutputWriteResult result;
    result.outcome = r.outcome;
    if (r.outcome != TSetWriteOutcome::failed) return result;
    result.failedText = pathToText(r.failedFile);
    result.error = r.error;
    for (const fs::path& p : r.replaced)
        for (const TNamedOutput& f : files)
            if (pathOf(f.name) == p) result.replaced.push_back(f.name);
    return result;
}

std::u16string TDiskOutputFolder::fileText(const std::string& name) const { return pathToText(pathOf(name)); }

std::u16string TDiskOutputFolder::placeText() const { return pathToText(ffolder); }

fs::path TDiskOutputFolder::pathOf(const std::string& name) const { return ffolder / fs::path(name); }

bool TDiskConversionFolders::open(TConversionUi& ui)
{
    const std::optional<fs::path> chosen = ui.chooseFolder(zebmsg::folderDialogTitle);
    if (!chosen) return false;
    fkey.emplace(*chosen);
    foutput.emplace(*chosen / "mykeys", foptions);  // created only when there is something to write
    return true;
}
