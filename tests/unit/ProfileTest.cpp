// Parameter profiles: the text written and read back, and the files refused, each with the line
// that is wrong.

#include "exchange/Profile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const SensorRegister& Named(const char* name) { return *FindRegister(name); }

TEST(Profile, WrittenTextIsOneParameterALineWithItsCaptionAndReadsBackTheSame) {
    Profile profile;
    // Given out of order: the file lists them in register order.
    profile.Set(Named("decimal-point"), 2);
    profile.Set(Named("range"), 12000);
    profile.Set(Named("display-max"), 25000);
    profile.Set(Named("range"), 12500); // a second Set replaces
    const std::string text = ProfileText(profile, {"made by a test"});
    EXPECT_EQ(text, "# made by a test\n"
                    "range = 12500           # 量程系数\n"
                    "display-max = 25000     # 显示最大值\n"
                    "decimal-point = 2       # 小数点\n");

    const ProfileRead read = ParseProfile(text);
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
    ASSERT_TRUE(read.profile) << ProfileErrorText(read.error, "t");
    ASSERT_EQ(read.profile->entries.size(), 4u);
    EXPECT_EQ(read.profile->entries[0].parameter->name, "range");
    EXPECT_EQ(read.profile->Find(5)->value, 700);
    EXPECT_EQ(read.profile->Find(6)->value, 4095);
    EXPECT_EQ(read.profile->Find(3)->value, 0);
}

// Each bad file refused whole with its first bad line, in the companion's words.
TEST(Profile, ABadFileIsRefusedWithTheLineNamed) {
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
         "hall.txt:2: the line is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        const ProfileRead read = ParseProfile(c.text);
        EXPECT_FALSE(read.profile) << c.text;
        EXPECT_EQ(read.error.kind, c.kind) << c.text;
        EXPECT_EQ(read.error.line, c.line) << c.text;
        EXPECT_EQ(ProfileErrorText(read.error, "hall.txt").rfind(c.message, 0), 0u)
            << ProfileErrorText(read.error, "hall.txt");
    }
}

} // namespace
