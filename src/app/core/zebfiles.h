#pragma once
// Files of the workflow: bounded reads, atomic writes of one file or of a whole set, folder listings,
// output names.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/securewipe.h"
#include "platform/zebexception.h"

// An input or output failure on a file; the message names the file.
class zebfileexception : public zebexception {
public:
    using zebexception::zebexception;
};

// Reads the whole file; throws zebfileexception when it cannot (also for anything that is not a
// regular file: a folder, a FIFO or a device is refused without blocking on it).
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path);

// How a bounded read ended.
enum class TFileReadStatus {
    ok,
    missing,     // no such file (also a dangling symbolic link or a missing folder on the way)
    notRegular,  // a folder, FIFO, socket or device
    unreadable,  // present but cannot be opened or read (permissions, I/O error); error holds errno
    tooLarge,    // more than maxBytes
};

// Reads a regular file of at most maxBytes into `out`. Never blocks on a FIFO and never reads more
// than maxBytes + 1 bytes, whatever the file claims.
TFileReadStatus readFileUpTo(const std::filesystem::path& path, size_t maxBytes, std::vector<uint8_t>& out,
                             int& error);
TFileReadStatus readFileUpTo(const std::filesystem::path& path, size_t maxBytes, TSecureBytes& out, int& error);

// The system calls that write files, behind an interface so that tests can make any of them fail.
class TFileOps {
public:
    virtual ~TFileOps() = default;
    virtual ssize_t write(int fd, const void* data, size_t size);
    virtual int fsync(int fd);
    virtual int rename(const char* from, const char* to);
    // A rename that never replaces: -1 with EEXIST when `to` exists (on a case-insensitive file system
    // also under another letter case); EINVAL or ENOSYS where the file system cannot do it.
    virtual int renameNoReplace(const char* from, const char* to);
    virtual int link(const char* from, const char* to);  // never follows a symbolic link at `from`
    static TFileOps& system();
};

struct TWriteOptions {
    TFileOps* ops = nullptr;                           // nullptr: TFileOps::system()
    std::chrono::milliseconds lockWait{10000};         // how long to wait for another writer of the folder
};

// One file of an output set.
struct TOutputFile {
    std::filesystem::path path;
    std::span<const uint8_t> bytes;
};

enum class TSetWriteOutcome { written, busy, failed };

struct TSetWriteResult {
    TSetWriteOutcome outcome = TSetWriteOutcome::failed;
    std::filesystem::path failedFile;               // the file whose write or replacement failed
    int error = 0;                                  // its errno
    // After a failure: the files that now hold the new bytes because putting back what they held
    // before was impossible; empty when every file is as it was before the call.
    std::vector<std::filesystem::path> replaced;
    // When failedFile turned out to be the same file as another file of the set (error EEXIST: a file
    // system that does not tell the two names apart): that other file. Nothing was replaced.
    std::filesystem::path sameAs;
    // A writer of this folder that ended in the middle of replacing its set (killed, power lost)
    // leaves a record of it; the next writer finishes that set's way back before it writes its own:
    // `restored`: files put back as they were before the interrupted write;
    // `interrupted`: files the interrupted write left that cannot be told apart from files written
    // since (kept as they are: they may be a mixture of two sets).
    std::vector<std::filesystem::path> restored, interrupted;
};

// Writes every file of `files` (all in `folder`) so that the folder ends up with the whole new set or
// with the set it had before:
//  - an exclusive advisory lock on the folder serialises writers of one folder; when another writer
//    holds it for longer than options.lockWait the result is `busy` and nothing is touched;
//  - a set that a writer left half replaced (see TSetWriteResult::restored) is put back first; then
//    temporaries of writers that no longer run are removed (short hidden names ".zebtmp-…",
//    ".zebold-…", ".zebset-…", and the NAME.tmp-PID-RAND, NAME.old-PID-RAND of earlier versions);
//  - all files are first written to temporaries with short names (created exclusively, never through
//    a symbolic link) and flushed to the disk; a record of the set is flushed before any name is
//    touched;
//  - no file of the set may be another file of the set: names that already exist must be distinct
//    files (device and inode), and names that do not exist yet are created exclusively before any
//    existing name is replaced, so that on a case-insensitive file system "A.pfx" and "a.pfx" fail
//    (EEXIST, `sameAs`) with nothing replaced;
//  - existing names are then replaced one after the other, each old file kept as a hard link until
//    the whole set is in place; a failed rename puts back the files already replaced;
//  - once in place, every name must hold the file written for it (a name that holds anything else is
//    a failure, never reported as written); the folder is flushed before the record goes;
//  - a new file is mode 0600; a file that replaces a regular file keeps its permission bits only where
//    they are narrower (mode & 0600), never wider ones, set-id or sticky bits; a symbolic link at a
//    name is replaced by a regular file;
//  - no temporary of this call is left behind, whatever fails.
TSetWriteResult writeFileSet(const std::filesystem::path& folder, std::span<const TOutputFile> files,
                             const TWriteOptions& options = {});

// One file written as a set of one; throws zebfileexception when it cannot be written.
void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Regular files of a folder whose extension (text from the last ".") is exactly one of `extensions`
// (case-sensitive), in name order. A missing folder gives an empty list.
std::vector<std::filesystem::path> listFilesWithExtensions(const std::filesystem::path& folder,
                                                           const std::vector<std::string>& extensions);

// True when `name` is a plain file name: not empty, no "/" or "\", not "." or "..", no NUL.
bool isPlainFileName(const std::u16string& name);

// The date text of an output file name: the user's short date format (LC_TIME) with the year always
// written with four digits, and characters that a file name cannot hold ("/", "\", ":" and control
// characters) replaced by "-". In the C/POSIX locale: dd.mm.yyyy.
std::u16string shortDateForFileName(double localDateTime);
// The same with an explicit date format in strftime notation (the D_FMT of a locale).
std::u16string dateTextForFileName(double localDateTime, const std::string& dateFormat);

// The current local date-time (days since 1899-12-30).
double localNow();

// A path from UTF-16 text and back.
std::filesystem::path pathFromText(const std::u16string& text);
std::u16string pathToText(const std::filesystem::path& path);
// A path as a message shows it: control characters escaped (zebtext::escapeControls), and each byte
// that is not part of valid UTF-8 shown as "\xNN" instead of turning into U+FFFD.
std::u16string pathForMessage(const std::filesystem::path& path);
// A file name as text for new names made from it: valid UTF-8 as it is, each byte that is not part of
// it as "\xNN" (never U+FFFD, which would make different names one).
std::u16string textOfFileName(std::string_view name);
// True when the bytes of the path are valid UTF-8 (a name from the folder that text can name exactly).
bool isUtf8Path(const std::filesystem::path& path);
