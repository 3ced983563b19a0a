#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/core/zebfiles.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Fails chosen calls of the file layer: the n-th call (counted from 1) of a kind fails with an errno.
class TFailingOps : public TFileOps {
public:
    std::map<std::string, std::pair<int, int>> failures;  // kind -> (call number, errno)
    std::map<std::string, int> calls;
    std::function<void()> onRename;

    ssize_t write(int fd, const void* data, size_t size) override
    {
        return fails("write") ? -1 : TFileOps::write(fd, data, size);
    }
    int fsync(int fd) override { return fails("fsync") ? -1 : TFileOps::fsync(fd); }
    int rename(const char* from, const char* to) override
    {
        if (onRename) onRename();
        return fails("rename") ? -1 : TFileOps::rename(from, to);
    }
    int link(const char* from, const char* to) override { return fails("link") ? -1 : TFileOps::link(from, to); }

private:
    bool fails(const std::string& kind)
    {
        const int n = ++calls[kind];
        auto it = failures.find(kind);
        if (it == failures.end() || (it->second.first != n && it->second.first != 0)) return false;
        errno = it->second.second;
        return true;
    }
};

// Names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

// A process id that no process has any more.
pid_t deadPid()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

TEST(ZebFiles, PlainFileNames)
{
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
    for (const char* n : {"b.cer", "a.crt", "c.CER", "d.Crt", "e.cer.bak", "f.der", "g"})
        zebtest::writeFile(dir / n, std::vector<uint8_t>{1});
    fs::create_directory(dir / "h.cer");  // a folder is never a candidate
    std::vector<std::string> names;
    for (const auto& p : listFilesWithExtensions(dir, {".crt", ".cer"})) names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"a.crt", "b.cer"}));
    EXPECT_TRUE(listFilesWithExtensions(dir / "missing", {".cer"}).empty());
    fs::remove_all(dir);
}

TEST(ZebFiles, AtomicWritesReplaceWholeFilesAndLeaveNothingBehindOnFailure)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    const auto target = dir / "out.pfx";
    writeFileAtomically(target, std::vector<uint8_t>(100, 0xAA));
    writeFileAtomically(target, std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(zebtest::readFile(target), (std::vector<uint8_t>{1, 2, 3}));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new key file is its owner's only
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left

    EXPECT_THROW(writeFileAtomically(dir / "missing" / "out.pfx", std::vector<uint8_t>{1}), zebfileexception);
    EXPECT_THROW(readWholeFile(dir / "missing.dat"), zebfileexception);
    EXPECT_THROW(readWholeFile(dir), zebfileexception);
    EXPECT_EQ(zebtest::readFile(target), (std::vector<uint8_t>{1, 2, 3}));
    fs::remove_all(dir);
}

TEST(ZebFiles, DateTextHoldsNoCharacterAFileNameCannotHold)
{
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
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: an open for reading would block
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_symlink(dir / "loop", dir / "loop");
    {
        // 50 GB claimed by a sparse file: refused from its size, nothing read
        const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 50LL * 1024 * 1024 * 1024), 0);
        ::close(fd);
    }
    struct Case {
        fs::path path;
        TFileReadStatus status;
        size_t bytes;
    };
    const Case cases[] = {
        {dir / "small", TFileReadStatus::ok, 3},          {dir / "exact", TFileReadStatus::ok, 16},
        {dir / "over", TFileReadStatus::tooLarge, 0},     {dir / "huge", TFileReadStatus::tooLarge, 0},
        {dir / "folder", TFileReadStatus::notRegular, 0}, {dir / "fifo", TFileReadStatus::notRegular, 0},
        {"/dev/zero", TFileReadStatus::notRegular, 0},    {dir / "missing", TFileReadStatus::missing, 0},
        {dir / "dangling", TFileReadStatus::missing, 0},  {dir / "small" / "x", TFileReadStatus::missing, 0},
        {dir / "loop", TFileReadStatus::unreadable, 0},
    };
    for (const auto& c : cases) {
        Bytes out{9};
        int err = 0;
        EXPECT_EQ(readFileUpTo(c.path, 16, out, err), c.status) << c.path;
        EXPECT_EQ(out.size(), c.bytes) << c.path;
        if (c.status == TFileReadStatus::unreadable) { EXPECT_EQ(err, ELOOP); }
    }
    EXPECT_THROW(readWholeFile(dir / "fifo"), zebfileexception);
    fs::remove_all(dir);
}

