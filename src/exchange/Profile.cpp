/*
 * Reads, writes and words parameter profiles. ParseProfile walks the text one line at a time and
 * stops at the first bad line, returning a ProfileError built by Refused. Each good line goes
 * through Profile::Set, which keeps the entries sorted by register. ReadProfileFile caps the
 * file's size before parsing. ProfileText writes entries in the same NAME = VALUE form the parser
 * reads. ProfileErrorText and ChineseErrorText turn an error into a one-line message, escaping
 * whatever they quote from the file.
 */
#include "exchange/Profile.h"

#include "exchange/CsvWriter.h"
#include "exchange/QuotedText.h"
#include "exchange/SmallFile.h"

#include <algorithm>
#include <charconv>

namespace {

// The caption's column: past the longest line, "decimal-point = 65535".
constexpr std::size_t kCaptionColumn = 24;

// Strips spaces, tabs and carriage returns from both ends, so a CRLF line loses its CR here: "
// range = 1\r" gives "range = 1". A line of nothing but these gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Leaves the profile empty, which is how a caller tells a refusal from a read. Name and value are
// cut by QuotedPrefix, so at most 40 characters and an ellipsis are kept.
ProfileRead Refused(ProfileError::Kind kind, std::size_t line, std::string_view name = {},
                    std::string_view value = {}) {
    ProfileRead read;
    read.error.kind = kind;
    read.error.line = line;
    read.error.name = QuotedPrefix(name);
    read.error.value = QuotedPrefix(value);
    return read;
}

// The KiB figure rounds down: 65536 gives "64 KiB (65536 bytes)".
std::string Size(std::size_t bytes) {
    return std::to_string(bytes / 1024) + " KiB (" + std::to_string(bytes) + " bytes)";
}

} // namespace

// from_chars takes a leading '-' but not '+', so one '+' is dropped first. "+12" gives 12, while
// "+", " 5" and "12a" give none. A number beyond long long makes from_chars report an error, which
// also gives none.
std::optional<long long> WholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A linear scan; Set keeps at most one entry per register, so the first match is the only one.
const ProfileEntry* Profile::Find(int number) const {
    for (const ProfileEntry& entry : entries)
        if (entry.parameter->number == number)
            return &entry;
    return nullptr;
}

// The first entry at or past this register number either is this register, whose value is
// replaced, or marks where to insert. With entries 1 and 4, Set of 3 goes between them and Set of
// 4 overwrites. Entries stay sorted and unique.
void Profile::Set(const SensorRegister& parameter, std::uint16_t value) {
    const auto at = std::find_if(entries.begin(), entries.end(), [&](const ProfileEntry& e) {
        return e.parameter->number >= parameter.number;
    });
    if (at != entries.end() && at->parameter->number == parameter.number)
        at->value = value;
    else
        entries.insert(at, ProfileEntry{&parameter, value});
}

ProfileRead ParseProfile(std::string_view text) {
    // A mark after the first is not taken: a second one (files joined) stays in its line.
    std::size_t markBytes = 0;
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
        markBytes = kByteOrderMark.size();
    }
    Profile profile;
    // The line each parameter came on. Counted in size_t, whatever the text's length: a line
    // number never wraps round.
    std::vector<std::size_t> namedOn(kSensorRegisterCount, 0);
    std::size_t number = 0;
    // Each pass takes text up to the next '\n'. A last line without one is still read, and a final
    // '\n' adds no empty line, because the loop stops on empty text.
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A caption typed by hand in another encoding would be garbage to the window.
        if (const std::size_t bad = FirstNonUtf8(line); bad != std::string_view::npos) {
            ProfileRead refused = Refused(ProfileError::Kind::NotUtf8, number, line);
            refused.error.byte = bad + 1 + (number == 1 ? markBytes : 0);
            return refused;
        }
        // The comment starts at the first '#', so no value can hold one.
        line = Trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        // The split is at the first '='. In "a = 1 = 2" the value is "1 = 2", which WholeNumber
        // later refuses as NotWhole.
        const std::size_t equals = line.find('=');
        const std::string_view name = Trimmed(line.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos
                                           ? std::string_view{}
                                           : Trimmed(line.substr(equals + 1));
        // The whole trimmed line is quoted here, since there is no usable name.
        if (equals == std::string_view::npos || name.empty() || value.empty())
            return Refused(ProfileError::Kind::NotNameValue, number, line);
        const SensorRegister* reg = FindRegister(name);
        if (reg == nullptr)
            return Refused(ProfileError::Kind::UnknownName, number, name);
        // Checked before the value, so a measured name is reported as Measured whatever its value
        // says.
        if (!reg->Writable())
            return Refused(ProfileError::Kind::Measured, number, name);
        const auto whole = WholeNumber(value);
        if (!whole)
            return Refused(ProfileError::Kind::NotWhole, number, name, value);
        // The range is checked on the long long before it is narrowed, so 70000 is refused instead
        // of wrapping.
        if (*whole < *reg->lowest || *whole > *reg->highest) {
            ProfileRead refused = Refused(ProfileError::Kind::OutOfRange, number, name, value);
            refused.error.lowest = *reg->lowest;
            refused.error.highest = *reg->highest;
            return refused;
        }
        // The first line is recorded so that a second mention can name both lines.
        std::size_t& first = namedOn[static_cast<std::size_t>(reg->number)];
        if (first != 0) {
            ProfileRead refused = Refused(ProfileError::Kind::Duplicate, number, name, value);
            refused.error.firstLine = first;
            return refused;
        }
        first = number;
        profile.Set(*reg, static_cast<std::uint16_t>(*whole));
    }
    if (profile.entries.empty())
        return Refused(ProfileError::Kind::NoParameter, 0);
    ProfileRead read;
    read.profile = std::move(profile);
    return read;
}

