#include "trend/CsvRecorder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>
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
    m.illuminance = "1234.5";
    m.current = "10.58";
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
    shortReply.illuminance = "7";
    shortReply.current = "04.00";
    EXPECT_EQ(CsvLine(QDateTime(day, QTime(1, 2, 3, 4), QTimeZone::utc()), shortReply),
              "2026-03-05T01:02:03.004+00:00,247,7,04.00,7\r\n");
    shortReply.registers.clear();
    EXPECT_EQ(CsvLine(QDateTime(day, QTime(1, 2, 3, 4), QTimeZone::utc()), shortReply),
              "2026-03-05T01:02:03.004+00:00,247,7,04.00,\r\n");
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

    // A file of the user's own with text in it is appended to as it is.
    const QString other = Path("other.csv");
    std::ofstream(other.toStdString()) << "mine\n";
    ASSERT_TRUE(recorder.Open(other));
    ASSERT_TRUE(recorder.Write("c\r\n"));
    recorder.Close();
    EXPECT_EQ(FileText(other), "mine\nc\r\n");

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

// A disk that fills while recording: the file size limit makes the next write fail as a full
// disk would.
TEST_F(CsvRecorderTest, AWriteThatDoesNotFitFails) {
    const QString path = Path("log.csv");
    CsvRecorder recorder;
    ASSERT_TRUE(recorder.Open(path));
    ASSERT_TRUE(recorder.Write("first\r\n"));

    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(FileText(path).size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const bool written = recorder.Write("second\r\n");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_FALSE(recorder.ErrorText().isEmpty());
    EXPECT_EQ(FileText(path), kMark + kHeader + "first\r\n");
}

} // namespace
