#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

// A file system with no room left, as a disk that has filled up: a small tmpfs mounted on a
// folder of its own and filled by one file. Mounting needs root (CI runs the tests as root):
// tests skip themselves when Possible() is false.
class FullDisk {
public:
    static bool Possible() { return ::geteuid() == 0; }

    FullDisk() {
        char folder[] = "/tmp/px-full-disk-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            m_why = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        m_folder = folder;
        // 16 pages: room for the few small files a test puts there before Fill().
        if (::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
            m_why = std::string("mount: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~FullDisk() {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
        if (!m_folder.empty())
            ::rmdir(m_folder.c_str());
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // Takes every page that is left: the file "filler" grows a page at a time until the system
    // says there is no room. True when it did say so.
    bool Fill() {
        const int fd = ::open(Path("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return false;
        const std::string page(4096, '\0');
        int error = 0;
        while (error == 0)
            if (::write(fd, page.data(), page.size()) < 0)
                error = errno;
        ::close(fd);
        return error == ENOSPC;
    }

private:
    std::string m_folder;
    std::string m_why;
    bool m_mounted = false;
};
