// "全部设置" against the doubles: the sensor read first, then each enabled row the profile names
// that differs written and read back in turn, a row 设置 would refuse not sent, a refusal and a
// read-back that does not match each named in the one message at the end, and nothing sent when
// it cannot begin.

#include "control/Commissioning.h"

#include "ReadReply.h"
#include "TestForm.h"
#include "rtu/Crc16.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// The exception reply `code` of the sensor at `address` to a write.
Bytes WriteRefused(std::uint8_t address, std::uint8_t code) {
    return ExceptionReply(address, 0x06, code);
}

class ProfileWritingTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.view.SetText(Field::txtStationID, "7");
        t.comm.SetOnComm([this] { t.session.OnComm(); });
        t.comm.SetPortOpen(true);
        writing.onEnd = [this](const std::string& message) { ended.push_back(message); };
    }

    TestForm t;
    ProfileWriting writing{t.form};
    std::vector<std::string> ended;
};

// The sensor's eight parameters as a read reply: registers 2 to 9 in the simulator's defaults,
// with `changes` (register, value) over them.
Bytes HeldReply(std::uint8_t address,
                std::initializer_list<std::pair<int, std::uint16_t>> changes = {}) {
    std::vector<std::uint16_t> held{10000, 0, 20000, 813, 4065, 0, 0, 1};
    for (const auto& [reg, value] : changes)
        held[static_cast<std::size_t>(reg - 2)] = value;
    return ReadReply(address, held);
}

// The first request of every run: registers 2 to 9 of 设备地址.
void ExpectHeldRead(const Bytes& request) {
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 6),
              (Bytes{0x07, 0x03, 0x00, 0x02, 0x00, 0x08}));
}

TEST_F(ProfileWritingTest, ReadsTheSensorFirstAndWritesOnlyTheEnabledRowsThatDiffer) {
    t.view.SetText(*txtValue(2), "12000");
    t.view.SetText(*txtValue(3), "0");   // the sensor holds it already
    t.view.SetText(*txtValue(4), "300"); // the greyed row
    t.view.SetText(*txtValue(9), "2x");  // 设置 would refuse it
    t.view.SetText(*txtValue(8), "25000");
    ASSERT_TRUE(writing.Start({2, 3, 4, 9, 8}));
    EXPECT_TRUE(writing.Running());
    ASSERT_EQ(t.comm.sent.size(), 1u);
    ExpectHeldRead(t.comm.sent[0]);
    t.comm.Deliver(HeldReply(7));
    // The rows show what the sensor holds; what is written is what they showed at the click.
    EXPECT_EQ(t.view.Text(*txtValue(2)), "10000");

    // range: the write as 设置 sends it, to 设备地址, then a poll of register 2 alone.
    t.FreeLine();
    ASSERT_EQ(t.comm.sent.size(), 2u);
    EXPECT_EQ(t.comm.sent[1], (Bytes{0x07, 0x06, 0x0A, 0x01, 0x2E, 0xE0, 0xC7, 0x9C}));
    t.comm.Deliver(t.comm.sent[1]);
    t.FreeLine();
    ASSERT_EQ(t.comm.sent.size(), 3u);
    EXPECT_EQ(Bytes(t.comm.sent[2].begin(), t.comm.sent[2].begin() + 6),
              (Bytes{0x07, 0x03, 0x00, 0x02, 0x00, 0x01}));
    // The sensor holds another value than the one it echoed.
    t.comm.Deliver(ReadReply(7, {11999}));
    EXPECT_EQ(t.view.Text(*txtValue(2)), "11999") << "the row shows what the sensor holds";

    // offset is held already, the greyed row and decimal-point's bad row are not sent:
    // display-max goes next, and is refused.
    t.FreeLine();
    ASSERT_EQ(t.comm.sent.size(), 4u);
    EXPECT_EQ(Bytes(t.comm.sent[3].begin(), t.comm.sent[3].begin() + 6),
              (Bytes{0x07, 0x06, 0x0A, 0x07, 0x61, 0xA8}));
    EXPECT_TRUE(ended.empty());
    t.comm.Deliver(WriteRefused(7, 0x04));
    t.comm.EndFrame();

    EXPECT_FALSE(writing.Running());
    t.FreeLine();
    EXPECT_EQ(t.comm.sent.size(), 4u) << "no read-back of a refused write";
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0],
              "全部设置（设备地址 7）未全部成功。\n"
              "传感器已是该值，未写入：偏移量 0\n"
              "失败：量程系数 12000：已写入，但读回的值为 11999；小数点 2x：值有误，未发送；"
              "显示最大值 25000：传感器拒绝了请求（异常 04，从站设备故障）\n"
              "未启用的行，未写入：未使用 300");
    EXPECT_TRUE(t.boxes.shown.empty()) << "the owner shows the message";
}

TEST_F(ProfileWritingTest, AllSetAndReadBackSaysSo) {
    t.view.SetText(*txtValue(9), "2");
    t.view.SetText(*txtValue(7), "0");
    ASSERT_TRUE(writing.Start({9, 7}));
    t.comm.Deliver(HeldReply(7));
    t.FreeLine();
    t.comm.Deliver(t.comm.sent.at(1));
    t.FreeLine();
    t.comm.Deliver(ReadReply(7, {2}));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(t.comm.sent.size(), 3u);
    EXPECT_EQ(ended[0], "全部设置（设备地址 7）完成。\n已设置并读回：小数点 2\n"
                        "传感器已是该值，未写入：显示最小值 0");
}

