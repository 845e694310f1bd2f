#include "serial/PortLock.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#ifdef __linux__
#include <climits>
#include <cstdlib>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

#ifdef __linux__

// The name a process runs as, from /proc; empty when there is no such process.
std::string ProcessName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string Holder(long pid) {
    const std::string name = ProcessName(pid);
    if (name.empty())
        return {};
    return name + " (pid " + std::to_string(pid) + ")";
}

// /proc/locks: "1: FLOCK  ADVISORY  WRITE 4242 00:05:123 0 EOF", the node as the device of its
// file system (major:minor in hex) and its inode number.
long FlockHolder(const std::string& resolved) {
    struct stat node {};
    if (::stat(resolved.c_str(), &node) != 0)
        return 0;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(node.st_dev), minor(node.st_dev),
                  static_cast<unsigned long long>(node.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->")
            continue;
        if (kind != "FLOCK" || !(fields >> mode >> access >> pid >> where))
            continue;
        if (where == id)
            return pid;
    }
    return 0;
}

// The lock file a serial port library writes for the name: "LCK..ttyUSB0" (a slash of a deeper
// name as '_'), its first line the holder's pid.
long LockFileHolder(const std::string& resolved) {
    std::string name = resolved;
    if (name.starts_with("/dev/"))
        name.erase(0, 5);
    for (char& c : name)
        if (c == '/')
            c = '_';
    static constexpr std::array<std::string_view, 6> kFolders{
        "/var/lock", "/run/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp"};
    for (const std::string_view folder : kFolders) {
        std::ifstream file(std::string(folder) + "/LCK.." + name);
        long pid = 0;
        if (file >> pid && pid > 0)
            return pid;
    }
    return 0;
}

#endif

} // namespace

std::string ResolvedDevice(const std::string& device) {
#ifdef __linux__
    char resolved[PATH_MAX];
    if (::realpath(device.c_str(), resolved) != nullptr)
        return resolved;
#endif
    return device;
}

bool LockOpenDevice(int fd) {
#ifdef __linux__
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 || errno != EWOULDBLOCK;
#else
    (void)fd;
    return true;
#endif
}

std::string DeviceHolder(const std::string& resolved) {
#ifdef __linux__
    if (const long pid = FlockHolder(resolved); pid > 0)
        if (std::string holder = Holder(pid); !holder.empty())
            return holder;
    if (const long pid = LockFileHolder(resolved); pid > 0)
        return Holder(pid);
#else
    (void)resolved;
#endif
    return {};
}
