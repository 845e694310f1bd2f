#pragma once

#include <string_view>

// The names of the values the tool writes: the keys of the companion's JSON (read, watch, scan,
// report) and of the MQTT payloads, and the column names of the companion's CSV headers. One name
// a value, snake_case, and the unit in the name where the value has one: the same measurement
// carries the same keys whichever command or message wrote it.
namespace keys {

inline constexpr std::string_view kTime = "time";
inline constexpr std::string_view kAddress = "address";
inline constexpr std::string_view kBaud = "baud";
// Home Assistant setups read these two from the state message: never renamed.
inline constexpr std::string_view kIlluminance = "illuminance_lx";
inline constexpr std::string_view kCurrent = "current_ma";
inline constexpr std::string_view kFirstRegister = "first_register";
inline constexpr std::string_view kRegisters = "registers";
// "ok", or why the sensor gave no reading: the report's JSON and CSV alike.
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kTool = "tool";
inline constexpr std::string_view kPort = "port";
inline constexpr std::string_view kSensors = "sensors";
inline constexpr std::string_view kSeveralAnswer = "several_answer";
inline constexpr std::string_view kDropped = "dropped";
// A command from the broker's answer: the parameter by its command line name, the value as it
// came, what became of it and why, and the value read back from the sensor.
inline constexpr std::string_view kParameter = "parameter";
inline constexpr std::string_view kValue = "value";
inline constexpr std::string_view kResult = "result";
inline constexpr std::string_view kReason = "reason";
inline constexpr std::string_view kReadBack = "read_back";

// The eight parameters, registers 2 to 9 (the command line's names have hyphens: da-min).
inline constexpr std::string_view kRange = "range";
inline constexpr std::string_view kOffset = "offset";
inline constexpr std::string_view kUnused = "unused";
inline constexpr std::string_view kDaMin = "da_min";
inline constexpr std::string_view kDaMax = "da_max";
inline constexpr std::string_view kDisplayMin = "display_min";
inline constexpr std::string_view kDisplayMax = "display_max";
inline constexpr std::string_view kDecimalPoint = "decimal_point";

} // namespace keys

// The column names of the files the window writes (its recording and its report), in its
// language.
namespace columns {

inline constexpr std::string_view kTime = "时间";
inline constexpr std::string_view kAddress = "地址";
inline constexpr std::string_view kBaud = "波特率";
inline constexpr std::string_view kIlluminance = "光照度";
inline constexpr std::string_view kCurrent = "参考电流(mA)";
inline constexpr std::string_view kRegisters = "寄存器";
inline constexpr std::string_view kStatus = "状态";
inline constexpr std::string_view kTool = "工具";

} // namespace columns

// The key of register `number`, 0 to 9: kIlluminance, kCurrent, then the parameters.
std::string_view RegisterKey(int number);

// The status of a sensor that gave its reading.
inline constexpr std::string_view kStatusOk = "ok";
