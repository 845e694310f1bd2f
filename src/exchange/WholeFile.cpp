#include "exchange/WholeFile.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the system itself follows before it gives up with ELOOP.
constexpr int kMostLinks = 40;
// Room for the temporary file's prefix and suffix within a name of at most NAME_MAX bytes.
constexpr std::size_t kNameKept = 200;

std::string Reason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the links starting at `path` end: the file a write through them lands in, which need not
// exist yet. None, with `error`, when they cannot be followed.
std::optional<std::string> FollowLinks(std::string path, int& error) {
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT)
                return path; // a new file
            error = errno;
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode))
            return path;
        std::array<char, PATH_MAX> target{};
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        const std::string next(target.data(), static_cast<std::size_t>(length));
        // A relative target is relative to the folder of the link that names it.
        path = next.starts_with('/') ? next : FolderOf(path) + "/" + next;
    }
    error = ELOOP;
    return std::nullopt;
}

// A device, FIFO or terminal: opened where it is and written as a stream.
std::string WriteInPlace(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Reason(errno);
    int error = WriteAll(fd, text);
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error == 0 ? std::string() : Reason(error);
}

// A name beside `target` that is no file yet, opened for writing: the same file system as the
// target, so that renaming it over the target replaces the target in one step. A new file is
// created as any would be (0666 less the umask); one that replaces a file starts closed to others
// and takes the old file's bits once it is ours.
int CreateBeside(const std::string& target, bool replacing, std::string& temporary) {
    const std::string folder = FolderOf(target);
    const std::string stem = folder + (folder.ends_with('/') ? "" : "/") + "." +
                             NameOf(target).substr(0, kNameKept) + ".";
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> letter(0, 25);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = stem;
        for (int i = 0; i < 6; ++i)
            temporary += static_cast<char>('a' + letter(random));
        temporary += ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                              replacing ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1; // errno is EEXIST
}

// A regular file, or a new one: written beside it, synced and renamed over it.
std::string Replace(const std::string& target, std::string_view text, const struct stat* old) {
    std::string temporary;
    const int fd = CreateBeside(target, old != nullptr, temporary);
    if (fd < 0)
        return Reason(errno);
    int error = 0;
    if (old != nullptr) {
        // The owner first, as a change of owner clears the set-user-ID bit. Only root may give a
        // file away: anyone else's copy is their own, as after an editor's save.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            [[maybe_unused]] const int given = ::fchown(fd, old->st_uid, old->st_gid);
        }
        if (::fchmod(fd, old->st_mode & 07777) != 0)
            error = errno;
    }
    if (error == 0)
        error = WriteAll(fd, text);
    // On the disk before it takes the old file's place: a crash after the rename must not leave
    // an empty file where the old one was.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return Reason(error);
    }
    // The rename itself on the disk. The new file is in place whatever this says, and nothing
    // could put the old one back: its result changes nothing.
    if (const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

} // namespace

std::string WriteWholeFile(const std::string& path, std::string_view text) {
    // stat() follows links: what the path leads to in the end.
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        return Reason(errno);
    if (exists && !S_ISREG(status.st_mode))
        return WriteInPlace(path, text);
    int error = 0;
    const std::optional<std::string> target = FollowLinks(path, error);
    if (!target)
        return Reason(error);
    return Replace(*target, text, exists ? &status : nullptr);
}

int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO; // no progress and no reason: the call would only repeat itself
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}
