#pragma once

#include "exchange/Language.h"
#include "exchange/Sensor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A parameter profile: some or all of the eight parameters, by the companion's names, in a small
// UTF-8 text file that a technician can read, diff and edit. One parameter a line:
//
//   range = 12000                # 量程系数
//
// NAME = VALUE, then the window's caption as a comment. '#' starts a comment anywhere; blank
// lines and comment lines are skipped. Each value is a whole number within the range the
// window's row names, and each name comes once: a file that breaks any of this is refused whole,
// naming its first bad line, so that nothing of it reaches a sensor.

// Eight parameters with their captions take about 300 bytes; 64 KiB leaves room for any notes a
// technician adds, and a file larger than that is not a profile: it is refused unread.
inline constexpr std::size_t kLargestProfile = 64 * 1024;

struct ProfileEntry {
    const SensorRegister* parameter = nullptr;
    std::uint16_t value = 0;
};

// The entries in register order, each parameter once.
struct Profile {
    std::vector<ProfileEntry> entries;

    // The entry of register `number`, if the profile names it.
    const ProfileEntry* Find(int number) const;
    // Sets (or adds, in register order) the value of `parameter`.
    void Set(const SensorRegister& parameter, std::uint16_t value);
};

// Why a file is no profile, and where.
struct ProfileError {
    enum class Kind {
        NoParameter,  // not a single parameter in the file
        NotNameValue, // a line that is not NAME = VALUE
        UnknownName,  // no parameter of that name
        Measured,     // illuminance or current: measured, not set
        NotWhole,     // the value is no whole number
        OutOfRange,   // outside the parameter's range
        Duplicate,    // the name came before, on `firstLine`
        NotUtf8,      // the line is not UTF-8 text, from `byte` on
        CannotRead,   // the file cannot be read, for the system's reason `why`
        TooLarge,     // the file holds more than kLargestProfile bytes
    };
    Kind kind = Kind::NoParameter;
    std::size_t line = 0; // from 1; 0 for the file as a whole
    // What the line says, as given: each at most the start of it that a message quotes
    // (QuotedPrefix()), raw: a message shows it escaped (EscapedText()). For NotNameValue and
    // NotUtf8 `name` is the line.
    std::string name;
    std::string value;
    int lowest = 0;
    int highest = 0;
    std::size_t firstLine = 0;
    std::size_t byte = 0; // NotUtf8: the first byte of the line that is no UTF-8, from 1
    std::string why;      // CannotRead: the system's reason
};

struct ProfileRead {
    std::optional<Profile> profile;
    ProfileError error; // when there is no profile
};

// A parameter's value as a profile line or a command from the broker gives it: decimal digits
// with an optional sign, nothing else; none for anything else or a number beyond long long.
std::optional<long long> WholeNumber(std::string_view text);

// A profile from the file's text. A UTF-8 byte-order mark and CRLF line ends are taken, as
// editors on Windows write them. Text of any length is read line by line, and an error holds only
// the start of a bad line.
ProfileRead ParseProfile(std::string_view text);

// The profile in the file at `path`, read no further than kLargestProfile bytes.
ProfileRead ReadProfileFile(const std::string& path);

// The first comment line of every profile the tool writes: what the file is.
inline constexpr std::string_view kProfileHeading =
    "PX95R72 parameter profile: NAME = VALUE, one parameter a line; the comment after it is the "
    "window's caption.";

// The file's text: `comments` first (each line given a leading "# "), then one line per entry in
// register order, its caption aligned in a column after it.
std::string ProfileText(const Profile& profile, const std::vector<std::string>& comments = {});

// Why the file at `file` is no profile: "profile.txt:3: display-max takes 0 to 50000, not 70000"
// for the companion, "参数文件第 3 行：...；参数未载入" for the window. What it quotes of the file,
// and the file's name, are escaped: the message is one line.
std::string ProfileErrorText(const ProfileError& error, std::string_view file,
                             Language language = Language::English);
