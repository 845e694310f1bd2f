// Parameter profiles: the text written and read back, and the files refused, each with the line
// that is wrong.

#include "exchange/Profile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::string_literals;

// Dereferences FindRegister's result unchecked, so every name passed here has to be one
// FindRegister finds.
const SensorRegister& Named(const char* name) { return *FindRegister(name); }

TEST(Profile, WrittenTextIsOneParameterALineWithItsCaptionAndReadsBackTheSame) {
    Profile profile;
    // Given out of order: the file lists them in register order.
    profile.Set(Named("decimal-point"), 2);
    profile.Set(Named("range"), 12000);
    profile.Set(Named("display-max"), 25000);
    profile.Set(Named("range"), 12500); // a second Set replaces
    // ProfileText writes each given heading as a "# " line first, then one entry per line, padded
    // so the caption comment starts in the same column. "range = 12500" is 13 characters plus 11
    // spaces, and "display-max = 25000" is 19 plus 5, so both captions begin after 24 characters.
    const std::string text = ProfileText(profile, {"made by a test"});
    EXPECT_EQ(text, "# made by a test\n"
                    "range = 12500           # 量程系数\n"
                    "display-max = 25000     # 显示最大值\n"
                    "decimal-point = 2       # 小数点\n");

    // Parsing the written text must give back the same three values, looked up by register number:
    // range is 2, display-max 8 and decimal-point 9. Offset, register 3, was never set, so Find
    // gives null.
    const ProfileRead read = ParseProfile(text);
    // The file name "t" only labels the message printed when the parse fails.
    ASSERT_TRUE(read.profile) << ProfileErrorText(read.error, "t");
    ASSERT_EQ(read.profile->entries.size(), 3u);
    EXPECT_EQ(read.profile->Find(2)->value, 12500);
    EXPECT_EQ(read.profile->Find(8)->value, 25000);
    EXPECT_EQ(read.profile->Find(9)->value, 2);
    EXPECT_EQ(read.profile->Find(3), nullptr);
}

TEST(Profile, TakesWhatEditorsWriteAndTheEdgesOfEachRange) {
    // A byte-order mark and CRLF (Notepad), blanks around '=', a '+', comments of every kind.
    const ProfileRead read = ParseProfile("\xEF\xBB\xBF# hall 3\r\n"
                                          "\r\n"
                                          "  da-min=700\r\n"
                                          "da-max =\t4095 # top\r\n"
                                          "offset = +0\r\n"
                                          "range = 60000");
    // The byte-order mark, CR before each LF, the blank line and the leading spaces must all be
    // skipped without error. Otherwise the first entry would not parse.
    ASSERT_TRUE(read.profile) << ProfileErrorText(read.error, "t");
    ASSERT_EQ(read.profile->entries.size(), 4u);
    // Entries are kept in register order, so range comes first although it is the file's last
    // line. Offset's "+0" reads as 0, and 700 is da-min's lowest accepted value.
    EXPECT_EQ(read.profile->entries[0].parameter->name, "range");
    EXPECT_EQ(read.profile->Find(5)->value, 700);
    EXPECT_EQ(read.profile->Find(6)->value, 4095);
    EXPECT_EQ(read.profile->Find(3)->value, 0);
}

