// The manual page and the bash completion that the package installs, as built.

#include "SimTestSupport.h"
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string FromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// What bash completes for the words typed so far, the last one being completed.
std::string Complete(const std::string& typed) {
    const std::string script = FromEnvironment("PX95R72_CLI_COMPLETION");
    ChildProcess bash({"/bin/bash", "--norc", "-c",
                       "source \"$1\"; COMP_WORDS=($2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                       "[[ $2 == *' ' ]] && { COMP_WORDS+=(''); ((COMP_CWORD++)); }; "
                       "_px95r72_cli; echo \"${COMPREPLY[*]}\"",
                       "bash", script, typed},
                      true);
    std::string out = bash.ReadToEnd(10s);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST(CliDocs, BashCompletesCommandsOptionsAndValues) {
    ASSERT_FALSE(FromEnvironment("PX95R72_CLI_COMPLETION").empty());
    EXPECT_EQ(Complete("px95r72-cli s"), "set-address scan");
    EXPECT_EQ(Complete("px95r72-cli write d"),
              "da-min da-max display-min display-max decimal-point");
    EXPECT_EQ(Complete("px95r72-cli write --port COM2 ra"), "range");
    EXPECT_EQ(Complete("px95r72-cli read --format "), "table csv json");
    EXPECT_EQ(Complete("px95r72-cli watch --format "), "csv json");
    EXPECT_EQ(Complete("px95r72-cli read --baud 96"), "9600");
    EXPECT_EQ(Complete("px95r72-cli scan --a"), "--all");
    EXPECT_EQ(Complete("px95r72-cli read --port COM2"), "COM2 COM20 COM21 COM22 COM23 COM24 COM25");
    EXPECT_EQ(Complete("px95r72-cli p"), "ports profile");
    EXPECT_EQ(Complete("px95r72-cli profile "), "save apply");
    EXPECT_EQ(Complete("px95r72-cli profile --address 2 a"), "apply");
    EXPECT_EQ(Complete("px95r72-cli profile apply --a"), "--address --addresses --all-parameters");
    EXPECT_EQ(Complete("px95r72-cli report --format "), "csv json html");
}

std::set<std::string> Words(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.insert(word);
    return words;
}

// Completion offers each command's options as the table has them, nothing else (no old
// spelling), and after an option the values the table gives it.
TEST(CliDocs, BashCompletesWhatTheTableHolds) {
    for (const CliCommandDoc& command : CliCommands()) {
        SCOPED_TRACE(command.name);
        std::set<std::string> names;
        for (const CliOptionDoc& option : command.options) {
            names.insert(option.name);
            if (!option.values.empty()) {
                EXPECT_EQ(Complete("px95r72-cli " + command.name + " " + option.name + " "),
                          option.values)
                    << option.name;
            }
        }
        EXPECT_EQ(Words(Complete("px95r72-cli " + command.name + " --")), names);
    }
    EXPECT_EQ(Complete("px95r72-cli read --co"), "") << "the old spelling is not offered";
    EXPECT_EQ(Complete("px95r72-cli watch --addr"), "--address --addresses");
}

TEST(CliDocs, TheManualPageDescribesEveryCommandAndTheExitStatus) {
    const std::string path = FromEnvironment("PX95R72_CLI_MAN");
    ASSERT_FALSE(path.empty());
    ChildProcess zcat({"/bin/zcat", path});
    const std::string page = zcat.ReadToEnd(10s);
    EXPECT_EQ(page, CliManPage()) << "the installed page is the one the program describes";
    EXPECT_EQ(page.rfind(".TH PX95R72\\-CLI 1 ", 0), 0u);
    for (const char* section :
         {".SH NAME", ".SH SYNOPSIS", ".SH COMMANDS", ".SH EXIT STATUS", ".SH EXAMPLES", ".SS read",
          ".SS set\\-address NEW", ".SS scan", ".SS profile save|apply FILE", ".SS report"})
        EXPECT_NE(page.find(section), std::string::npos) << section;
    // The one rule, as help gives it.
    EXPECT_NE(page.find(".SH EXIT STATUS\nExit status, the same for every command: 0 every sensor "
                        "asked for answered"),
              std::string::npos);
}

} // namespace