// A row whose 设置 is disabled is not written: the window writes only what a click could.
TEST_F(ProfileWritingTest, ARowWhoseWriteButtonIsDisabledIsNotWritten) {
    t.view.SetText(*txtValue(9), "2");
    t.view.SetButtonEnabled(*cmdSet(7), false);
    ASSERT_TRUE(writing.Start({9}));
    t.comm.Deliver(HeldReply(7));
    t.FreeLine();
    EXPECT_EQ(t.comm.sent.size(), 1u);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], "全部设置（设备地址 7）完成。\n未启用的行，未写入：小数点 2");
}

// When the sensor's parameters cannot be read, nothing is written: what differs is unknown.
TEST_F(ProfileWritingTest, NothingIsWrittenWhenTheSensorCannotBeRead) {
    t.view.SetText(*txtValue(9), "2");
    ASSERT_TRUE(writing.Start({9}));
    t.comm.Deliver(ExceptionReply(7, 0x03, 0x02));
    t.comm.EndFrame();
    t.FreeLine();
    EXPECT_EQ(t.comm.sent.size(), 1u);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0],
              "全部设置（设备地址 7）未进行：读取传感器的参数失败（传感器拒绝了请求（异常 "
              "02，非法数据地址）），未写入任何参数。");
}

// The sensor takes one row, then falls silent at the next: that row may have been written, and
// the rows after it are not sent, as each would only wait out its own timeout.
TEST_F(ProfileWritingTest, ASensorThatFallsSilentLeavesTheRowsAfterItUnsent) {
    t.view.SetText(*txtValue(2), "12000");
    t.view.SetText(*txtValue(8), "25000");
    t.view.SetText(*txtValue(9), "2");
    ASSERT_TRUE(writing.Start({2, 8, 9}));
    t.comm.Deliver(HeldReply(7));
    t.FreeLine();
    t.comm.Deliver(t.comm.sent.at(1));
    t.FreeLine();
    t.comm.Deliver(ReadReply(7, {12000}));
    t.FreeLine();
    ASSERT_EQ(t.comm.sent.size(), 4u);
    EXPECT_EQ(Bytes(t.comm.sent[3].begin(), t.comm.sent[3].begin() + 4),
              (Bytes{0x07, 0x06, 0x0A, 0x07}));
    // No echo: the reply is overdue.
    t.FreeLine();
    t.FreeLine();
    EXPECT_EQ(t.comm.sent.size(), 4u) << "decimal-point is not sent";
    EXPECT_FALSE(writing.Running());
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], "全部设置（设备地址 7）未全部成功。\n"
                        "已设置并读回：量程系数 12000\n"
                        "失败：显示最大值 25000：传感器没有回答（超时），可能已写入，请读回核对\n"
                        "未发送：小数点 2");
}

// The port goes while a row is read back: that row was echoed but is not confirmed, and the rows
// after it are not sent, for the port's reason.
TEST_F(ProfileWritingTest, APortClosedMidWayLeavesTheRowsAfterItUnsent) {
    t.view.SetText(*txtValue(2), "12000");
    t.view.SetText(*txtValue(9), "2");
    ASSERT_TRUE(writing.Start({2, 9}));
    t.comm.Deliver(HeldReply(7));
    t.FreeLine();
    t.comm.Deliver(t.comm.sent.at(1));
    t.FreeLine();
    ASSERT_EQ(t.comm.sent.size(), 3u);
    t.comm.SetPortOpen(false);
    t.session.EndAll("串口已断开");
    t.FreeLine();
    EXPECT_EQ(t.comm.sent.size(), 3u);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], "全部设置（设备地址 7）未全部成功。\n"
                        "失败：量程系数 12000：已写入，但读回失败：串口已断开\n"
                        "未发送（串口已断开）：小数点 2");
}

// What the window quotes of a bad profile is escaped as the companion's messages escape it, and
// a file too large to be a profile is refused by its size.
TEST(ProfileErrorInChinese, QuotesTheFileEscapedOnOneLine) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"\x1b[2Jrange = 1\n", R"(参数文件第 1 行：没有名为“\x1b[2Jrange”的参数；参数未载入)"},
        {"range = 12000\n\xEF\xBB\xBFoffset = 0\n",
         "参数文件第 2 行：没有名为“U+FEFFoffset”的参数；参数未载入"},
        {std::string("range = 12000\0\n", 15),
         R"(参数文件第 1 行：range 的值“12000\x00”不是整数；参数未载入)"},
        {"# \xED\xA0\x80\n",
         R"(参数文件第 1 行：不是 UTF-8 文本（第 3 字节）：“# \xed\xa0\x80”；参数未载入)"},
    };
    for (const auto& c : cases) {
        const ProfileRead read = ParseProfile(c.text);
        ASSERT_FALSE(read.profile) << c.message;
        EXPECT_EQ(ProfileErrorText(read.error, "hall.txt", Language::Chinese), c.message);
    }
    EXPECT_EQ(ProfileErrorText(ReadProfileFile("/dev/zero").error, "/dev/zero", Language::Chinese),
              "参数未载入：/dev/zero：文件大于 64 KiB（65536 字节），不是参数文件");
}

// A closed port or a 设备地址 that 设置 would refuse: one message, nothing sent, nothing ends.
TEST_F(ProfileWritingTest, CannotBeginWithoutAPortOrAnAddress) {
    t.view.SetText(*txtValue(2), "12000");
    t.view.SetText(Field::txtStationID, "0");
    EXPECT_FALSE(writing.Start({2}));
    t.view.SetText(Field::txtStationID, "7");
    t.comm.SetPortOpen(false);
    EXPECT_FALSE(writing.Start({2}));
    EXPECT_EQ(t.boxes.Prompts(), (std::vector<std::string>{"你输入的设备地址有误，应该为1-250!",
                                                           "串口未打开，请先打开串口"}));
    EXPECT_TRUE(t.comm.sent.empty());
    EXPECT_TRUE(ended.empty());
    EXPECT_FALSE(writing.Running());
}

} // namespace
