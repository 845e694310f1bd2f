// Address lists ("1,2,5-9") as --address and the mute file give them, and the command line of
// the line's newer options.

#include "AddressList.h"
#include "SimOptions.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks ParseAddressList against a table of texts, where each case expects either a sorted list
// of addresses with duplicates merged, or an empty list with a non-empty error. It then checks
// that a missing mute file gives no addresses and no error. It also checks that ParseSimOptions
// fills the address, TCP and mute-file options and refuses bad command lines, and that SimUsage
// names the new options and log lines.
struct ListCase {
    const char* text;
    std::vector<std::uint8_t> addresses; // empty with `bad`: an error
    bool bad = false;
};

class AddressListCases : public ::testing::TestWithParam<ListCase> {};

TEST_P(AddressListCases, Parse) {
    const ListCase& c = GetParam();
    const AddressList list = ParseAddressList(c.text);
    EXPECT_EQ(list.addresses, c.addresses) << c.text;
    // Only whether an error is present is compared, not its wording; the text is printed so that a
    // failing case shows why.
    EXPECT_EQ(!list.error.empty(), c.bad) << c.text << ": " << list.error;
}

// "1,2,5-9" expands to 1, 2 and 5 through 9, and "9,1-2" comes back sorted as 1, 2, 9. Newlines
// separate like commas, spaces and empty items are skipped, and 250 is accepted while 0 and 251
// are not. Reversed, open or doubled ranges, letters and semicolons are errors.
INSTANTIATE_TEST_SUITE_P(AddressList, AddressListCases,
                         ::testing::Values(ListCase{"7", {7}},
                                           ListCase{"1,2,5-9", {1, 2, 5, 6, 7, 8, 9}},
                                           ListCase{"9,1-2", {1, 2, 9}},
                                           ListCase{"2-4,3", {2, 3, 4}}, ListCase{"3\n1\n", {1, 3}},
                                           ListCase{" 1, 2 ,,", {1, 2}},
                                           ListCase{"250,1-1", {1, 250}}, ListCase{"", {}},
                                           ListCase{"\n", {}}, ListCase{"0", {}, true},
                                           ListCase{"251", {}, true}, ListCase{"1-251", {}, true},
                                           ListCase{"4-2", {}, true}, ListCase{"1-", {}, true},
                                           ListCase{"-3", {}, true}, ListCase{"1--2", {}, true},
                                           ListCase{"1,x", {}, true}, ListCase{"1;2", {}, true}));

// An absent mute file counts as nobody muted rather than as a failure, so the simulator can start
// before the file exists.
TEST(AddressList, AMissingFileListsNone) {
    const AddressList list = ReadAddressFile(TempPath("no-such-mute-file"));
    EXPECT_TRUE(list.addresses.empty());
    EXPECT_EQ(list.error, "");
}

TEST(SimOptions, SeveralAddressesATcpPortAndAMuteFile) {
    ParsedOptions parsed = ParseSimOptions({"--address", "1,2,5-9"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.addresses, (std::vector<std::uint8_t>{1, 2, 5, 6, 7, 8, 9}));
    // The single address follows the first entry of the list, 1 here.
    EXPECT_EQ(parsed.options.address, 1);
    EXPECT_FALSE(parsed.options.tcpPort); // a pseudo-terminal unless asked

    parsed = ParseSimOptions({"--address=7", "--tcp", "0", "--mute-file", "/tmp/m"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.addresses, std::vector<std::uint8_t>{7});
    // tcpPort is optional: port 0 counts as set, unlike the unset value checked above.
    EXPECT_EQ(parsed.options.tcpPort, 0);
    EXPECT_EQ(parsed.options.muteFile, "/tmp/m");
    EXPECT_EQ(ParseSimOptions({"--tcp=5020"}).options.tcpPort, 5020);
}

TEST(SimOptions, BadNewCommandLines) {
    // Covers a list entry out of range, a reversed range, a list with no entries, ports outside 0
    // to 65535, --tcp without a value, an empty mute-file path, and --tcp given together with
    // --link.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--address", "1,0"},
                                               {"--address", "3-1"},
                                               {"--address", ","},
                                               {"--tcp", "65536"},
                                               {"--tcp", "-1"},
                                               {"--tcp"},
                                               {"--mute-file", ""},
                                               {"--tcp", "0", "--link", "/tmp/x"}}) {
        // The first and last arguments are printed so that a failure names its case.
        EXPECT_NE(ParseSimOptions(args).error, "") << args[0] << " " << args.back();
    }
}

// The usage text is searched for each option and for the log fragments the simulator prints when a
// sensor stays silent or replies collide.
TEST(SimOptions, HelpNamesTheNewOptionsAndLogLines) {
    const std::string usage = SimUsage();
    for (const char* text : {"--tcp", "--mute-file", "tcp://127.0.0.1:PORT", "1,2,5-9",
                             "silent (baud mismatch", "silent (muted)", "collision at"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
}

} // namespace
