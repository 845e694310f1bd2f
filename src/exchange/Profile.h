#pragma once

#include "exchange/Sensor.h"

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
        NotUtf8,      // the line is not UTF-8 text
    };
    Kind kind = Kind::NoParameter;
    int line = 0; // from 1; 0 for NoParameter
    std::string name;
    std::string value;
    int lowest = 0;
    int highest = 0;
    int firstLine = 0;
};

struct ProfileRead {
    std::optional<Profile> profile;
    ProfileError error; // when there is no profile
};

// A profile from the file's text. A UTF-8 byte-order mark and CRLF line ends are taken, as
// editors on Windows write them.
ProfileRead ParseProfile(std::string_view text);

// The first comment line of every profile the tool writes: what the file is.
inline constexpr std::string_view kProfileHeading =
    "PX95R72 parameter profile: NAME = VALUE, one parameter a line; the comment after it is the "
    "window's caption.";

// The file's text: `comments` first (each line given a leading "# "), then one line per entry in
// register order, its caption aligned in a column after it.
std::string ProfileText(const Profile& profile, const std::vector<std::string>& comments = {});

// "profile.txt:3: display-max takes 0 to 50000, not 70000": English, for the companion.
std::string ProfileErrorText(const ProfileError& error, std::string_view file);