// Each bad file refused whole with its first bad line, in the companion's words.
TEST(Profile, ABadFileIsRefusedWithTheLineNamed) {
    // Line counts from 1. It is 0 when the fault is in the file as a whole, as with NoParameter.
    // Only the start of each message is compared, so some expected messages stop partway, such as
    // "'range =' is not".
    const struct {
        const char* text;
        ProfileError::Kind kind;
        int line;
        const char* message;
    } cases[] = {
        {"range = 12000\n# gain\ngain = 3\n", ProfileError::Kind::UnknownName, 3,
         "hall.txt:3: unknown parameter 'gain': one of range, offset, unused, da-min, da-max, "
         "display-min, display-max, decimal-point"},
        {"range = 12000\nda-min = 600\n", ProfileError::Kind::OutOfRange, 2,
         "hall.txt:2: da-min takes 700 to 900, not 600"},
        {"decimal-point = 5\n", ProfileError::Kind::OutOfRange, 1,
         "hall.txt:1: decimal-point takes 1 to 4, not 5"},
        {"display-max = 50001\n", ProfileError::Kind::OutOfRange, 1,
         "hall.txt:1: display-max takes 0 to 50000, not 50001"},
        {"range = 12000\n\ndisplay-max = 1\nrange = 12000\n", ProfileError::Kind::Duplicate, 4,
         "hall.txt:4: range is given a second time (first on line 1)"},
        {"range = 12000.5\n", ProfileError::Kind::NotWhole, 1,
         "hall.txt:1: the value of range, '12000.5', is not a whole number"},
        {"offset = -1\nrange = 1e4\n", ProfileError::Kind::OutOfRange, 1,
         "hall.txt:1: offset takes 0 to 20000, not -1"},
        {"range 12000\n", ProfileError::Kind::NotNameValue, 1,
         "hall.txt:1: 'range 12000' is not NAME = VALUE"},
        {"range =\n", ProfileError::Kind::NotNameValue, 1, "hall.txt:1: 'range =' is not"},
        {"illuminance = 100\n", ProfileError::Kind::Measured, 1,
         "hall.txt:1: illuminance is measured by the sensor"},
        {"# nothing but comments\n\n", ProfileError::Kind::NoParameter, 0,
         "hall.txt: names no parameter"},
        {"range = 12000\noffset = 0 # \xC1\xFA\n", ProfileError::Kind::NotUtf8, 2,
         "hall.txt:2: the line is not UTF-8 text (byte 14): 'offset = 0 # \\xc1\\xfa'"},
    };
    for (const auto& c : cases) {
        const ProfileRead read = ParseProfile(c.text);
        EXPECT_FALSE(read.profile) << c.text;
        EXPECT_EQ(read.error.kind, c.kind) << c.text;
        EXPECT_EQ(read.error.line, c.line) << c.text;
        // rfind with position 0 is a starts-with test: it returns 0 only when the message begins
        // with the expected text.
        EXPECT_EQ(ProfileErrorText(read.error, "hall.txt").rfind(c.message, 0), 0u)
            << ProfileErrorText(read.error, "hall.txt");
    }
}

// What a message quotes of a bad line is escaped, and only its start: each message is one line
// of bounded length whatever the line held.
TEST(Profile, WhatABadLineHoldsIsQuotedEscapedOnOneLine) {
    // A million-byte name checks that neither the error's stored name and value nor the message
    // grow with the line.
    const std::string longName(1'000'000, 'x');
    // Byte positions here count the byte-order mark. "\xEF\xBB\xBFrange = 1" is 3 plus 9 bytes, so
    // the bad sequence starts at byte 13. A quoted run longer than forty characters shows as forty
    // 'x' and an ellipsis.
    const struct {
        std::string text;
        ProfileError::Kind kind;
        std::size_t line;
        std::string message; // its start
    } cases[] = {
        {"range = 12000\0\n"s, ProfileError::Kind::NotWhole, 1,
         R"(hall.txt:1: the value of range, '12000\x00', is not a whole number)"},
        {"display-max = 250\r00\r\n", ProfileError::Kind::NotWhole, 1,
         R"(hall.txt:1: the value of display-max, '250\r00', is not a whole number)"},
        {"\x1b[2J\x1b]0;owned\x07range = 1\n", ProfileError::Kind::UnknownName, 1,
         R"(hall.txt:1: unknown parameter '\x1b[2J\x1b]0;owned\x07range': one of range,)"},
        // Two files joined: the second's byte-order mark is no blank.
        {"\xEF\xBB\xBFrange = 12000\n\xEF\xBB\xBFoffset = 0\n", ProfileError::Kind::UnknownName, 2,
         "hall.txt:2: unknown parameter 'U+FEFFoffset'"},
        {"range\xC2\xA0= 12000\n", ProfileError::Kind::UnknownName, 1,
         "hall.txt:1: unknown parameter 'rangeU+00A0'"},
        {"range = 12000 # \xC0\xAF\n", ProfileError::Kind::NotUtf8, 1,
         R"(hall.txt:1: the line is not UTF-8 text (byte 17): 'range = 12000 # \xc0\xaf')"},
        {"\xEF\xBB\xBFrange = 1\xE0\x80\xB2\n", ProfileError::Kind::NotUtf8, 1,
         R"(hall.txt:1: the line is not UTF-8 text (byte 13): 'range = 1\xe0\x80\xb2')"},
        {"# ok\noffset = 0 # \xED\xA0\x80\n", ProfileError::Kind::NotUtf8, 2,
         R"(hall.txt:2: the line is not UTF-8 text (byte 14): 'offset = 0 # \xed\xa0\x80')"},
        {"# \xF5\x80\x80\x80\nrange = 12000\n", ProfileError::Kind::NotUtf8, 1,
         R"(hall.txt:1: the line is not UTF-8 text (byte 3): '# \xf5\x80\x80\x80')"},
        {"range = 12000 # \xE4\xB8", ProfileError::Kind::NotUtf8, 1,
         R"(hall.txt:1: the line is not UTF-8 text (byte 17): 'range = 12000 # \xe4\xb8')"},
        {"range = 12000\n" + longName + " = 1\n", ProfileError::Kind::UnknownName, 2,
         "hall.txt:2: unknown parameter '" + std::string(40, 'x') + "\u2026': one of"},
        {longName + "\n", ProfileError::Kind::NotNameValue, 1,
         "hall.txt:1: '" + std::string(40, 'x') + "\u2026' is not NAME = VALUE"},
        {"range = " + longName + "\n", ProfileError::Kind::NotWhole, 1,
         "hall.txt:1: the value of range, '" + std::string(40, 'x') + "\u2026', is not"},
    };
    for (const auto& c : cases) {
        const ProfileRead read = ParseProfile(c.text);
        ASSERT_FALSE(read.profile) << c.message;
        EXPECT_EQ(read.error.kind, c.kind) << c.message;
        EXPECT_EQ(read.error.line, c.line) << c.message;
        // The error keeps at most 200 bytes of name and value, even when the line was a million
        // bytes.
        EXPECT_LE(read.error.name.size() + read.error.value.size(), 200u) << c.message;
        const std::string message = ProfileErrorText(read.error, "hall.txt");
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_LT(message.size(), 300u) << message;
        // Counts C0 control bytes and DEL in the message. The ch >= 0 test keeps bytes of
        // multi-byte UTF-8 from counting as controls where char is signed, since they are negative
        // there.
        EXPECT_EQ(std::count_if(message.begin(), message.end(),
                                [](char ch) { return ch >= 0 && (ch < 0x20 || ch == 0x7F); }),
                  0)
            << message;
    }
}

