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

std::string uniqueSuffix(const char* mark)
{
    std::random_device rd;
    return std::string(mark) + std::to_string(::getpid()) + "-" + std::to_string(rd());
}

// The process id in a name NAME.tmp-PID-RAND or NAME.old-PID-RAND where NAME is an output file
// (.pfx, .p8c, .p7b); 0 when the name is not one of these.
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

// Removes the temporaries of writers that no longer run.
void removeStaleTemporaries(const fs::path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const pid_t pid = temporaryOwner(name);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        stale.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : stale) {
        const fs::path p = folder / name;
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(p.c_str());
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

// The permission bits a new file at `target` gets: those of the regular file it replaces (without
// set-id and sticky bits), otherwise 0600.
mode_t modeFor(const fs::path& target)
{
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
    return 0600;
}

// Writes a temporary beside `target`; errno-style result. `tmp` is set once the file exists.
int writeTemporary(TFileOps& ops, const fs::path& target, std::span<const uint8_t> bytes, fs::path& tmp)
{
    fs::path name = target;
    name += uniqueSuffix(".tmp-");
    int raw = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (raw < 0) return errno;
    tmp = name;
    TFd fd(raw);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ops.write(fd.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd.fd, modeFor(target)) != 0) return errno;
    if (ops.fsync(fd.fd) != 0) return errno;
    if (::close(fd.release()) != 0) return errno;
    return 0;
}

void syncFolder(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

ssize_t TFileOps::write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
int TFileOps::fsync(int fd) { return ::fsync(fd); }
int TFileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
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
    removeStaleTemporaries(folder);

    struct TStep {
        fs::path tmp, backup;
        bool hadOld = false, renamed = false;
    };
    std::vector<TStep> steps(files.size());
    // whatever happens, nothing of this call but the renamed files stays
    struct TCleanup {
        std::vector<TStep>& steps;
        ~TCleanup()
        {
            for (auto& s : steps) {
                if (!s.tmp.empty() && !s.renamed) ::unlink(s.tmp.c_str());
                if (!s.backup.empty()) ::unlink(s.backup.c_str());
            }
        }
    } cleanup{steps};

    // 1: every temporary written and flushed before any name is touched
    for (size_t i = 0; i < files.size(); ++i)
        if (int err = writeTemporary(ops, files[i].path, files[i].bytes, steps[i].tmp)) return fail(files[i].path, err);

    // 2: the renames, each old file kept as a hard link until the whole set is in place
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path& target = files[i].path;
        TStep& s = steps[i];
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) {
            s.hadOld = true;
            if (!S_ISDIR(st.st_mode)) {
                fs::path backup = target;
                backup += uniqueSuffix(".old-");
                if (ops.link(target.c_str(), backup.c_str()) == 0) s.backup = backup;
            }
        }
        if (ops.rename(s.tmp.c_str(), target.c_str()) == 0) {
            s.renamed = true;
            continue;
        }
        const int err = errno;
        // put back what was replaced, the last one first
        for (size_t j = i; j-- > 0;) {
            TStep& done = steps[j];
            bool restored = false;
            if (!done.backup.empty()) {
                restored = ops.rename(done.backup.c_str(), files[j].path.c_str()) == 0;
                if (restored) done.backup.clear();
            } else if (!done.hadOld) {
                restored = ::unlink(files[j].path.c_str()) == 0;
            }
            if (!restored) result.replaced.insert(result.replaced.begin(), files[j].path);
        }
        syncFolder(folder);
        return fail(target, err);
    }
    syncFolder(folder);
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
