// Files written whole or not at all, and paths that are no regular file written in place.

#include "exchange/WholeFile.h"

#include "FullDisk.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const std::string kOld = "range = 10000\n";
const std::string kNew = "# profile\nrange = 12000\ndisplay-max = 25000\n";

std::optional<std::string> FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// The kind of file at `path` itself (a link is a link), 0 when there is none.
mode_t KindOf(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

mode_t BitsOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The names in `folder`, hidden ones included.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class WholeFileTest : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return m_dir.filePath(name).toStdString(); }

    // The memory device `name` (minor number `minor`): a node of the test's own where root may
    // make one, so that a writer that replaced devices would replace that one and not the
    // system's; else the system's, which no one else may replace.
    std::string Device(const char* name, unsigned minor) const {
        const std::string own = Path(name);
        return ::mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0
                   ? own
                   : std::string("/dev/") + name;
    }

    QTemporaryDir m_dir;
};

// Each kind of target: what the write says, what the path is afterwards, and what is found where
// the text lands. The devices must stay devices (root could otherwise replace /dev/null with a
// file), a FIFO is written into, not replaced, and a link stays a link to its target.
TEST_F(WholeFileTest, EachKindOfTargetIsWrittenAsItsKindAllows) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end first, so that the writer's open does not wait for one.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto fromFifo = [reader]() -> std::optional<std::string> {
        std::string text(4096, '\0');
        const ssize_t n = ::read(reader, text.data(), text.size());
        return n < 0 ? std::nullopt : std::optional(text.substr(0, static_cast<std::size_t>(n)));
    };
    Put(Path("old.txt"), kOld, 0640);
    Put(Path("target.txt"), kOld, 0600);
    ASSERT_EQ(::symlink("target.txt", Path("link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("later.txt", Path("dangling.txt").c_str()), 0);
    const std::string null = Device("null", 3);
    const std::string full = Device("full", 7);

    const struct Case {
        std::string path;
        std::string reason;                             // empty: written
        mode_t kind;                                    // of the path afterwards; 0: none
        std::function<std::optional<std::string>()> at; // where the text lands
        std::optional<std::string> landed;              // what is found there
        mode_t bits = 0;                                // the file's permission bits, when given
    } cases[] = {
        {Path("new.txt"), "", S_IFREG, [&] { return FileText(Path("new.txt")); }, kNew},
        {Path("old.txt"), "", S_IFREG, [&] { return FileText(Path("old.txt")); }, kNew, 0640},
        {Path("link.txt"), "", S_IFLNK, [&] { return FileText(Path("target.txt")); }, kNew, 0600},
        {Path("dangling.txt"), "", S_IFLNK, [&] { return FileText(Path("later.txt")); }, kNew},
        {Path("missing/new.txt"), std::strerror(ENOENT), 0, [] { return std::nullopt; },
         std::nullopt},
        {null, "", S_IFCHR, [] { return std::nullopt; }, std::nullopt},
        {full, std::strerror(ENOSPC), S_IFCHR, [] { return std::nullopt; }, std::nullopt},
        {fifo, "", S_IFIFO, fromFifo, kNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WriteWholeFile(c.path, kNew), c.reason);
        EXPECT_EQ(KindOf(c.path), c.kind);
        EXPECT_EQ(c.at(), c.landed);
        if (c.bits != 0) {
            EXPECT_EQ(BitsOf(c.path), c.bits);
        }
    }
    ::close(reader);
    EXPECT_EQ(std::filesystem::read_symlink(Path("link.txt")), "target.txt");
    // No temporary file left beside any target.
    std::set<std::string> names{"dangling.txt", "fifo",    "later.txt", "link.txt",
                                "new.txt",      "old.txt", "target.txt"};
    if (null != "/dev/null")
        names.insert({"full", "null"});
    EXPECT_EQ(Names(m_dir.path().toStdString()), names);
}

// A disk that is full: the write fails with the system's reason, a new file is not made, and an
// existing one stays as it was, its permission bits included. No temporary file is left.
TEST_F(WholeFileTest, AFullDiskLeavesNoNewFileAndTheOldOneAsItWas) {
    if (!FullDisk::Possible())
        GTEST_SKIP() << "mounting the full disk (a tmpfs) needs root";
    FullDisk disk;
    ASSERT_TRUE(disk.Mounted()) << disk.Why();
    Put(disk.Path("old.txt"), kOld, 0640);
    ASSERT_TRUE(disk.Fill());
    for (const char* name : {"new.txt", "old.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WriteWholeFile(disk.Path(name), kNew), std::strerror(ENOSPC));
    }
    EXPECT_EQ(FileText(disk.Path("old.txt")), kOld);
    EXPECT_EQ(BitsOf(disk.Path("old.txt")), 0640u);
    EXPECT_EQ(Names(disk.Path("")), (std::set<std::string>{"filler", "old.txt"}));
}

} // namespace
