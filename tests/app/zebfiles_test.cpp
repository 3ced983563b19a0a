/*
 * Tests the file layer: name checks, listing of candidate files, bounded reads, atomic writes of
 * one file, and writes of a whole set of files into one folder. TFailingOps wraps TFileOps so that
 * a test can fail the n-th call of a kind with a chosen errno, hook every rename, or end a forked
 * writer partway through. Set-write tests then check the fields of TSetWriteResult (outcome,
 * failedFile, error, replaced, sameAs, restored, interrupted) against what is left in the folder.
 * namesIn, hiddenIn, modeOf and deadPid read folder state back or supply a process id that no
 * longer runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/core/zebfiles.h"
#include "support/exfatmount.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Fails chosen calls of the file layer: the n-th call (counted from 1) of a kind fails with an errno.
// `before` and `after` see every call of a kind with its number (a test may end the process there).
class TFailingOps : public TFileOps {
public:
    // A call number of 0 fails every call of that kind (see made). For example {"write", {2,
    // ENOSPC}} fails only the second write, and every other write goes through.
    std::map<std::string, std::pair<int, int>> failures;  // kind -> (call number, errno)
    // Both rename and renameNoReplace count under "rename", so a failure keyed "rename" with
    // number n hits the n-th rename of either variant. Tests also read this map afterwards to see
    // that no rename happened.
    std::map<std::string, int> calls;
    // Runs before the call is counted and before any injected failure, so it sees every rename
    // attempt, including one that is then made to fail.
    std::function<void()> onRename;
    std::function<void(const std::string& kind, int call)> before, after;
    // When set, renameNoReplace fails with EINVAL without counting, without onRename and without
    // calling the real operation, so the writer has to do without it.
    bool noExclusiveRename = false;  // a file system without RENAME_NOREPLACE
    // When set, link fails with EPERM without being counted, so a failure keyed "link" never
    // applies in that mode.
    bool noLinks = false;            // nor hard links

    ssize_t write(int fd, const void* data, size_t size) override
    {
        return made<ssize_t>("write", [&] { return TFileOps::write(fd, data, size); });
    }
    int fsync(int fd) override { return made<int>("fsync", [&] { return TFileOps::fsync(fd); }); }
    int rename(const char* from, const char* to) override
    {
        if (onRename) onRename();
        return made<int>("rename", [&] { return TFileOps::rename(from, to); });
    }
    // Counts under the same "rename" key as the plain rename, so failure numbers do not depend on
    // which variant the writer picks.
    int renameNoReplace(const char* from, const char* to) override
    {
        if (noExclusiveRename) {
            errno = EINVAL;
            return -1;
        }
        if (onRename) onRename();
        return made<int>("rename", [&] { return TFileOps::renameNoReplace(from, to); });
    }
    int link(const char* from, const char* to) override
    {
        if (noLinks) {
            errno = EPERM;
            return -1;
        }
        return made<int>("link", [&] { return TFileOps::link(from, to); });
    }

private:
    // The order matters: the counter goes up first, then `before` runs, so a test can end the
    // process just before the real call. An injected failure returns -1 without the real call and
    // without `after`. Otherwise the real call runs, and errno is saved around `after` so that
    // system calls inside the hook cannot change the errno the writer sees.
    template<class R, class F>
    R made(const std::string& kind, F call)
    {
        const int n = ++calls[kind];
        if (before) before(kind, n);
        auto it = failures.find(kind);
        // A call number of 0 matches every call. Any other number matches only that call, so
        // {"rename", {3, EIO}} lets renames 1 and 2 through.
        if (it != failures.end() && (it->second.first == n || it->second.first == 0)) {
            errno = it->second.second;
            return -1;
        }
        const R r = call();
        const int saved = errno;
        if (after) after(kind, n);
        errno = saved;
        return r;
    }
};

// Names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& dir)
{
    // directory_iterator skips "." and "..", but dot-files such as leftover temporaries are
    // listed. Sorting lets results be compared with expected vectors whatever order the folder
    // gives.
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const fs::path& p)
{
    // lstat reports a symlink itself rather than its target, which is what the S_ISREG check on
    // written files depends on.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

// A process id that no process has any more.
pid_t deadPid()
{
    const pid_t child = ::fork();
    // The child ends at once. waitpid reaps it, so the returned id names no running process (as
    // long as the system has not reused it yet).
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

TEST(ZebFiles, PlainFileNames)
{
    // Names must be rejected when empty, "." or "..", when they hold either slash, when they hold
    // ".." anywhere (as in "x..y"), or when they hold a NUL. The three-argument u16string keeps
    // the NUL that a literal would cut off.
    struct Case { std::u16string name; bool plain; };
    const Case cases[] = {
        {u"work", true},        {u"робочий ключ", true}, {u"a.b", true},     {u"", false},
        {u".", false},          {u"..", false},         {u"../x", false},   {u"a/b", false},
        {u"a\\b", false},       {u"x..y", false},       {std::u16string(u"a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << zebtest::u8(c.name);
}

TEST(ZebFiles, CandidatesAreMatchedExactlyAndTakenInNameOrder)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    // Extensions must match exactly and with the same case: c.CER, d.Crt, e.cer.bak, f.der and g
    // must be skipped.
    for (const char* n : {"b.cer", "a.crt", "c.CER", "d.Crt", "e.cer.bak", "f.der", "g"})
        zebtest::writeFile(dir / n, std::vector<uint8_t>{1});
    // A folder whose name ends in ".cer" must be left out as well.
    fs::create_directory(dir / "h.cer");  // a folder is never a candidate
    std::vector<std::string> names;
    for (const auto& p : listFilesWithExtensions(dir, {".crt", ".cer"})) names.push_back(p.filename().string());
    // The result is in name order, not in the order of the extension list, so a.crt comes before
    // b.cer.
    EXPECT_EQ(names, (std::vector<std::string>{"a.crt", "b.cer"}));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(listFilesWithExtensions(dir / "missing", {".cer"}).empty());
    fs::remove_all(dir);
}

TEST(ZebFiles, AtomicWritesReplaceWholeFilesAndLeaveNothingBehindOnFailure)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    const auto target = dir / "out.pfx";
    // The 100-byte file is then replaced by 3 bytes. Reading back exactly {1, 2, 3} shows the file
    // was replaced whole rather than written over in place, which would keep the 97 bytes after
    // them.
    writeFileAtomically(target, std::vector<uint8_t>(100, 0xAA));
    writeFileAtomically(target, std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(zebtest::readFile(target), (std::vector<uint8_t>{1, 2, 3}));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new key file is its owner's only
    // Exactly one entry remains, so the temporary used for the write was renamed or removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left

    // A missing parent folder throws. A missing file and a folder both throw on read, and the
    // earlier target stays as it was.
    EXPECT_THROW(writeFileAtomically(dir / "missing" / "out.pfx", std::vector<uint8_t>{1}), zebfileexception);
    EXPECT_THROW(readWholeFile(dir / "missing.dat"), zebfileexception);
    EXPECT_THROW(readWholeFile(dir), zebfileexception);
    EXPECT_EQ(zebtest::readFile(target), (std::vector<uint8_t>{1, 2, 3}));
    fs::remove_all(dir);
}

TEST(ZebFiles, DateTextHoldsNoCharacterAFileNameCannotHold)
{
    // 46369.5 is taken as 13.12.2026, as the later date test also expects. This call must give
    // text with no slash, backslash, colon or control character.
    const std::u16string text = shortDateForFileName(46369.5);  // 13.12.2026 in the fall-back form
    EXPECT_FALSE(text.empty());
    for (char16_t c : text) EXPECT_TRUE(c != u'/' && c != u'\\' && c != u':' && c >= 0x20);
    EXPECT_EQ(text, u"13.12.2026");
}

TEST(ZebFiles, BoundedReadsSayWhatIsWrongWithoutBlockingOrReadingTooMuch)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    zebtest::writeFile(dir / "small", Bytes{1, 2, 3});
    zebtest::writeFile(dir / "exact", Bytes(16, 7));
    zebtest::writeFile(dir / "over", Bytes(17, 7));
    fs::create_directory(dir / "folder");
    // With no writer, a plain blocking open of a FIFO for reading would hang, so the read must
    // refuse it from its type.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: an open for reading would block
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_symlink(dir / "loop", dir / "loop");
    {
        // 50 GB claimed by a sparse file: refused from its size, nothing read
        const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // ftruncate makes a sparse file of 50 × 1024³ = 53,687,091,200 bytes. Against a limit of
        // 16 it must come back tooLarge, which can only be fast if the size is judged from
        // metadata.
        ASSERT_EQ(::ftruncate(fd, 50LL * 1024 * 1024 * 1024), 0);
        ::close(fd);
    }
    struct Case {
        fs::path path;
        TFileReadStatus status;
        size_t bytes;
    };
    // The limit of 16 is inclusive: 16 bytes read ok and 17 are tooLarge. /dev/zero is notRegular.
    // A dangling link and a path under a regular file both count as missing. A symlink loop is
    // unreadable with ELOOP.
    const Case cases[] = {
        {dir / "small", TFileReadStatus::ok, 3},          {dir / "exact", TFileReadStatus::ok, 16},
        {dir / "over", TFileReadStatus::tooLarge, 0},     {dir / "huge", TFileReadStatus::tooLarge, 0},
        {dir / "folder", TFileReadStatus::notRegular, 0}, {dir / "fifo", TFileReadStatus::notRegular, 0},
        {"/dev/zero", TFileReadStatus::notRegular, 0},    {dir / "missing", TFileReadStatus::missing, 0},
        {dir / "dangling", TFileReadStatus::missing, 0},  {dir / "small" / "x", TFileReadStatus::missing, 0},
        {dir / "loop", TFileReadStatus::unreadable, 0},
    };
    for (const auto& c : cases) {
        // The buffer starts with one byte. A size of 0 after a refusal shows it is cleared, and a
        // size of 3 after "small" shows it is replaced, not appended to.
        Bytes out{9};
        int err = 0;
        EXPECT_EQ(readFileUpTo(c.path, 16, out, err), c.status) << c.path;
        EXPECT_EQ(out.size(), c.bytes) << c.path;
        if (c.status == TFileReadStatus::unreadable) { EXPECT_EQ(err, ELOOP); }
    }
    // readWholeFile on the FIFO must throw rather than block.
    EXPECT_THROW(readWholeFile(dir / "fifo"), zebfileexception);
    fs::remove_all(dir);
}

TEST(ZebFiles, ModesOfWrittenFilesAreTheOwnersOnlyAndNeverComeFromALink)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    const auto outside = zebtest::makeTempDir("zebfiles-outside");
    // This setuid file outside the folder is the target of the "link.p8c" case. The checks after
    // the loop show that writing at the link's name changed neither its bytes nor its mode.
    zebtest::writeFile(outside / "setuid", Bytes{5});
    ::chmod((outside / "setuid").c_str(), 04755);
    auto existing = [](mode_t mode) {
        return [mode](const fs::path& p) {
            zebtest::writeFile(p, Bytes{1});
            ::chmod(p.c_str(), mode);
        };
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> before;
        mode_t mode;
    };
    // The bits compared include setuid, setgid and sticky (mask 07777). So the expected result is
    // 0600 unless the old file's mode was already narrower, as 0400 is.
    const Case cases[] = {
        {"new.p8c", [](const fs::path&) {}, 0600},
        // wider modes of the file before are not carried over
        {"group-readable.p8c", existing(0640), 0600},
        {"world-readable.p8c", existing(0644), 0600},
        {"world-writable.p8c", existing(0666), 0600},
        {"setuid.p8c", existing(04755), 0600},
        {"sticky-setgid.p8c", existing(03644), 0600},
        // a narrower one is kept
        {"owner-read-only.p8c", existing(0400), 0400},
        // a file another user planted in a shared folder: the new file is ours, and ours only
        {"planted.p8c",
         [&](const fs::path& p) {
             // The result of chown is ignored through (void)! because without privilege the call
             // fails and the file stays the caller's own. In either case the test expects a new
             // file of 0600 owned by the effective user.
             existing(0666)(p);
             (void)!::chown(p.c_str(), 65534, 65534);
         },
         0600},
        {"link.p8c", [&](const fs::path& p) { fs::create_symlink(outside / "setuid", p); }, 0600},
        {"dangling.p8c", [&](const fs::path& p) { fs::create_symlink(outside / "nowhere", p); }, 0600},
    };
    for (const auto& c : cases) {
        const fs::path target = dir / c.name;
        c.before(target);
        writeFileAtomically(target, Bytes{1, 2, 3});
        const mode_t mode = modeOf(target);
        // lstat is used, so a name that were still a symlink would fail this check. The link must
        // have been replaced by a regular file.
        EXPECT_TRUE(S_ISREG(mode)) << c.name;  // a link at the name is replaced, never written through
        EXPECT_EQ(mode & 07777, c.mode) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.name;
        EXPECT_EQ(zebtest::readFile(target), (Bytes{1, 2, 3})) << c.name;
    }
    EXPECT_EQ(zebtest::readFile(outside / "setuid"), Bytes{5});
    EXPECT_EQ(modeOf(outside / "setuid") & 07777, 04755u);
    // Writing at the dangling link must not create the file it points to.
    EXPECT_FALSE(fs::exists(outside / "nowhere"));
    fs::remove_all(dir);
    fs::remove_all(outside);
}

TEST(ZebFiles, AFailedSetWriteLeavesTheOldSetOrSaysWhichFilesAreNew)
{
    const Bytes oldBytes[3] = {{1}, {2}, {3}}, newBytes[3] = {{10, 10}, {20, 20}, {30, 30}};
    const char* names[3] = {"k.pfx", "k.p8c", "k.p7b"};
    struct Case {
        const char* what;
        // Each case fails chosen calls through TFailingOps and checks which file the result names,
        // the errno it gives, and which files stay new.
        bool oldSet;                                       // an earlier set is in the folder
        std::map<std::string, std::pair<int, int>> fail;  // failing calls
        int failedFile;                                    // index of the file named in the result
        int error;
        // Files whose old bytes could not be put back, so the new bytes stay and the result must
        // list them. Links are counted from 1, and a link number of 0 fails every link.
        std::vector<int> replaced;                         // files left holding the new bytes
    };
    // In the last two cases the third rename fails and the old set is being put back. When the
    // first link fails, file 0 stays new. When every link fails, files 0 and 1 stay new.
    const Case cases[] = {
        {"disk full on the second temporary", true, {{"write", {2, ENOSPC}}}, 1, ENOSPC, {}},
        {"flush of the third temporary", true, {{"fsync", {3, EIO}}}, 2, EIO, {}},
        {"first rename", true, {{"rename", {1, EIO}}}, 0, EIO, {}},
        {"third rename, the others put back", true, {{"rename", {3, EIO}}}, 2, EIO, {}},
        {"third rename, no earlier set: the new files go again", false, {{"rename", {3, EROFS}}}, 2, EROFS, {}},
        {"third rename and putting back the first", true, {{"rename", {3, EIO}}, {"link", {1, EPERM}}}, 2, EIO, {0}},
        {"no hard links on this file system", true, {{"rename", {3, EIO}}, {"link", {0, EPERM}}}, 2, EIO, {0, 1}},
    };
    for (const auto& c : cases) {
        const auto dir = zebtest::makeTempDir("zebfiles");
        if (c.oldSet)
            for (int i = 0; i < 3; ++i) zebtest::writeFile(dir / names[i], oldBytes[i]);
        std::vector<TOutputFile> files;
        for (int i = 0; i < 3; ++i) files.push_back({dir / names[i], newBytes[i]});
        TFailingOps ops;
        ops.failures = c.fail;
        // A wait of 0 ms: as the lock test shows, such a writer reports busy instead of waiting
        // for another writer.
        const TSetWriteResult r = writeFileSet(dir, files, TWriteOptions{&ops, std::chrono::milliseconds(0)});
        EXPECT_EQ(r.outcome, TSetWriteOutcome::failed) << c.what;
        EXPECT_EQ(r.failedFile, files[static_cast<size_t>(c.failedFile)].path) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        std::vector<fs::path> expectReplaced;
        for (int i : c.replaced) expectReplaced.push_back(files[static_cast<size_t>(i)].path);
        EXPECT_EQ(r.replaced, expectReplaced) << c.what;
        std::vector<std::string> expectNames;
        // For each file, expect the new bytes if it is listed as replaced, the old bytes if there
        // was an old set, and otherwise no file. The folder must then hold just those names.
        for (int i = 0; i < 3; ++i) {
            const bool isNew = std::find(c.replaced.begin(), c.replaced.end(), i) != c.replaced.end();
            if (isNew) {
                EXPECT_EQ(zebtest::readFile(files[i].path), newBytes[i]) << c.what << " " << names[i];
            } else if (c.oldSet) {
                EXPECT_EQ(zebtest::readFile(files[i].path), oldBytes[i]) << c.what << " " << names[i];
            }
            if (isNew || c.oldSet) expectNames.push_back(names[i]);
        }
        std::sort(expectNames.begin(), expectNames.end());
        EXPECT_EQ(namesIn(dir), expectNames) << c.what;  // no temporary, no backup left
        fs::remove_all(dir);
    }
}

TEST(ZebFiles, ADirectoryWhereAFileGoesPutsTheSetBack)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    zebtest::writeFile(dir / "k.pfx", Bytes{1});
    // A folder stands where the second file goes, so its rename must fail after the first file may
    // already have been replaced.
    fs::create_directory(dir / "k.p8c");
    const Bytes a{10}, b{20};
    const std::vector<TOutputFile> files{{dir / "k.pfx", a}, {dir / "k.p8c", b}};
    const TSetWriteResult r = writeFileSet(dir, files);
    EXPECT_EQ(r.outcome, TSetWriteOutcome::failed);
    EXPECT_EQ(r.failedFile, dir / "k.p8c");
    // Nothing stays replaced: k.pfx must be put back to its old byte and the folder must keep its
    // two names.
    EXPECT_TRUE(r.replaced.empty());
    EXPECT_EQ(zebtest::readFile(dir / "k.pfx"), Bytes{1});
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"k.p8c", "k.pfx"}));
    // Writing one file over a folder throws instead of returning a result.
    EXPECT_THROW(writeFileAtomically(dir / "k.p8c", b), zebfileexception);
    fs::remove_all(dir);
}

TEST(ZebFiles, WritersOfOneFolderTakeTurns)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    const Bytes a{10}, b{20};
    const std::vector<TOutputFile> files{{dir / "k.pfx", a}, {dir / "k.p8c", b}};

    // every rename happens while the folder is locked against other writers
    TFailingOps probe;
    // Each rename pushes 1 if a second, non-blocking exclusive flock on a separate open of the
    // folder fails with EWOULDBLOCK. flock locks belong to the open file description, so this
    // conflicts with the writer's lock even inside one process.
    std::vector<int> lockedDuringRename;
    probe.onRename = [&] {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        lockedDuringRename.push_back(::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK);
        ::close(fd);
    };
    EXPECT_EQ(writeFileSet(dir, files, TWriteOptions{&probe}).outcome, TSetWriteOutcome::written);
    // Two files give two renames, and both must have seen the folder locked.
    EXPECT_EQ(lockedDuringRename, (std::vector<int>{1, 1}));

    // another writer holds the folder: a writer that may not wait gives up without touching anything
    const int holder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    // Held while a writer with 0 ms to wait tries. It must report busy and leave k.pfx and the
    // folder's names as they were.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const Bytes c{30};
    const std::vector<TOutputFile> other{{dir / "k.pfx", c}, {dir / "k.p8c", c}};
    EXPECT_EQ(writeFileSet(dir, other, TWriteOptions{nullptr, std::chrono::milliseconds(0)}).outcome,
              TSetWriteOutcome::busy);
    EXPECT_EQ(zebtest::readFile(dir / "k.pfx"), a);
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"k.p8c", "k.pfx"}));

    // one that may wait goes on once the other writer is done: its renames come only after the
    // release (the flag is set before the lock is let go, and read at each rename)
    std::atomic<bool> released{false};
    // Each rename records whether `released` was already true. The release thread sets it before
    // closing `holder`, which frees the lock, so a writer that waited correctly never records 0.
    TFailingOps waiter;
    std::vector<int> renamedAfterRelease;
    waiter.onRename = [&] { renamedAfterRelease.push_back(released.load()); };
    // The 100 ms sleep keeps the lock held well after the writer starts waiting. The writer may
    // wait up to 60 s, so it must end up written rather than busy.
    std::thread release([holder, &released] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        ::close(holder);
    });
    EXPECT_EQ(writeFileSet(dir, other, TWriteOptions{&waiter, std::chrono::seconds(60)}).outcome,
              TSetWriteOutcome::written);
    release.join();
    EXPECT_FALSE(renamedAfterRelease.empty());
    EXPECT_EQ(std::count(renamedAfterRelease.begin(), renamedAfterRelease.end(), 0), 0);
    EXPECT_EQ(zebtest::readFile(dir / "k.pfx"), c);
    EXPECT_EQ(zebtest::readFile(dir / "k.p8c"), c);
    fs::remove_all(dir);
}

TEST(ZebFiles, TemporariesOfWritersThatNoLongerRunAreRemoved)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    const std::string dead = std::to_string(deadPid()), alive = std::to_string(::getppid());
    const std::vector<std::string> stale = {"k.pfx.tmp-" + dead + "-123", "k.p8c.old-" + dead + "-9",
                                            "other.p7b.tmp-" + dead + "-4000000000",
                                            // short names: with the folder locked, no writer that runs has one
                                            ".zebtmp-0123456789abcdef", ".zebold-fedcba9876543210"};
    // These must survive: a pid that still runs (the parent of the test), the "notes" names, a
    // counter that is not a number, an empty pid, a trailing ".bak", and short names with 4
    // digits, uppercase digits or 17 digits.
    const std::vector<std::string> kept = {"k.pfx.tmp-" + alive + "-1",  // its writer still runs
                                           "notes.tmp-" + dead + "-1",   // not a temporary of ours
                                           "notes.txt.tmp-" + dead + "-1",
                                           "k.pfx.tmp-" + dead + "-x", "k.pfx.tmp--1", "k.pfx.tmp-" + dead + "-1.bak",
                                           ".zebtmp-0123", ".zebold-0123456789ABCDEF", ".zebtmp-0123456789abcdef0"};
    for (const auto& n : stale) zebtest::writeFile(dir / n, Bytes{1});
    for (const auto& n : kept) zebtest::writeFile(dir / n, Bytes{1});
    // A folder carrying a stale-looking name must be kept too.
    fs::create_directory(dir / ("sub.tmp-" + dead + "-1"));  // never a folder
    const Bytes a{10};
    const std::vector<TOutputFile> files{{dir / "k.pfx", a}};
    ASSERT_EQ(writeFileSet(dir, files).outcome, TSetWriteOutcome::written);
    std::vector<std::string> expected = kept;
    expected.push_back("sub.tmp-" + dead + "-1");
    expected.push_back("k.pfx");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir), expected);
    fs::remove_all(dir);
}

TEST(ZebFiles, DateTextAlwaysHasAFourDigitYearInTheUsersOrder)
{
    const double date = 46369.5;  // 13.12.2026
    // The day and month order of the format is kept, the year always has four digits, a slash
    // becomes '-', and "%%" stays as a literal '%'. "%m/%d/%y" and an empty format both give the
    // fall-back form "13.12.2026".
    const std::pair<std::string, std::u16string> cases[] = {
        {"%d.%m.%y", u"13.12.2026"},  // the Ukrainian short date
        {"%d.%m.%Y", u"13.12.2026"},   {"%m/%d/%Y", u"12-13-2026"}, {"%Y-%m-%d", u"2026-12-13"},
        {"%d/%m/%y", u"13-12-2026"},   {"%D", u"12-13-2026"},       {"%Ey.%m.%d", u"2026.12.13"},
        {"%y%%%m", u"2026%12"},        {"%m/%d/%y", u"13.12.2026"}, {"", u"13.12.2026"},
    };
    for (const auto& [format, text] : cases) EXPECT_EQ(dateTextForFileName(date, format), text) << format;
    // 46369 → 13.12.2026 puts day 0 at 30.12.1899, so day -1 is 29.12.1899. Flooring -1.25 to -2
    // would give 28.12.1899, so the expected text shows the day part is not floored.
    EXPECT_EQ(dateTextForFileName(-1.25, "%d.%m.%y"), u"29.12.1899");
}

namespace {

// The hidden files of a writer (temporaries, backups, records) in a folder.
std::vector<std::string> hiddenIn(const fs::path& dir)
{
    // A name is kept if it begins with ".zeb" (rfind at position 0 tests a prefix).
    std::vector<std::string> names;
    for (const auto& n : namesIn(dir))
        if (n.rfind(".zeb", 0) == 0) names.push_back(n);
    return names;
}

} // namespace

TEST(ZebFiles, NoFileOfASetIsAnotherFileOfTheSet)
{
    const Bytes a{1}, b{2}, old{9};
    struct Case {
        const char* what;
        bool exclusiveRename, links;
        bool hardLinkedPair;  // the two names are hard links of one old file; otherwise the same new name twice
    };
    // In every case the last file of the set names the same file as the first one. The result must
    // be EEXIST with failedFile as the last path and sameAs as the first path, whether or not
    // exclusive rename or hard links are available.
    const Case cases[] = {
        {"one new name twice", true, true, false},
        {"one new name twice, no exclusive rename", false, true, false},
        {"one new name twice, neither exclusive rename nor hard links", false, false, false},
        {"two names of one existing file", true, true, true},
    };
    for (const auto& c : cases) {
        const auto dir = zebtest::makeTempDir("zebfiles");
        std::vector<TOutputFile> files;
        // k.pfx and K.pfx are two hard links to one inode, so they name one file even on a
        // case-sensitive file system.
        if (c.hardLinkedPair) {
            zebtest::writeFile(dir / "k.pfx", old);
            ASSERT_EQ(::link((dir / "k.pfx").c_str(), (dir / "K.pfx").c_str()), 0);
            files = {{dir / "k.pfx", a}, {dir / "K.pfx", b}};
        } else {
            // k.pfx comes twice, with different bytes, and k.p8c sits between the two.
            files = {{dir / "k.pfx", a}, {dir / "k.p8c", a}, {dir / "k.pfx", b}};
        }
        TFailingOps ops;
        ops.noExclusiveRename = !c.exclusiveRename;
        ops.noLinks = !c.links;
        const TSetWriteResult r = writeFileSet(dir, files, TWriteOptions{&ops});
        EXPECT_EQ(r.outcome, TSetWriteOutcome::failed) << c.what;
        EXPECT_EQ(r.error, EEXIST) << c.what;
        EXPECT_EQ(r.failedFile, files.back().path) << c.what;
        EXPECT_EQ(r.sameAs, files.front().path) << c.what;
        EXPECT_TRUE(r.replaced.empty()) << c.what;
        if (c.hardLinkedPair) {
            EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"K.pfx", "k.pfx"})) << c.what;
            EXPECT_EQ(zebtest::readFile(dir / "k.pfx"), old) << c.what;
            // With the hard-linked pair, the clash must be found before any rename, so the old
            // bytes and both names remain.
            EXPECT_EQ(ops.calls["rename"], 0) << c.what;  // refused before anything was touched
        } else {
            // With the repeated new name, the names already placed must be removed again, leaving
            // the folder empty.
            EXPECT_TRUE(namesIn(dir).empty()) << c.what;  // the names placed first are gone again
        }
        fs::remove_all(dir);
    }
}

TEST(ZebFiles, ANameThatEndsUpHoldingAnotherFileIsNeverReportedWritten)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    const Bytes oldBytes{1}, newBytes{2}, foreign{3};
    zebtest::writeFile(dir / "k.pfx", oldBytes);
    zebtest::writeFile(dir / "k.p8c", oldBytes);
    const std::vector<TOutputFile> files{{dir / "k.pfx", newBytes}, {dir / "k.p8c", newBytes}};
    TFailingOps ops;
    // another program puts its own file at the first name while the second one is being replaced
    ops.before = [&](const std::string& kind, int n) {
        // `before` runs ahead of the second rename, that is, while k.p8c is being replaced. At
        // that moment another file is moved onto k.pfx, which the writer has already replaced.
        if (kind != "rename" || n != 2) return;
        zebtest::writeFile(dir / "foreign", foreign);
        ASSERT_EQ(::rename((dir / "foreign").c_str(), (dir / "k.pfx").c_str()), 0);
    };
    const TSetWriteResult r = writeFileSet(dir, files, TWriteOptions{&ops});
    EXPECT_EQ(r.outcome, TSetWriteOutcome::failed);
    EXPECT_EQ(r.failedFile, dir / "k.pfx");
    EXPECT_EQ(r.error, EEXIST);
    EXPECT_TRUE(r.replaced.empty());
    // The writer must not report k.pfx written. It must put the old bytes back at both names and
    // leave no ".zeb" file.
    EXPECT_EQ(zebtest::readFile(dir / "k.pfx"), oldBytes);  // the set before is back
    EXPECT_EQ(zebtest::readFile(dir / "k.p8c"), oldBytes);
    EXPECT_TRUE(hiddenIn(dir).empty());
    fs::remove_all(dir);
}

TEST(ZebFiles, NamesOfAnyValidLengthCanBeWritten)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    // 255 bytes, the longest name: a temporary named after it would not fit
    const std::string longest = std::string(251, 'k') + ".pfx";
    const std::string cyrillic = [] {
        std::string n;
        while (n.size() + 2 <= 250) n += "ж";
        // "ж" is 2 bytes in UTF-8. The loop stops at 250 bytes (125 letters), since 252 > 250, and
        // the suffix makes the name 254 bytes.
        return n + ".p8c";
    }();
    const Bytes a{1}, b{2};
    const std::vector<TOutputFile> files{{dir / longest, a}, {dir / cyrillic, b}};
    const TSetWriteResult r = writeFileSet(dir, files);
    ASSERT_EQ(r.outcome, TSetWriteOutcome::written) << std::strerror(r.error);
    EXPECT_EQ(zebtest::readFile(dir / longest), a);
    EXPECT_EQ(zebtest::readFile(dir / cyrillic), b);
    EXPECT_EQ(namesIn(dir).size(), 2u);
    fs::remove_all(dir);
}

// A writer killed in the middle of replacing its set: the next writer puts the set before it back.
TEST(ZebFiles, TheNextWriterPutsBackASetThatAKilledWriterLeftHalfReplaced)
{
    const char* names[3] = {"k.pfx", "k.p8c", "k.p7b"};
    const Bytes oldBytes[3] = {{1}, {2}, {3}}, newBytes[3] = {{10, 10}, {20, 20}, {30, 30}};
    struct Case {
        const char* what;
        std::vector<int> old;         // files of the set before
        std::string dieKind;          // the writer dies before (rename) or after (link) this call
        int dieAt;
        bool tamper;                  // the first file is replaced by hand before the next writer comes
        std::vector<int> restored, interrupted;
    };
    // A death keyed to "rename" ends the child just before that rename. One keyed to "link" ends
    // it just after that link. `restored` lists files the next writer must put back, and
    // `interrupted` lists files it must leave alone and report.
    const Case cases[] = {
        {"two of three replaced", {0, 1, 2}, "rename", 3, false, {0, 1}, {}},
        {"killed between the backup and the rename", {0, 1, 2}, "link", 2, false, {0}, {}},
        {"new names placed, the old ones not yet replaced", {0, 1}, "rename", 3, false, {0, 2}, {}},
        {"a set where there was none", {}, "rename", 3, false, {0, 1}, {}},
        {"a file of the killed writer changed since", {}, "rename", 3, true, {1}, {0}},
    };
    for (const auto& c : cases) {
        const auto dir = zebtest::makeTempDir("zebfiles");
        for (int i : c.old) zebtest::writeFile(dir / names[i], oldBytes[i]);
        std::vector<TOutputFile> files;
        for (int i = 0; i < 3; ++i) files.push_back({dir / names[i], newBytes[i]});

        // The writer runs in a child so that _exit can stop it partway without running the test's
        // destructors or teardown. Exit code 0 means it died where planned, and exit code 1 means
        // it finished instead.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TFailingOps ops;
            auto die = [&](const std::string& kind, int n) {
                if (kind == c.dieKind && n == c.dieAt) ::_exit(0);
            };
            (c.dieKind == "link" ? ops.after : ops.before) = die;
            writeFileSet(dir, files, TWriteOptions{&ops});
            ::_exit(1);  // it was meant to die on the way
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        // The killed writer must have left at least one ".zeb" file, which the next writer reads
        // to repair the set.
        ASSERT_FALSE(hiddenIn(dir).empty()) << c.what;  // the killed writer left its record behind
        Bytes tampered{7, 7, 7};
        // Replacing file 0 by hand must make the next writer leave those bytes in place and report
        // that file as interrupted, not restored.
        if (c.tamper) {
            zebtest::writeFile(dir / "by-hand", tampered);
            ASSERT_EQ(::rename((dir / "by-hand").c_str(), (dir / names[0]).c_str()), 0);
        }

        const Bytes other{42};
        const std::vector<TOutputFile> next{{dir / "other.pfx", other}};
        // A write of an unrelated file must first repair the folder, report what it did, and still
        // succeed.
        const TSetWriteResult r = writeFileSet(dir, next);
        ASSERT_EQ(r.outcome, TSetWriteOutcome::written) << c.what;
        std::vector<fs::path> restored, interrupted;
        for (int i : c.restored) restored.push_back(dir / names[i]);
        for (int i : c.interrupted) interrupted.push_back(dir / names[i]);
        EXPECT_EQ(r.restored, restored) << c.what;
        EXPECT_EQ(r.interrupted, interrupted) << c.what;
        // Each file must hold the hand-written bytes if interrupted, else its old bytes if it had
        // some. Otherwise it must not exist, because a new name from the killed writer is removed.
        for (int i = 0; i < 3; ++i) {
            const bool wasOld = std::find(c.old.begin(), c.old.end(), i) != c.old.end();
            const bool kept = std::find(c.interrupted.begin(), c.interrupted.end(), i) != c.interrupted.end();
            if (kept) {
                EXPECT_EQ(zebtest::readFile(dir / names[i]), tampered) << c.what << " " << names[i];
            } else if (wasOld) {
                EXPECT_EQ(zebtest::readFile(dir / names[i]), oldBytes[i]) << c.what << " " << names[i];
            } else {
                EXPECT_FALSE(fs::exists(dir / names[i])) << c.what << " " << names[i];
            }
        }
        EXPECT_TRUE(hiddenIn(dir).empty()) << c.what;
        EXPECT_EQ(zebtest::readFile(dir / "other.pfx"), other) << c.what;
        fs::remove_all(dir);
    }
}

// FAT32, exFAT, SMB shares and casefolded ext4 take "Петренко.pfx" and "ПЕТРЕНКО.pfx" for one name.
TEST(ZebFiles, OnACaseInsensitiveFileSystemNamesThatDifferInCaseAreOneFile)
{
    zebtest::TExfatMount exfat;
    // Without a mounted case-insensitive file system the test is skipped with the reason, rather
    // than failing.
    if (!exfat.mounted()) GTEST_SKIP() << "no case-insensitive file system to test on: " << exfat.why();
    const fs::path dir = exfat.root() / "mykeys";
    const Bytes first{1, 1}, second{2, 2}, old{9};
    const std::vector<std::string> firstNames = {"Петренко-13.12.2026.pfx", "Петренко-13.12.2026.p8c"};
    const std::vector<std::string> secondNames = {"ПЕТРЕНКО-13.12.2026.pfx", "ПЕТРЕНКО-13.12.2026.p8c"};
    struct Case {
        const char* what;
        bool oldSet;  // the first key's files are there from an earlier run
        bool exclusiveRename;
    };
    // In every case the second pair differs from the first only in case. The write must fail with
    // EEXIST at files[2], report files[0] as sameAs, and leave either the earlier set or an empty
    // folder.
    const Case cases[] = {
        {"an empty folder", false, true},
        {"an empty folder, no exclusive rename", false, false},
        {"the first set there from before", true, true},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh, empty folder.
        fs::remove_all(dir);
        fs::create_directory(dir);
        if (c.oldSet)
            for (const auto& n : firstNames) zebtest::writeFile(dir / n, old);
        const std::vector<TOutputFile> files{{dir / firstNames[0], first}, {dir / firstNames[1], first},
                                             {dir / secondNames[0], second}, {dir / secondNames[1], second}};
        TFailingOps ops;
        ops.noExclusiveRename = !c.exclusiveRename;
        const TSetWriteResult r = writeFileSet(dir, files, TWriteOptions{&ops});
        EXPECT_EQ(r.outcome, TSetWriteOutcome::failed) << c.what;
        EXPECT_EQ(r.error, EEXIST) << c.what;
        EXPECT_EQ(r.failedFile, files[2].path) << c.what;
        EXPECT_EQ(r.sameAs, files[0].path) << c.what;
        EXPECT_TRUE(r.replaced.empty()) << c.what;
        if (c.oldSet) {
            auto sorted = firstNames;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(namesIn(dir), sorted) << c.what;
            for (const auto& n : firstNames) EXPECT_EQ(zebtest::readFile(dir / n), old) << c.what;
        } else {
            EXPECT_TRUE(namesIn(dir).empty()) << c.what;
        }
    }

    // names that differ in more than case are written there as anywhere
    fs::remove_all(dir);
    fs::create_directory(dir);
    const std::vector<TOutputFile> files{{dir / firstNames[0], first}, {dir / firstNames[1], first},
                                         {dir / "ПЕТРЕНКО-key2-13.12.2026.pfx", second}};
    // Written twice, so that replacing existing files works on this file system as well.
    ASSERT_EQ(writeFileSet(dir, files).outcome, TSetWriteOutcome::written);
    ASSERT_EQ(writeFileSet(dir, files).outcome, TSetWriteOutcome::written);  // and replaced
    EXPECT_EQ(zebtest::readFile(dir / firstNames[0]), first);
    // Read back under a name with different case, which the file system takes for the same file.
    EXPECT_EQ(zebtest::readFile(dir / "петренко-KEY2-13.12.2026.pfx"), second);
    EXPECT_EQ(namesIn(dir).size(), 3u);
}

TEST(ZebFiles, MessagesShowNamesWithControlsEscapedAndBytesThatAreNotText)
{
    // Control bytes show as \x and two lowercase hex digits, and a backslash is doubled. Each byte
    // that is not valid UTF-8, including a sequence cut off at the end, is shown the same way.
    // Valid UTF-8 letters and spaces stay as they are.
    const std::pair<std::string, std::u16string> cases[] = {
        {"Петренко.cer", u"Петренко.cer"},
        {"/tmp/a b/c.pfx", u"/tmp/a b/c.pfx"},
        {"x\x1b]0;title\x07\x1b[2J.cer", u"x\\x1b]0;title\\x07\\x1b[2J.cer"},
        {"line\nbreak", u"line\\x0abreak"},
        {"cp1251 \xcf\xe5\xf2\xf0.cer", u"cp1251 \\xcf\\xe5\\xf2\\xf0.cer"},
        {"cut \xd0", u"cut \\xd0"},
        {"back\\slash", u"back\\\\slash"},
    };
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(pathForMessage(fs::path(bytes)), shown) << bytes;
        // isUtf8Path must be false exactly for the two byte strings that are not valid UTF-8.
        EXPECT_EQ(isUtf8Path(fs::path(bytes)), bytes.find("cp1251") == std::string::npos && bytes.find("cut") == std::string::npos)
            << bytes;
    }
}
