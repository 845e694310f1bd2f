#include "trend/CsvRecorder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

const std::string kMark = "\xEF\xBB\xBF";
const std::string kHeader = "时间,地址,光照度,参考电流(mA),寄存器\r\n";

Measurement Reading() {
    Measurement m;
    m.address = 1;
    m.registers = {12345, 0, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
    m.illuminance = ShownValue{1234.5, "1234.5"};
    m.current = ShownValue{10.58, "10.58"};
    return m;
}

std::string FileText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CsvLineTest, TimeWithMillisecondsAndOffsetThenAddressValuesAndRegisters) {
    struct Case {
        QDateTime time;
        const char* stamp;
    };
    const QDate day(2026, 3, 5);
    for (const Case& c :
         {Case{QDateTime(day, QTime(7, 8, 9, 45), QTimeZone(8 * 3600)),
               "2026-03-05T07:08:09.045+08:00"},
          Case{QDateTime(day, QTime(23, 59, 59, 999), QTimeZone(-(5 * 3600 + 30 * 60))),
               "2026-03-05T23:59:59.999-05:30"},
          Case{QDateTime(day, QTime(0, 0), QTimeZone::utc()), "2026-03-05T00:00:00.000+00:00"}}) {
        EXPECT_EQ(CsvLine(c.time, Reading()),
                  std::string(c.stamp) +
                      ",1,1234.5,10.58,12345 0 10000 0 20000 813 4065 0 30000 1\r\n");
    }

    // A short reply: as many registers as it brought, and the same five columns.
    Measurement shortReply = Reading();
    shortReply.address = 247;
    shortReply.registers = {7};
    shortReply.illuminance = ShownValue{7, "7"};
    shortReply.current.reset(); // one register: no display span to compute the current from
    EXPECT_EQ(CsvLine(QDateTime(day, QTime(1, 2, 3, 4), QTimeZone::utc()), shortReply),
              "2026-03-05T01:02:03.004+00:00,247,7,,7\r\n");
}

class CsvRecorderTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

TEST_F(CsvRecorderTest, ANewFileGetsTheHeaderOnceAndReopeningAppends) {
    const QString path = Path("log.csv");
    CsvRecorder recorder;
    ASSERT_TRUE(recorder.Open(path)) << recorder.ErrorText().toStdString();
    ASSERT_TRUE(recorder.Write("a\r\n"));
    // Written straight through: the file has the line before the recorder closes.
    EXPECT_EQ(FileText(path), kMark + kHeader + "a\r\n");
    recorder.Close();

    ASSERT_TRUE(recorder.Open(path));
    ASSERT_TRUE(recorder.Write("b\r\n"));
    recorder.Close();
    EXPECT_EQ(FileText(path), kMark + kHeader + "a\r\nb\r\n");

    // A file of the user's own with text in it is appended to as it is; one that ends inside a
    // line gets a line break first, so that no line of ours is glued to it.
    const QString other = Path("other.csv");
    std::ofstream(other.toStdString()) << "mine\n";
    ASSERT_TRUE(recorder.Open(other));
    ASSERT_TRUE(recorder.Write("c\r\n"));
    recorder.Close();
    EXPECT_EQ(FileText(other), "mine\nc\r\n");
    const QString cut = Path("cut.csv");
    std::ofstream(cut.toStdString()) << "mine\r\nhalf a li";
    ASSERT_TRUE(recorder.Open(cut));
    ASSERT_TRUE(recorder.Write("d\r\n"));
    ASSERT_TRUE(recorder.Write("e\r\n"));
    recorder.Close();
    EXPECT_EQ(FileText(cut), "mine\r\nhalf a li\r\nd\r\ne\r\n");

    // An empty existing file counts as new.
    const QString empty = Path("empty.csv");
    std::ofstream(empty.toStdString()).flush();
    ASSERT_TRUE(recorder.Open(empty));
    recorder.Close();
    EXPECT_EQ(FileText(empty), kMark + kHeader);
}

// Root may write wherever permissions would stop others, so the paths are ones nobody can open
// or write: inside a missing folder, a folder itself, and a device that is always full.
TEST_F(CsvRecorderTest, APathThatCannotBeOpenedOrWrittenFailsWithAReason) {
    for (const QString& path :
         {Path("missing/log.csv"), m_dir.path(), QStringLiteral("/dev/full")}) {
        CsvRecorder recorder;
        EXPECT_FALSE(recorder.Open(path)) << path.toStdString();
        EXPECT_FALSE(recorder.IsOpen()) << path.toStdString();
        EXPECT_FALSE(recorder.ErrorText().isEmpty()) << path.toStdString();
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

TEST_F(CsvRecorderTest, AWriteThatDoesNotFitIsCutBackAndNamesTheSystemsReason) {
    const QString path = Path("log.csv");
    const std::string whole = kMark + kHeader + "first\r\n";
    for (const std::size_t room : {std::size_t{0}, std::size_t{3}}) {
        QFile::remove(path);
        CsvRecorder recorder;
        ASSERT_TRUE(recorder.Open(path));
        ASSERT_TRUE(recorder.Write("first\r\n"));

        bool written = true;
        {
            const FullFile full(whole.size() + room);
            ASSERT_TRUE(full.Ok());
            written = recorder.Write("second\r\n");
        }
        EXPECT_FALSE(written) << room;
        EXPECT_EQ(recorder.ErrorText().toStdString(), std::strerror(EFBIG)) << room;
        EXPECT_EQ(FileText(path), whole) << room;
        recorder.Close();

        // Recording again to the same file goes on after the last whole line.
        ASSERT_TRUE(recorder.Open(path));
        ASSERT_TRUE(recorder.Write("third\r\n"));
        recorder.Close();
        EXPECT_EQ(FileText(path), whole + "third\r\n") << room;
    }
}

// The header of a new file that cannot be written gives the system's reason too.
TEST_F(CsvRecorderTest, AHeaderThatDoesNotFitNamesTheSystemsReason) {
    CsvRecorder recorder;
    EXPECT_FALSE(recorder.Open(QStringLiteral("/dev/full")));
    EXPECT_EQ(recorder.ErrorText().toStdString(), std::strerror(ENOSPC));
}

} // namespace
