#include "app/core/zebfiles.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>

#include "app/core/zebcasefold.h"
#include "platform/zebtext.h"
#include "platform/zebtime.h"

namespace fs = std::filesystem;

namespace {

std::string describe(const char* what, const fs::path& path, int err)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

// Closes a descriptor on every path out of a scope.
struct TFd {
    int fd = -1;
    explicit TFd(int f) : fd(f) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd()
    {
        if (fd >= 0) ::close(fd);
    }
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

// Reads at most `limit` bytes; false with errno set on a read error. The bounce buffer is wiped
// when the bytes go to a secure vector.
template<class Bytes>
bool readUpTo(int fd, size_t limit, Bytes& out)
{
    uint8_t buf[65536];
    bool ok = true;
    while (out.size() < limit) {
        const size_t want = std::min(sizeof buf, limit - out.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    if constexpr (std::is_same_v<Bytes, TSecureBytes>) {
        const int saved = errno;
        secureWipe(buf, sizeof buf);
        errno = saved;
    }
    return ok;
}

const char* const kTempMarks[] = {".tmp-", ".old-"};

// Names of this writer's own files in a folder: short, so that a file name of any valid length can
// be written, and hidden. What follows the prefix is 16 hexadecimal digits.
constexpr std::string_view kTmpPrefix = ".zebtmp-";  // a file being written
constexpr std::string_view kOldPrefix = ".zebold-";  // the file a name held before, while a set is replaced
constexpr std::string_view kSetPrefix = ".zebset-";  // the record of a set being replaced
constexpr size_t kRandomDigits = 16;

std::string shortName(std::string_view prefix)
{
    std::random_device rd;
    const uint64_t r = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    char digits[kRandomDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(r));
    return std::string(prefix) + digits;
}

bool isShortName(const std::string& name, std::string_view prefix)
{
    if (name.size() != prefix.size() + kRandomDigits || name.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The process id in a name NAME.tmp-PID-RAND or NAME.old-PID-RAND (earlier versions) where NAME is an
// output file (.pfx, .p8c, .p7b); 0 when the name is not one of these.
pid_t temporaryOwner(const std::string& name)
{
    for (const char* mark : kTempMarks) {
        const auto at = name.rfind(mark);
        if (at == std::string::npos || at < 5) continue;
        const std::string ext = name.substr(at - 4, 4);
        if (ext != ".pfx" && ext != ".p8c" && ext != ".p7b") continue;
        const std::string rest = name.substr(at + std::strlen(mark));
        const auto dash = rest.find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size() || dash > 9) continue;
        const std::string pid = rest.substr(0, dash), rnd = rest.substr(dash + 1);
        auto digits = [](const std::string& s) {
            return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!digits(pid) || !digits(rnd) || rnd.size() > 10) continue;
        return static_cast<pid_t>(std::stol(pid));
    }
    return 0;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

void unlinkIfNotFolder(const fs::path& p)
{
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(p.c_str());
}

// Removes the temporaries of writers that no longer run: with the folder locked, every short name
// belongs to a writer that has ended (except the backups in `keep`, which a set that could not be
// put back still needs); a name of an earlier version when its process is gone.
void removeStaleTemporaries(const fs::path& folder, const std::vector<std::string>& keep)
{
    for (const auto& name : namesIn(folder)) {
        bool stale = false;
        if (isShortName(name, kTmpPrefix) || isShortName(name, kOldPrefix)) {
            stale = std::find(keep.begin(), keep.end(), name) == keep.end();
        } else if (const pid_t pid = temporaryOwner(name); pid > 0 && pid != ::getpid()) {
            stale = ::kill(pid, 0) != 0 && errno == ESRCH;  // alive, or not ours to judge
        }
        if (stale) unlinkIfNotFolder(folder / name);
    }
}

// Holds an exclusive advisory lock on a folder for the lifetime of the object.
class TFolderLock {
public:
    // errno-style result: 0 locked, EWOULDBLOCK still held by another writer after `wait`, other: failure.
    int acquire(const fs::path& folder, std::chrono::milliseconds wait)
    {
        ffd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (ffd < 0) return errno;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (::flock(ffd, LOCK_EX | LOCK_NB) == 0) return 0;
            const int err = errno;
            if (err == EINTR) continue;
            if (err != EWOULDBLOCK) return err;
            if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~TFolderLock()
    {
        if (ffd >= 0) ::close(ffd);  // releases the lock
    }

private:
    int ffd = -1;
};

// The permission bits of a new file at a name: 0600, or narrower ones of the regular file it replaces
// (a key file is never readable by anyone but its owner, whatever the file before it allowed).
mode_t modeFor(const struct stat* old)
{
    if (old != nullptr && S_ISREG(old->st_mode)) return old->st_mode & 0600;
    return 0600;
}

int writeAll(TFileOps& ops, int fd, std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ops.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Creates `name` exclusively (never through a symbolic link), writes and flushes it; errno-style
// result. `fd` is set once the file exists and stays open (the caller closes it).
int writeTemporary(TFileOps& ops, const fs::path& name, std::span<const uint8_t> bytes, mode_t mode, int& fd)
{
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    if (int err = writeAll(ops, fd, bytes)) return err;
    if (::fchmod(fd, mode) != 0) return errno;
    if (ops.fsync(fd) != 0) return errno;
    return 0;
}

void syncFolder(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One file of a set as its record holds it: the name, the backup of the file it held before (empty:
// none), whether it held one, and the identity of the new file.
struct TRecordEntry {
    std::string name, backup;
    bool hadOld = false;
    uint64_t dev = 0, ino = 0, size = 0;
};

constexpr std::string_view kRecordMagic = "zebset 1";

// Fields separated by NUL bytes (file names may hold any other byte).
std::vector<uint8_t> encodeRecord(const std::vector<TRecordEntry>& entries)
{
    std::string text(kRecordMagic);
    text.push_back('\0');
    auto field = [&](const std::string& f) {
        text += f;
        text.push_back('\0');
    };
    for (const auto& e : entries) {
        field(e.name);
        field(e.backup);
        field(e.hadOld ? "1" : "0");
        field(std::to_string(e.dev));
        field(std::to_string(e.ino));
        field(std::to_string(e.size));
    }
    field("end");
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool decodeRecord(const std::vector<uint8_t>& bytes, std::vector<TRecordEntry>& entries)
{
    std::vector<std::string> fields;
    std::string current;
    for (uint8_t b : bytes) {
        if (b == 0) {
            fields.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(b));
        }
    }
    if (!current.empty() || fields.size() < 2 || fields.front() != kRecordMagic || fields.back() != "end") return false;
    if ((fields.size() - 2) % 6 != 0) return false;
    auto number = [](const std::string& s, uint64_t& v) {
        if (s.empty() || s.size() > 20) return false;
        v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + static_cast<uint64_t>(c - '0');
        }
        return true;
    };
    for (size_t i = 1; i + 1 < fields.size(); i += 6) {
        TRecordEntry e;
        e.name = fields[i];
        e.backup = fields[i + 1];
        if (e.name.empty() || e.name.find('/') != std::string::npos || e.name == "." || e.name == "..") return false;
        if (!e.backup.empty() && !isShortName(e.backup, kOldPrefix)) return false;
        if (fields[i + 2] != "0" && fields[i + 2] != "1") return false;
        e.hadOld = fields[i + 2] == "1";
        if (!number(fields[i + 3], e.dev) || !number(fields[i + 4], e.ino) || !number(fields[i + 5], e.size))
            return false;
        entries.push_back(std::move(e));
    }
    return true;
}

bool holdsNewFile(const struct stat& st, const TRecordEntry& e)
{
    return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_dev) == e.dev && static_cast<uint64_t>(st.st_ino) == e.ino &&
           static_cast<uint64_t>(st.st_size) == e.size;
}

// Puts back the sets that writers left half replaced (their records are still there: with the
// folder locked, no writer that runs has one). Backups that could not be put back go to `keep`.
void recoverInterruptedSets(const fs::path& folder, TFileOps& ops, TSetWriteResult& result,
                            std::vector<std::string>& keep)
{
    for (const auto& recordName : namesIn(folder)) {
        if (!isShortName(recordName, kSetPrefix)) continue;
        const fs::path recordPath = folder / recordName;
        std::vector<uint8_t> bytes;
        int error = 0;
        std::vector<TRecordEntry> entries;
        if (readFileUpTo(recordPath, 1024 * 1024, bytes, error) != TFileReadStatus::ok ||
            !decodeRecord(bytes, entries)) {
            unlinkIfNotFolder(recordPath);  // not a record this program wrote
            continue;
        }
        bool complete = true;  // every backup went back; otherwise the record stays for the next writer
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const TRecordEntry& e = *it;
            const fs::path target = folder / e.name;
            struct stat now {}, backup {};
            const bool present = ::lstat(target.c_str(), &now) == 0;
            if (!e.backup.empty() && ::lstat((folder / e.backup).c_str(), &backup) == 0) {
                const fs::path backupPath = folder / e.backup;
                if (present && sameFile(now, backup)) {
                    ::unlink(backupPath.c_str());  // the name was never replaced
                } else if (ops.rename(backupPath.c_str(), target.c_str()) == 0) {
                    result.restored.insert(result.restored.begin(), target);
                } else {
                    keep.push_back(e.backup);
                    complete = false;
                    result.interrupted.insert(result.interrupted.begin(), target);
                }
            } else if (!e.hadOld) {
                if (!present) continue;
                if (holdsNewFile(now, e) && ::unlink(target.c_str()) == 0)
                    result.restored.insert(result.restored.begin(), target);
                else
                    result.interrupted.insert(result.interrupted.begin(), target);
            } else if (present && holdsNewFile(now, e)) {
                // replaced without a backup (no hard links here): what it held before is gone
                result.interrupted.insert(result.interrupted.begin(), target);
            }
        }
        syncFolder(folder);
        if (complete) ::unlink(recordPath.c_str());
    }
}

} // namespace

ssize_t TFileOps::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int TFileOps::fsync(int fd) { return ::fsync(fd); }
int TFileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
int TFileOps::renameNoReplace(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    (void)from;
    (void)to;
    errno = EINVAL;
    return -1;
#endif
}
int TFileOps::link(const char* from, const char* to) { return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }
TFileOps& TFileOps::system()
{
    static TFileOps ops;
    return ops;
}

namespace {

template<class Bytes>
TFileReadStatus readFileUpToInto(const fs::path& path, size_t maxBytes, Bytes& out, int& error)
{
    out.clear();
    error = 0;
    // O_NONBLOCK: opening a FIFO without a writer must not hang; it is refused below
    int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
        error = errno;
        return (error == ENOENT || error == ENOTDIR) ? TFileReadStatus::missing : TFileReadStatus::unreadable;
    }
    TFd fd(raw);
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) {
        error = errno;
        return TFileReadStatus::unreadable;
    }
    if (!S_ISREG(st.st_mode)) return TFileReadStatus::notRegular;
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) return TFileReadStatus::tooLarge;
    out.reserve(static_cast<size_t>(st.st_size));
    if (!readUpTo(fd.fd, maxBytes + 1, out)) {
        error = errno;
        out.clear();
        return TFileReadStatus::unreadable;
    }
    if (out.size() > maxBytes) {  // the file grew while it was read
        out.clear();
        return TFileReadStatus::tooLarge;
    }
    return TFileReadStatus::ok;
}

} // namespace

TFileReadStatus readFileUpTo(const fs::path& path, size_t maxBytes, std::vector<uint8_t>& out, int& error)
{
    return readFileUpToInto(path, maxBytes, out, error);
}

TFileReadStatus readFileUpTo(const fs::path& path, size_t maxBytes, TSecureBytes& out, int& error)
{
    return readFileUpToInto(path, maxBytes, out, error);
}

std::vector<uint8_t> readWholeFile(const fs::path& path)
{
    int raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) throw zebfileexception(describe("Cannot open file", path, errno));
    TFd fd(raw);
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0) throw zebfileexception(describe("Cannot read file", path, errno));
    if (!S_ISREG(st.st_mode))
        throw zebfileexception(describe("Cannot read file", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    if (!readUpTo(fd.fd, SIZE_MAX, bytes)) throw zebfileexception(describe("Cannot read file", path, errno));
    return bytes;
}

namespace {

// Puts `tmp` at `target` only when no file is there (on a case-insensitive file system: under no
// letter case either); errno-style result, EEXIST when one is.
int placeExclusively(TFileOps& ops, const fs::path& tmp, const fs::path& target)
{
    if (ops.renameNoReplace(tmp.c_str(), target.c_str()) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // a file system without an exclusive rename: a hard link is exclusive as well
    if (ops.link(tmp.c_str(), target.c_str()) == 0) {
        ::unlink(tmp.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // neither: with the folder locked, a name that does not exist now is free until the rename
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return EEXIST;
    return ops.rename(tmp.c_str(), target.c_str()) == 0 ? 0 : errno;
}

} // namespace

TSetWriteResult writeFileSet(const fs::path& folder, std::span<const TOutputFile> files, const TWriteOptions& options)
{
    TFileOps& ops = options.ops != nullptr ? *options.ops : TFileOps::system();
    TSetWriteResult result;
    auto fail = [&](const fs::path& file, int err) {
        result.outcome = TSetWriteOutcome::failed;
        result.failedFile = file;
        result.error = err;
        return result;
    };

    TFolderLock lock;
    if (int err = lock.acquire(folder, options.lockWait)) {
        if (err == EWOULDBLOCK) {
            result.outcome = TSetWriteOutcome::busy;
            return result;
        }
        return fail(folder, err);
    }
    std::vector<std::string> keep;
    recoverInterruptedSets(folder, ops, result, keep);
    removeStaleTemporaries(folder, keep);

    struct TStep {
        fs::path tmp, backup;
        int fd = -1;
        struct stat made {};  // the new file
        struct stat old {};   // what the name held before, when existed
        bool existed = false, placed = false;
    };
    std::vector<TStep> steps(files.size());
    fs::path record;
    // whatever happens, nothing of this call but the files in place stays
    struct TCleanup {
        std::vector<TStep>& steps;
        fs::path& record;
        ~TCleanup()
        {
            for (auto& s : steps) {
                if (s.fd >= 0) ::close(s.fd);
                if (!s.tmp.empty() && !s.placed) ::unlink(s.tmp.c_str());
                if (!s.backup.empty()) ::unlink(s.backup.c_str());
            }
            if (!record.empty()) ::unlink(record.c_str());
        }
    } cleanup{steps, record};

    // 0: the names that exist already must be distinct files: not one file (device and inode), and
    // not one entry of the folder under two letter cases (some file systems give such a name an inode
    // number of its own: the folder lists the entry under one spelling only)
    const std::vector<std::string> listed = namesIn(folder);
    auto isListed = [&](const fs::path& p) {
        return std::find(listed.begin(), listed.end(), p.filename().string()) != listed.end();
    };
    auto sameName = [](const fs::path& a, const fs::path& b) {
        return equalIgnoringCase(pathToText(a.filename()), pathToText(b.filename()));
    };
    for (size_t i = 0; i < files.size(); ++i) {
        TStep& s = steps[i];
        s.existed = ::lstat(files[i].path.c_str(), &s.old) == 0;
        if (!s.existed || S_ISDIR(s.old.st_mode)) continue;
        for (size_t j = 0; j < i; ++j) {
            if (!steps[j].existed) continue;
            const bool oneEntry = sameName(files[i].path, files[j].path) &&
                                  (!isListed(files[i].path) || !isListed(files[j].path));
            if (sameFile(steps[j].old, s.old) || oneEntry) {
                result.sameAs = files[j].path;
                return fail(files[i].path, EEXIST);
            }
        }
    }

    // 1: every temporary written and flushed before any name is touched
    for (size_t i = 0; i < files.size(); ++i) {
        TStep& s = steps[i];
        const fs::path tmp = folder / shortName(kTmpPrefix);
        const int err = writeTemporary(ops, tmp, files[i].bytes, modeFor(s.existed ? &s.old : nullptr), s.fd);
        if (s.fd >= 0) s.tmp = tmp;
        if (err != 0) return fail(files[i].path, err);
        if (::fstat(s.fd, &s.made) != 0) return fail(files[i].path, errno);
    }

    // 2: the record of the set, so that a writer killed from here on is undone by the next one
    std::vector<TRecordEntry> entries;
    for (size_t i = 0; i < files.size(); ++i) {
        TStep& s = steps[i];
        if (s.existed && !S_ISDIR(s.old.st_mode)) s.backup = folder / shortName(kOldPrefix);
        entries.push_back({files[i].path.filename().string(), s.backup.filename().string(), s.existed,
                           static_cast<uint64_t>(s.made.st_dev), static_cast<uint64_t>(s.made.st_ino),
                           static_cast<uint64_t>(s.made.st_size)});
    }
    {
        const fs::path recordTmp = folder / shortName(kTmpPrefix);
        int fd = -1;
        int err = writeTemporary(ops, recordTmp, encodeRecord(entries), 0600, fd);
        if (fd >= 0) ::close(fd);
        const fs::path recordName = folder / shortName(kSetPrefix);
        if (err == 0 && ::rename(recordTmp.c_str(), recordName.c_str()) != 0) err = errno;
        if (err != 0) {
            ::unlink(recordTmp.c_str());
            return fail(folder, err);
        }
        record = recordName;
        syncFolder(folder);
    }

    std::vector<size_t> order;  // the files in place, in the order they were put there
    // puts back what was replaced, the last one first
    auto rollBack = [&] {
        for (auto k = order.rbegin(); k != order.rend(); ++k) {
            TStep& s = steps[*k];
            const fs::path& target = files[*k].path;
            bool restored = false;
            struct stat now {};
            if (!s.backup.empty() && ::lstat(s.backup.c_str(), &now) == 0) {
                restored = ops.rename(s.backup.c_str(), target.c_str()) == 0;
                if (restored) s.backup.clear();
            } else if (!s.existed) {
                restored = ::lstat(target.c_str(), &now) == 0 && sameFile(now, s.made) && ::unlink(target.c_str()) == 0;
            }
            if (!restored) result.replaced.insert(result.replaced.begin(), target);
        }
        syncFolder(folder);
    };

    // 3: the names that do not exist yet are created exclusively, before any existing name is replaced
    for (size_t i = 0; i < files.size(); ++i) {
        TStep& s = steps[i];
        if (s.existed) continue;
        if (const int err = placeExclusively(ops, s.tmp, files[i].path)) {
            struct stat now {};
            if (err == EEXIST) {
                const bool present = ::lstat(files[i].path.c_str(), &now) == 0;
                for (size_t j : order)
                    if ((present && sameFile(now, steps[j].made)) || sameName(files[i].path, files[j].path)) {
                        result.sameAs = files[j].path;
                        break;
                    }
            }
            rollBack();
            return fail(files[i].path, err);
        }
        s.placed = true;
        order.push_back(i);
    }

    // 4: the existing names replaced, each old file kept as a hard link until the whole set is in place
    for (size_t i = 0; i < files.size(); ++i) {
        TStep& s = steps[i];
        if (!s.existed) continue;
        if (!s.backup.empty() && ops.link(files[i].path.c_str(), s.backup.c_str()) != 0) s.backup.clear();
        if (ops.rename(s.tmp.c_str(), files[i].path.c_str()) != 0) {
            const int err = errno;
            rollBack();
            return fail(files[i].path, err);
        }
        s.placed = true;
        order.push_back(i);
    }

    // 5: every name holds the file written for it
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat now {};
        if (::lstat(files[i].path.c_str(), &now) != 0 || !sameFile(now, steps[i].made)) {
            for (size_t j = 0; j < files.size(); ++j)
                if (j != i && ::lstat(files[i].path.c_str(), &now) == 0 && sameFile(now, steps[j].made))
                    result.sameAs = files[j].path;
            rollBack();
            return fail(files[i].path, EEXIST);
        }
    }
    syncFolder(folder);
    // the set is complete once its record is gone; the backups go after it
    ::unlink(record.c_str());
    record.clear();
    result.outcome = TSetWriteOutcome::written;
    return result;
}

void writeFileAtomically(const fs::path& path, std::span<const uint8_t> bytes)
{
    const TOutputFile file{path, bytes};
    const TSetWriteResult r = writeFileSet(path.parent_path().empty() ? fs::path(".") : path.parent_path(),
                                           std::span<const TOutputFile>(&file, 1));
    switch (r.outcome) {
    case TSetWriteOutcome::written: return;
    case TSetWriteOutcome::busy: throw zebfileexception("Cannot write file " + path.string() + ": folder is busy");
    case TSetWriteOutcome::failed: throw zebfileexception(describe("Cannot write file", r.failedFile, r.error));
    }
}

std::vector<fs::path> listFilesWithExtensions(const fs::path& folder, const std::vector<std::string>& extensions)
{
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_directory(ec2)) continue;
        if (!it->is_regular_file(ec2)) continue;
        const std::string name = it->path().filename().string();
        auto dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string ext = name.substr(dot);
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return out;
}

bool isPlainFileName(const std::u16string& name)
{
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == 0) return false;
    if (name.find(u"..") != std::u16string::npos) return false;
    return true;
}

double localNow() { return zebtime::nowLocal(); }

namespace {

// A date format with every two-digit year ("%y", "%Ey", "%Oy", and the one inside "%D") written with
// four digits; everything else as it stands.
std::string withFourDigitYear(const std::string& format)
{
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        size_t j = i + 1;
        if ((format[j] == 'E' || format[j] == 'O') && j + 1 < format.size()) ++j;
        const char c = format[j];
        if (c == 'y') out += "%Y";
        else if (c == 'D') out += "%m/%d/%Y";
        else out.append(format, i, j - i + 1);
        i = j;
    }
    return out;
}

std::u16string safeForFileName(std::u16string text)
{
    for (auto& c : text)
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|')
            c = u'-';
    return text;
}

} // namespace

std::u16string dateTextForFileName(double localDateTime, const std::string& dateFormat)
{
    zebtime::TDateTimeParts p;
    if (!zebtime::tryDecodeDateTime(localDateTime, p)) return std::u16string();
    char fallback[16];
    std::snprintf(fallback, sizeof fallback, "%02d.%02d.%04d", p.day, p.month, p.year);
    // The C and POSIX locales (also C.UTF-8) use the US form %m/%d/%y: day.month.year instead.
    if (dateFormat.empty() || dateFormat == "%m/%d/%y") return zebtext::fromUtf8(fallback);

    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_isdst = -1;
    // week day and day of the year, for formats that name them
    double day = 0, jan1 = 0;
    const zebtime::TDateTimeParts dayStart{p.year, p.month, p.day, 0, 0, 0, 0}, yearStart{p.year, 1, 1, 0, 0, 0, 0};
    if (zebtime::tryEncodeDateTime(dayStart, day) && zebtime::tryEncodeDateTime(yearStart, jan1)) {
        const int64_t days = static_cast<int64_t>(day) - zebtime::UnixEpochDays;
        tm.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
        tm.tm_yday = static_cast<int>(day - jan1);
    }

    const std::string format = withFourDigitYear(dateFormat);
    std::string result = fallback;
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    if (loc != static_cast<locale_t>(nullptr)) {
        char buf[128];
        const size_t n = strftime_l(buf, sizeof buf, format.c_str(), &tm, loc);
        if (n > 0) result.assign(buf, n);
        freelocale(loc);
    }
    return safeForFileName(zebtext::fromUtf8(result));
}

std::u16string shortDateForFileName(double localDateTime)
{
    std::string format;
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc != static_cast<locale_t>(nullptr)) {
        if (const char* f = nl_langinfo_l(D_FMT, loc)) format = f;
        freelocale(loc);
    }
    return dateTextForFileName(localDateTime, format);
}

fs::path pathFromText(const std::u16string& text) { return fs::path(zebtext::toUtf8(text)); }
std::u16string pathToText(const std::filesystem::path& path) { return zebtext::fromUtf8(path.string()); }

bool isUtf8Path(const std::filesystem::path& path) { return zebtext::isUtf8(path.native()); }

namespace {

// Valid UTF-8 runs through `valid`, each other byte as "\xNN".
template<class Valid>
std::u16string withBytesEscaped(std::string_view bytes, Valid valid)
{
    std::u16string out;
    std::string run;  // the run of valid UTF-8 being collected
    auto flush = [&] {
        out += valid(zebtext::fromUtf8(run));
        run.clear();
    };
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length <= bytes.size() && zebtext::isUtf8(bytes.substr(i, length))) {
            run.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        flush();
        static const char hex[] = "0123456789abcdef";
        out += u"\\x";
        out.push_back(static_cast<char16_t>(hex[lead >> 4]));
        out.push_back(static_cast<char16_t>(hex[lead & 15]));
        ++i;
    }
    flush();
    return out;
}

} // namespace

std::u16string pathForMessage(const std::filesystem::path& path)
{
    return withBytesEscaped(path.native(), [](const std::u16string& t) { return zebtext::escapeControls(t); });
}

std::u16string textOfFileName(std::string_view name)
{
    return withBytesEscaped(name, [](const std::u16string& t) { return t; });
}
