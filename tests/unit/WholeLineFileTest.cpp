// Lines appended so that the file only ever holds whole lines.

#include "trend/WholeLineFile.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

// The recording's header, UTF-8 mark and all; the file takes any text.
const std::string kHeader = "\xEF\xBB\xBF时间,地址,光照度,参考电流(mA),寄存器\r\n";

std::string FileText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class WholeLineFileTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

// The header goes into a new or empty file only; without one (the companion's JSON lines) the
// file holds the lines alone.
TEST_F(WholeLineFileTest, ANewFileGetsTheHeaderOnceAndReopeningAppends) {
    for (const std::string& header : {kHeader, std::string()}) {
        const QString path = Path(header.empty() ? "log.jsonl" : "log.csv");
        WholeLineFile file;
        ASSERT_TRUE(file.Open(path, header)) << file.ErrorText().toStdString();
        ASSERT_TRUE(file.Write("a\r\n"));
        // Written straight through: the file has the line before it is closed.
        EXPECT_EQ(FileText(path), header + "a\r\n");
        file.Close();

        ASSERT_TRUE(file.Open(path, header));
        ASSERT_TRUE(file.Write("b\r\n"));
        file.Close();
        EXPECT_EQ(FileText(path), header + "a\r\nb\r\n");

        // An empty existing file counts as new.
        const QString empty = Path(header.empty() ? "empty.jsonl" : "empty.csv");
        std::ofstream(empty.toStdString()).flush();
        ASSERT_TRUE(file.Open(empty, header));
        file.Close();
        EXPECT_EQ(FileText(empty), header);
    }
}

// A file of the user's own with text in it is appended to as it is, without the header; one that
// ends inside a line gets a line break first, so that no line of ours is glued to it.
TEST_F(WholeLineFileTest, AFileWithTextInItIsAppendedToAfterItsLastLine) {
    WholeLineFile file;
    const QString other = Path("other.csv");
    std::ofstream(other.toStdString()) << "mine\n";
    ASSERT_TRUE(file.Open(other, kHeader));
    ASSERT_TRUE(file.Write("c\r\n"));
    file.Close();
    EXPECT_EQ(FileText(other), "mine\nc\r\n");
    const QString cut = Path("cut.csv");
    std::ofstream(cut.toStdString()) << "mine\r\nhalf a li";
    ASSERT_TRUE(file.Open(cut, kHeader));
    ASSERT_TRUE(file.Write("d\r\n"));
    ASSERT_TRUE(file.Write("e\r\n"));
    file.Close();
    EXPECT_EQ(FileText(cut), "mine\r\nhalf a li\r\nd\r\ne\r\n");
}

// Root may write wherever permissions would stop others, so the paths are ones nobody can open
// or write: inside a missing folder, a folder itself, and a device that is always full.
TEST_F(WholeLineFileTest, APathThatCannotBeOpenedOrWrittenFailsWithAReason) {
    for (const QString& path :
         {Path("missing/log.csv"), m_dir.path(), QStringLiteral("/dev/full")}) {
        WholeLineFile file;
        EXPECT_FALSE(file.Open(path, kHeader)) << path.toStdString();
        EXPECT_FALSE(file.IsOpen()) << path.toStdString();
        EXPECT_FALSE(file.ErrorText().isEmpty()) << path.toStdString();
    }
    EXPECT_FALSE(QDir(m_dir.path()).exists(QStringLiteral("missing")));
}

// A disk that fills while recording: the file size limit makes writes fail as a full disk would,
// the one that meets the limit after part of its line has gone out included.
class FullFile {
public:
    explicit FullFile(std::size_t size) {
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit tight = m_saved;
        tight.rlim_cur = static_cast<rlim_t>(size);
        m_ok = setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    ~FullFile() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previous);
    }
    FullFile(const FullFile&) = delete;
    FullFile& operator=(const FullFile&) = delete;
    bool Ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_previous)(int) = nullptr;
    bool m_ok = false;
};

TEST_F(WholeLineFileTest, AWriteThatDoesNotFitIsCutBackAndNamesTheSystemsReason) {
    const QString path = Path("log.csv");
    const std::string whole = kHeader + "first\r\n";
    for (const std::size_t room : {std::size_t{0}, std::size_t{3}}) {
        QFile::remove(path);
        WholeLineFile file;
        ASSERT_TRUE(file.Open(path, kHeader));
        ASSERT_TRUE(file.Write("first\r\n"));

        bool written = true;
        {
            const FullFile full(whole.size() + room);
            ASSERT_TRUE(full.Ok());
            written = file.Write("second\r\n");
        }
        EXPECT_FALSE(written) << room;
        EXPECT_EQ(file.ErrorText().toStdString(), std::strerror(EFBIG)) << room;
        EXPECT_EQ(FileText(path), whole) << room;
        file.Close();

        // Recording again to the same file goes on after the last whole line.
        ASSERT_TRUE(file.Open(path, kHeader));
        ASSERT_TRUE(file.Write("third\r\n"));
        file.Close();
        EXPECT_EQ(FileText(path), whole + "third\r\n") << room;
    }
}

// A device that is always full: with a header, opening fails and gives the system's reason;
// without one, opening succeeds and the first line fails with the same reason.
TEST_F(WholeLineFileTest, AFullDeviceNamesTheSystemsReason) {
    for (const std::string& header : {kHeader, std::string()}) {
        WholeLineFile file;
        const bool opened = file.Open(QStringLiteral("/dev/full"), header);
        EXPECT_EQ(opened, header.empty());
        if (opened) {
            EXPECT_FALSE(file.Write("a\r\n"));
        }
        EXPECT_EQ(file.ErrorText().toStdString(), std::strerror(ENOSPC)) << header.empty();
    }
}

// A device node is written in place, from its first line, and Qt is never asked to seek to an end
// it does not have (which it would complain of on standard error).
TEST_F(WholeLineFileTest, ADeviceIsWrittenInPlaceWithoutComplaint) {
    static QStringList complaints;
    complaints.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { complaints << text; });
    WholeLineFile file;
    const bool opened = file.Open(QStringLiteral("/dev/null"), kHeader);
    const bool written = opened && file.Write("a\r\n");
    qInstallMessageHandler(before);
    EXPECT_TRUE(opened) << file.ErrorText().toStdString();
    EXPECT_TRUE(written) << file.ErrorText().toStdString();
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QStringLiteral("; ")).toStdString();
}

} // namespace
