#include "app/core/zebfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zebtext.h"
#include "platform/zebtime.h"

namespace fs = std::filesystem;

namespace {

std::string describe(const char* what, const fs::path& path, int err)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(err);
}

} // namespace

std::vector<uint8_t> readWholeFile(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw zebfileexception(describe("Cannot open file", path, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = errno ? errno : EISDIR;
        ::close(fd);
        throw zebfileexception(describe("Cannot read file", path, err));
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw zebfileexception(describe("Cannot read file", path, err));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return bytes;
}

void writeFileAtomically(const fs::path& path, std::span<const uint8_t> bytes)
{
    std::random_device rd;
    fs::path tmp = path;
    tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw zebfileexception(describe("Cannot create file", path, errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw zebfileexception(describe("Cannot write file", path, err));
        }
        done += static_cast<size_t>(n);
    }
    // a key file is private to its owner; keep the permissions of a file being replaced
    struct stat st {};
    mode_t mode = 0600;
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    ::fchmod(fd, mode);
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw zebfileexception(describe("Cannot write file", path, err));
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw zebfileexception(describe("Cannot write file", path, err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw zebfileexception(describe("Cannot replace file", path, err));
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

std::u16string shortDateForFileName(double localDateTime)
{
    std::u16string out = zebtime::shortDateText(localDateTime);
    for (auto& c : out)
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|')
            c = u'-';
    return out;
}

fs::path pathFromText(const std::u16string& text) { return fs::path(zebtext::toUtf8(text)); }
std::u16string pathToText(const fs::path& path) { return zebtext::fromUtf8(path.string()); }