TEST(ZebFiles, ModesOfWrittenFilesNeverComeFromALinkOrCarrySpecialBits)
{
    const auto dir = zebtest::makeTempDir("zebfiles");
    const auto outside = zebtest::makeTempDir("zebfiles-outside");
    zebtest::writeFile(outside / "setuid", Bytes{5});
    ::chmod((outside / "setuid").c_str(), 04755);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> before;
        mode_t mode;
    };
    const Case cases[] = {
        {"new.p8c", [](const fs::path&) {}, 0600},
        {"group-readable.p8c", [](const fs::path& p) { zebtest::writeFile(p, Bytes{1}); ::chmod(p.c_str(), 0640); }, 0640},
        {"setuid.p8c", [](const fs::path& p) { zebtest::writeFile(p, Bytes{1}); ::chmod(p.c_str(), 04755); }, 0755},
        {"sticky-setgid.p8c", [](const fs::path& p) { zebtest::writeFile(p, Bytes{1}); ::chmod(p.c_str(), 03644); }, 0644},
        {"link.p8c", [&](const fs::path& p) { fs::create_symlink(outside / "setuid", p); }, 0600},
        {"dangling.p8c", [&](const fs::path& p) { fs::create_symlink(outside / "nowhere", p); }, 0600},
    };
    for (const auto& c : cases) {
        const fs::path target = dir / c.name;
        c.before(target);
        writeFileAtomically(target, Bytes{1, 2, 3});
        const mode_t mode = modeOf(target);
        EXPECT_TRUE(S_ISREG(mode)) << c.name;  // a link at the name is replaced, never written through
        EXPECT_EQ(mode & 07777, c.mode) << c.name;
        EXPECT_EQ(zebtest::readFile(target), (Bytes{1, 2, 3})) << c.name;
    }
    EXPECT_EQ(zebtest::readFile(outside / "setuid"), Bytes{5});
    EXPECT_EQ(modeOf(outside / "setuid") & 07777, 04755u);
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
        bool oldSet;                                       // an earlier set is in the folder
        std::map<std::string, std::pair<int, int>> fail;  // failing calls
        int failedFile;                                    // index of the file named in the result
        int error;
        std::vector<int> replaced;                         // files left holding the new bytes
    };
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
        const TSetWriteResult r = writeFileSet(dir, files, TWriteOptions{&ops, std::chrono::milliseconds(0)});
        EXPECT_EQ(r.outcome, TSetWriteOutcome::failed) << c.what;
        EXPECT_EQ(r.failedFile, files[static_cast<size_t>(c.failedFile)].path) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        std::vector<fs::path> expectReplaced;
        for (int i : c.replaced) expectReplaced.push_back(files[static_cast<size_t>(i)].path);
        EXPECT_EQ(r.replaced, expectReplaced) << c.what;
        std::vector<std::string> expectNames;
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
    fs::create_directory(dir / "k.p8c");
    const Bytes a{10}, b{20};
    const std::vector<TOutputFile> files{{dir / "k.pfx", a}, {dir / "k.p8c", b}};
    const TSetWriteResult r = writeFileSet(dir, files);
    EXPECT_EQ(r.outcome, TSetWriteOutcome::failed);
    EXPECT_EQ(r.failedFile, dir / "k.p8c");
    EXPECT_TRUE(r.replaced.empty());
    EXPECT_EQ(zebtest::readFile(dir / "k.pfx"), Bytes{1});
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"k.p8c", "k.pfx"}));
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
    std::vector<int> lockedDuringRename;
    probe.onRename = [&] {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        lockedDuringRename.push_back(::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK);
        ::close(fd);
    };
    EXPECT_EQ(writeFileSet(dir, files, TWriteOptions{&probe}).outcome, TSetWriteOutcome::written);
    EXPECT_EQ(lockedDuringRename, (std::vector<int>{1, 1}));

    // another writer holds the folder: a writer that may not wait gives up without touching anything
    const int holder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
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
    TFailingOps waiter;
    std::vector<int> renamedAfterRelease;
    waiter.onRename = [&] { renamedAfterRelease.push_back(released.load()); };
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
                                            "other.p7b.tmp-" + dead + "-4000000000"};
    const std::vector<std::string> kept = {"k.pfx.tmp-" + alive + "-1",  // its writer still runs
                                           "notes.tmp-" + dead + "-1",   // not a temporary of ours
                                           "notes.txt.tmp-" + dead + "-1",
                                           "k.pfx.tmp-" + dead + "-x", "k.pfx.tmp--1", "k.pfx.tmp-" + dead + "-1.bak"};
    for (const auto& n : stale) zebtest::writeFile(dir / n, Bytes{1});
    for (const auto& n : kept) zebtest::writeFile(dir / n, Bytes{1});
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
    const std::pair<std::string, std::u16string> cases[] = {
        {"%d.%m.%y", u"13.12.2026"},  // the Ukrainian short date
        {"%d.%m.%Y", u"13.12.2026"},   {"%m/%d/%Y", u"12-13-2026"}, {"%Y-%m-%d", u"2026-12-13"},
        {"%d/%m/%y", u"13-12-2026"},   {"%D", u"12-13-2026"},       {"%Ey.%m.%d", u"2026.12.13"},
        {"%y%%%m", u"2026%12"},        {"%m/%d/%y", u"13.12.2026"}, {"", u"13.12.2026"},
    };
    for (const auto& [format, text] : cases) EXPECT_EQ(dateTextForFileName(date, format), text) << format;
    EXPECT_EQ(dateTextForFileName(-1.25, "%d.%m.%y"), u"29.12.1899");
}
