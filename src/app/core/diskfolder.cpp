/*
 * Implements the disk-backed folders of a conversion. TDiskConversionFolders::open asks the UI for
 * the key folder, then builds a TDiskFolder over it and a TDiskOutputFolder over its "mykeys"
 * sub-folder. TDiskRootStores holds the root store folders and hands out pointers to them. The
 * output folder is prepared before it is written; write passes the whole set to writeFileSet and
 * turns the resulting paths back into names and message texts.
 */
#include "app/core/diskfolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

#include "app/core/conversion.h"
#include "app/core/zebmessages.h"
#include "platform/zebtext.h"

namespace fs = std::filesystem;

std::u16string TDiskFolder::unusableReason() const
{
    std::error_code ec;
    if (!fs::is_directory(ffolder, ec)) return zebmsg::folderMissing + pathForMessage(ffolder);
    return {};
}

std::vector<std::string> TDiskFolder::fileNames() const
{
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(ffolder, ec)) return names;
    // A listing error stops the loop and keeps the names gathered so far rather than failing.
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

std::u16string TDiskFolder::fileText(const std::string& name) const { return pathForMessage(pathOf(name)); }

fs::path TDiskFolder::pathOf(const std::string& name) const { return ffolder / fs::path(name); }

TDiskRootStores::TDiskRootStores(std::span<const fs::path> folders) : ffolders(folders.begin(), folders.end())
{
    // The pointers point into ffolders, which is filled once in the initializer and not changed
    // afterwards, so they stay valid; copying is deleted because a copy would still point at the
    // original's elements.
    for (const TDiskFolder& f : ffolders) fpointers.push_back(&f);
}

std::u16string TDiskOutputFolder::prepare()
{
    const std::u16string shownFolder = pathForMessage(ffolder);
    struct stat st {};
    // lstat comes first so that a symbolic link can be told apart from what it points to.
    if (::lstat(ffolder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        if (S_ISLNK(st.st_mode)) {
            if (::stat(ffolder.c_str(), &st) != 0) return zebmsg::outputFolderDangling + shownFolder;
            if (S_ISDIR(st.st_mode)) return {};  // a link to a folder is followed
        }
        return zebmsg::outputFolderNotFolder + shownFolder;
    }
    if (::mkdir(ffolder.c_str(), 0777) == 0) {
        fcreated = true;
        return {};
    }
    // Something appeared between lstat and mkdir, so it is checked again, this time following
    // links.
    if (errno == EEXIST) {
        if (::stat(ffolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return zebmsg::outputFolderNotFolder + shownFolder;
    }
    // errno is saved before the message is built, since the later calls may change it.
    const int err = errno;
    return zebmsg::outputFolderFailed + shownFolder + u": " + zebtext::fromUtf8(std::strerror(err));
}

TOutputWriteResult TDiskOutputFolder::write(std::span<const TNamedOutput> files)
{
    std::vector<TOutputFile> onDisk;
    for (const TNamedOutput& f : files) onDisk.push_back({pathOf(f.name), f.bytes});
    const TSetWriteResult r = writeFileSet(ffolder, onDisk, foptions);
    TOutputWriteResult result;
    result.outcome = r.outcome;
    for (const fs::path& p : r.restored) result.restoredTexts.push_back(pathForMessage(p));
    for (const fs::path& p : r.interrupted) result.interruptedTexts.push_back(pathForMessage(p));
    // Written and other non-failed outcomes carry no failure texts.
    if (r.outcome != TSetWriteOutcome::failed) return result;
    // a failure before anything was written (a lock the file system refuses, a name it cannot hold)
    // leaves no empty folder behind that this conversion made; rmdir removes only an empty one
    if (fcreated && r.replaced.empty() && ::rmdir(ffolder.c_str()) == 0) fcreated = false;
    result.failedText = pathForMessage(r.failedFile);
    result.error = r.error;
    if (!r.sameAs.empty()) result.sameAsText = pathForMessage(r.sameAs);
    // Each replaced path is matched back to its output name by comparing full paths.
    for (const fs::path& p : r.replaced)
        for (const TNamedOutput& f : files)
            if (pathOf(f.name) == p) result.replaced.push_back(f.name);
    return result;
}

std::u16string TDiskOutputFolder::fileText(const std::string& name) const { return pathForMessage(pathOf(name)); }

std::u16string TDiskOutputFolder::placeText() const { return pathForMessage(ffolder); }

fs::path TDiskOutputFolder::pathOf(const std::string& name) const { return ffolder / fs::path(name); }

bool TDiskConversionFolders::open(TConversionUi& ui)
{
    const std::optional<fs::path> chosen = ui.chooseFolder(zebmsg::folderDialogTitle);
    // On cancel fkey and foutput stay empty, so keyFolder and outputFolder must not be called.
    if (!chosen) return false;
    fkey.emplace(*chosen);
    foutput.emplace(*chosen / "mykeys", foptions);  // created only when there is something to write
    return true;
}