// A file larger than a profile can be is refused without being read whole: a regular file by its
// size, a device or a FIFO after 64 KiB and a byte.
TEST(Profile, AFileLargerThan64KiBIsRefusedUnread) {
    // QTemporaryDir removes its directory and the files in it when it goes out of scope.
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(name).toStdString(); };
    const std::string parameter = "range = 12000\n";
    // The largest profile accepted is kLargestProfile bytes, 65536 by the message below. 14 bytes
    // of parameter, "#", 65520 spaces and "\n" make exactly 65536.
    const std::string full =
        parameter + "#" + std::string(kLargestProfile - parameter.size() - 2, ' ') + "\n";
    ASSERT_EQ(full.size(), kLargestProfile);
    std::ofstream(path("full.txt"), std::ios::binary) << full;
    // One byte more, 65537, must already be refused.
    std::ofstream(path("over.txt"), std::ios::binary) << full << "\n";
    // 100 MB of nothing: a sparse file, taking no room on the disk.
    {
        std::ofstream(path("huge.txt")).flush();
        // truncate extends the empty file to 100,000,000 bytes, which must be refused as TooLarge
        // like the one-byte overrun.
        ASSERT_EQ(::truncate(path("huge.txt").c_str(), 100'000'000), 0);
    }
    const ProfileRead fits = ReadProfileFile(path("full.txt"));
    ASSERT_TRUE(fits.profile) << ProfileErrorText(fits.error, "full.txt");
    EXPECT_EQ(fits.profile->Find(2)->value, 12000);

    // /dev/zero has no end, so this loop finishes only if the read stops once the limit is passed.
    for (const std::string& file : {path("over.txt"), path("huge.txt"), std::string("/dev/zero")}) {
        const ProfileRead read = ReadProfileFile(file);
        ASSERT_FALSE(read.profile) << file;
        EXPECT_EQ(read.error.kind, ProfileError::Kind::TooLarge) << file;
        // The message is the same, word for word, for the small overrun, the huge file and the
        // device.
        EXPECT_EQ(ProfileErrorText(read.error, file),
                  file + ": larger than 64 KiB (65536 bytes), which no profile is");
    }

    // A FIFO is read to its end.
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer opens it, so the writer runs on its own
    // thread. It is joined only after the read returns.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "offset = 7\n"; });
    const ProfileRead piped = ReadProfileFile(fifo);
    writer.join();
    ASSERT_TRUE(piped.profile) << ProfileErrorText(piped.error, fifo);
    EXPECT_EQ(piped.profile->Find(3)->value, 7);

    // Neither a missing file nor the path built from an empty name can be read, and both must be
    // reported as CannotRead.
    for (const std::string& file : {path("missing.txt"), path("")}) {
        const ProfileRead read = ReadProfileFile(file);
        EXPECT_EQ(read.error.kind, ProfileError::Kind::CannotRead) << file;
        EXPECT_EQ(ProfileErrorText(read.error, file).rfind("cannot read " + file + ": ", 0), 0u)
            << ProfileErrorText(read.error, file);
    }
}

} // namespace