// With no bytes read, the file was either over kLargestProfile or unreadable for the system's
// reason in why. Neither case has a line number.
ProfileRead ReadProfileFile(const std::string& path) {
    SmallFile file = ReadSmallFile(path, kLargestProfile);
    if (file.bytes)
        return ParseProfile(*file.bytes);
    ProfileRead read =
        Refused(file.tooLarge ? ProfileError::Kind::TooLarge : ProfileError::Kind::CannotRead, 0);
    read.error.why = std::move(file.why);
    return read;
}

// The caption starts at column 24, or one space later when the line is already that long. "range =
// 12000" is 13 characters and gets 11 spaces.
std::string ProfileText(const Profile& profile, const std::vector<std::string>& comments) {
    std::string text;
    for (const std::string& comment : comments)
        text += "# " + comment + "\n";
    for (const ProfileEntry& entry : profile.entries) {
        std::string line = std::string(entry.parameter->name) + " = " + std::to_string(entry.value);
        line.append(line.size() < kCaptionColumn ? kCaptionColumn - line.size() : 1, ' ');
        text += line + "# " + std::string(entry.parameter->caption) + "\n";
    }
    return text;
}

namespace {

// The window's words for the same errors: "参数文件第 3 行：...；参数未载入".
std::string ChineseErrorText(const ProfileError& error, std::string_view file) {
    const std::string where =
        error.line > 0 ? "参数文件第 " + std::to_string(error.line) + " 行：" : "参数文件";
    const std::string tail = "；参数未载入";
    const std::string name = EscapedText(error.name);
    const std::string value = EscapedText(error.value);
    switch (error.kind) {
    case ProfileError::Kind::NoParameter:
        return where + "没有参数（每行一个：名称 = 值，如 range = 10000）" + tail;
    case ProfileError::Kind::NotNameValue: return where + "“" + name + "”不是“名称 = 值”" + tail;
    case ProfileError::Kind::UnknownName: return where + "没有名为“" + name + "”的参数" + tail;
    case ProfileError::Kind::Measured: return where + name + " 是测量值，不能设置" + tail;
    case ProfileError::Kind::NotWhole: return where + name + " 的值“" + value + "”不是整数" + tail;
    case ProfileError::Kind::OutOfRange: {
        // The caption is looked up from the quoted name; when that finds no register, the message
        // shows the name alone.
        const SensorRegister* reg = FindRegister(error.name);
        return where + (reg != nullptr ? std::string(reg->caption) + "（" + name + "）" : name) +
               "的值 " + value + " 超出范围，应该为" + std::to_string(error.lowest) + "-" +
               std::to_string(error.highest) + tail;
    }
    case ProfileError::Kind::Duplicate:
        return where + name + " 重复（第 " + std::to_string(error.firstLine) + " 行已有）" + tail;
    case ProfileError::Kind::NotUtf8:
        return where + "不是 UTF-8 文本（第 " + std::to_string(error.byte) + " 字节）：“" + name +
               "”" + tail;
    case ProfileError::Kind::CannotRead:
        return "参数未载入：" + EscapedText(file) + "：" + EscapedText(error.why);
    case ProfileError::Kind::TooLarge:
        return "参数未载入：" + EscapedText(file) + "：文件大于 " +
               std::to_string(kLargestProfile / 1024) + " KiB（" + std::to_string(kLargestProfile) +
               " 字节），不是参数文件";
    }
    // Reached only by a kind outside the enumerators above.
    return where + "格式有误" + tail;
}

} // namespace

std::string ProfileErrorText(const ProfileError& error, std::string_view file, Language language) {
    if (language == Language::Chinese)
        return ChineseErrorText(error, file);
    const std::string path = EscapedText(file);
    // "path:3: " for a line, "path: " for the whole file.
    std::string where = path;
    if (error.line > 0)
        where.append(":").append(std::to_string(error.line));
    where += ": ";
    const std::string name = EscapedText(error.name);
    const std::string value = EscapedText(error.value);
    // The writable names joined by ", " are listed to suggest what a file can hold; only
    // NoParameter and UnknownName use them.
    std::string names;
    for (const SensorRegister& reg : SensorRegisters())
        if (reg.Writable())
            names += (names.empty() ? "" : ", ") + std::string(reg.name);
    switch (error.kind) {
    case ProfileError::Kind::NoParameter:
        return where + "names no parameter: one a line, NAME = VALUE, of " + names;
    case ProfileError::Kind::NotNameValue: return where + "'" + name + "' is not NAME = VALUE";
    case ProfileError::Kind::UnknownName:
        return where + "unknown parameter '" + name + "': one of " + names;
    case ProfileError::Kind::Measured:
        return where + name + " is measured by the sensor and cannot be set";
    case ProfileError::Kind::NotWhole:
        return where + "the value of " + name + ", '" + value + "', is not a whole number";
    case ProfileError::Kind::OutOfRange:
        return where + name + " takes " + std::to_string(error.lowest) + " to " +
               std::to_string(error.highest) + ", not " + value;
    case ProfileError::Kind::Duplicate:
        return where + name + " is given a second time (first on line " +
               std::to_string(error.firstLine) + ")";
    case ProfileError::Kind::NotUtf8:
        return where + "the line is not UTF-8 text (byte " + std::to_string(error.byte) + "): '" +
               name + "'";
    case ProfileError::Kind::CannotRead:
        return "cannot read " + path + ": " + EscapedText(error.why);
    case ProfileError::Kind::TooLarge:
        return where + "larger than " + Size(kLargestProfile) + ", which no profile is";
    }
    return where + "not a profile";
}
