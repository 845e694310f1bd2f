/*
 * Turns the simulator's argument list into SimOptions and supplies the usage text. Bare flags are
 * matched by name first; every other option is found in a table of setters, each a lambda holding
 * a reference to one field of the result, which checks the text and stores it. A value comes after
 * '=' in the same argument or is the next argument. The first unknown option, missing value or
 * rejected value returns at once with an error and the fields set so far; the checks between
 * options run only once every argument has been read.
 */
#include "SimOptions.h"

#include "AddressList.h"

#include <charconv>
#include <functional>
#include <map>

namespace {

// Parses the whole text as a base-10 integer and accepts it only inside [low, high]; from_chars
// takes no leading whitespace or '+', and ptr != end rejects trailing characters. With low 50 and
// high 4000000, "9600" gives 9600, while "9600x", " 9600" and "+9600" give none, and "49" is out
// of range.
std::optional<long long> Integer(const std::string& text, long long low, long long high) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty() || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

// The raw string is delimited by USAGE so that the text can hold quotes and parentheses as they
// stand.
std::string SimUsage() {
    return R"USAGE(Usage: px95r72-sim [options]

Simulates a PX95R72 illuminance sensor, a MODBUS RTU slave, on a pseudo-terminal (or several
sensors on one line, or the line behind a TCP port). The first line of output is the device path
for the tool to open (with --tcp: "tcp://127.0.0.1:PORT"); after it, one line per frame received
("rx <bytes> -> tx <bytes> [faults]" or "rx <bytes> -> silent (<why>)"), and a line
"state address A registers R0 .. R9" after every write. Runs until SIGTERM or SIGINT, then
removes its link and exits with status 0.

Registers 0..9 (function 3, at its own address or at 250; the reply carries its own address):
  0 illuminance (a slow curve around 12345, repeatable from start; see --lux)
  1 current in 0.01 mA, 4..20 mA over the display span   2 range coefficient (10000)
  3 offset (0)   4 unused (20000)   5 DA minimum (813)   6 DA maximum (4065)
  7 display minimum (0)   8 display maximum (30000)   9 decimal point (1)
Function 6 writes 0x0A01..0x0A08 (registers 2..9) and 0x0B00 (the address, 1..250; the echo
leaves from the old address) and echoes the request. Exceptions: 01 unknown function, 02
register outside those, 03 bad count or address value. Silence for another address, a bad CRC
and address 0 (a broadcast write is carried out). A frame is what arrives between silences; one
whose first 8 bytes are a request with a valid CRC is answered and the bytes after them ignored
(the tool's poll is followed by a 0x00 in the same burst).

Several sensors (--address with more than one address) share the line, each with registers of
its own; a write or an address change acts on the sensor addressed. The sensor started at
address A adds 100 x (A - 1) to its illuminance (the curve, or N of --lux; at most 65535), so
each reads differently and sensor 1 reads like a lone sensor. An address change to an address
another sensor has is carried out, as a real sensor cannot know the others: both then answer
there. Sensors that answer one request together (at 250, or at a shared address) collide: the
line carries the AND of their replies (a driven 0 beats a 1, the idle line is 1, so the longest
reply's tail passes), which normally fails its CRC; the log adds "collision at A (replies from
...)". A write to 250 or 0 reaches every sensor.

Line:
  --link PATH          place a symlink to the device at PATH (replaces an old symlink)
  --baud N             baud rate (default 9600): frames end after 3.5 characters of silence
                       (at least 2 ms); with --paced, replies go out at 10 bits a character.
                       The pseudo-terminal starts at this rate, so a tool that opens it without
                       setting one is in step; a frame that arrives while the tool's end is set
                       to another rate is noise: not answered, logged "silent (baud mismatch
                       TOOL != N)"
  --address LIST       bus address 1..250 (default 1), or several sensors: "1,2,5-9"
  --paced              pace reply bytes as the real line would, after the turnaround
  --turnaround MS      pause between a request and its paced reply (default 5)
  --half-duplex        one line for both directions, as RS-485 is (implies --paced): a request
                       takes its own time on the wire (10 bits a character) before the silence
                       that ends it is counted; bytes that arrive while a reply is due or still
                       going out collide: the reply is cut where it stands, the request is not
                       answered, and the log says "collision"
  --latency-timer MS   as a USB adapter delivers a reply (implies --paced): the reply keeps its
                       paced timing on the line, but reaches the tool in one piece, MS ms
                       (1..1000; the common adapter's 16) after its last byte left the sensor
  --strict-framing     frame requests by length as a standard MODBUS slave does, not by silence:
                       a byte after a request starts the next frame ("silent (cut short)" etc.)
  --lux N              fix the illuminance register at N (0..65535)
  --state-file PATH    write "address A" and "registers R0 .. R9" lines to PATH at start and
                       after every write (replaced atomically); one such pair per sensor, in the
                       order of the addresses the sensors started with
  --mute-file PATH     sensors whose address PATH lists (commas or newlines, ranges allowed)
                       are off the line: they neither hear nor answer, logged "silent (muted)".
                       Reread at every frame; a missing or empty file mutes none
  --tcp PORT           instead of a pseudo-terminal, listen on 127.0.0.1:PORT (0: a free port)
                       as a serial device server in transparent mode: the RTU bytes travel raw
                       in the TCP stream, frames still end on silence, and pacing, half duplex
                       and faults work as on the line (a split reply leaves in separate sends).
                       One client at a time: a connection made while one is open is accepted
                       and closed at once; when the client leaves the next is accepted. Logs
                       "tcp connected|disconnected|closed ...". No --link; no baud check (the
                       device server sets the line's rate)
  --modbus-tcp PORT    instead, the sensors behind a MODBUS TCP gateway on 127.0.0.1:PORT (0: a
                       free port; first line "modbus-tcp://127.0.0.1:PORT"): each MBAP request
                       goes on the line as the RTU frame of its unit, one at a time; the reply
                       from that unit goes back with the request's transaction identifier, and
                       a unit that gives none (silent, muted, a bad CRC, the address read's
                       reply from another address) gets exception 0B after the gateway's
                       timeout. Faults act on the serial line behind it. One client at a time
  --gateway-timeout MS how long the gateway's line may stay silent before a unit's reply is
                       whole, or it answers 0B (default 100)
Faults (replies are counted 1, 2, 3, ...; "every N" hits replies N, 2N, ...; 1 = all). They
change only what goes on the line: a write is carried out all the same.
  --drop N             drop every Nth reply
  --corrupt-crc N      corrupt the CRC of every Nth reply
  --exception CODE     answer with MODBUS exception CODE (1..255) instead of the reply
  --exception-every N  ... only every Nth reply (default 1)
  --split MS           send each reply in pieces with MS ms of silence between them
  --split-pieces K     number of pieces (default 2)
  --delay MS           wait MS ms more before each reply
  --hangup-after N     after N replies, hang up the line instead of sending the next one
                       (the device goes away; with --tcp the client's connection is closed and
                       the port stops listening for good; the simulator runs on until ended)
  -h, --help           this text
)USAGE";
}

// -h only sets help and the loop goes on, so "-h --bogus" still comes back with the unknown-option
// error.
ParsedOptions ParseSimOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    // Every setter below keeps a reference into parsed.options, so parsing writes straight into
    // the value that is returned; the setter table must not outlive parsed.
    SimOptions& o = parsed.options;

    using Setter = std::function<bool(const std::string&)>;
    // Setter for a plain integer field: the text is checked against low..high, then cast to the
    // field's own type, so the bounds are what keep the cast from losing digits. A rejected value
    // leaves the field as it was.
    auto number = [](auto& target, long long low, long long high) -> Setter {
        return [&target, low, high](const std::string& text) {
            auto value = Integer(text, low, high);
            if (value)
                target = static_cast<std::remove_reference_t<decltype(target)>>(*value);
            return value.has_value();
        };
    };
    // Durations in whole milliseconds from 0 to 3600000, an hour; 0 passes.
    auto millis = [](std::chrono::milliseconds& target) -> Setter {
        return [&target](const std::string& text) {
            auto value = Integer(text, 0, 3'600'000);
            if (value)
                target = std::chrono::milliseconds(*value);
            return value.has_value();
        };
    };
    // Any non-empty text is taken; an empty one, as from "--link=", is rejected and stops parsing
    // with a bad-value error.
    auto text = [](std::string& target) -> Setter {
        return [&target](const std::string& value) {
            target = value;
            return !value.empty();
        };
    };
    // Like number, but for a std::optional field: the value is cast to its value_type, and
    // assigning it engages the optional, so an option not given stays none and a given one, even
    // 0, is set.
    auto optionalNumber = [](auto& target, long long low, long long high) -> Setter {
        return [&target, low, high](const std::string& text) {
            auto value = Integer(text, low, high);
            if (value)
                target =
                    static_cast<typename std::remove_reference_t<decltype(target)>::value_type>(
                        *value);
            return value.has_value();
        };
    };

    // Options that take a value, looked up by exact name. An option given twice runs its setter
    // twice and the last value wins; a second --address replaces the whole list.
    const std::map<std::string, Setter> withValue{
        {"--link", text(o.link)},
        {"--state-file", text(o.stateFile)},
        {"--baud", number(o.baud, 50, 4'000'000)},
        {"--address",
         [&o](const std::string& value) {
             // Rejected only when the list yields no addresses; the first address listed also
             // becomes the single address.
             AddressList list = ParseAddressList(value);
             if (list.addresses.empty())
                 return false;
             o.addresses = std::move(list.addresses);
             o.address = o.addresses.front();
             return true;
         }},
        {"--tcp", optionalNumber(o.tcpPort, 0, 65535)},
        {"--modbus-tcp", optionalNumber(o.modbusTcpPort, 0, 65535)},
        {"--gateway-timeout", millis(o.gatewayTimeout)},
        {"--mute-file", text(o.muteFile)},
        {"--turnaround", millis(o.turnaround)},
        {"--latency-timer",
         [&o](const std::string& value) {
             // Accepts 1..1000 ms. Like --half-duplex, a valid timer also turns pacing on, since
             // the timer shapes a paced reply.
             const auto ms = Integer(value, 1, 1000);
             if (ms) {
                 o.latencyTimer = std::chrono::milliseconds(*ms);
                 o.paced = true;
             }
             return ms.has_value();
         }},
        {"--lux", optionalNumber(o.lux, 0, 65535)},
        {"--drop", number(o.faults.dropEvery, 0, 1'000'000)},
        {"--corrupt-crc", number(o.faults.corruptEvery, 0, 1'000'000)},
        {"--exception", optionalNumber(o.faults.exceptionCode, 1, 255)},
        {"--exception-every", number(o.faults.exceptionEvery, 1, 1'000'000)},
        {"--split", millis(o.faults.splitPause)},
        {"--split-pieces", number(o.faults.splitPieces, 1, 256)},
        {"--delay", millis(o.faults.delay)},
        {"--hangup-after", optionalNumber(o.faults.hangupAfter, 0, 1'000'000)},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        if (name == "-h" || name == "--help") {
            o.help = true;
            continue;
        }
        if (name == "--paced") {
            o.paced = true;
            continue;
        }
        if (name == "--strict-framing") {
            o.strictFraming = true;
            continue;
        }
        // Half duplex also turns pacing on; no option clears paced, so a later one cannot turn it
        // off.
        if (name == "--half-duplex") {
            o.halfDuplex = true;
            o.paced = true;
            continue;
        }
        std::optional<std::string> value;
        // Only an argument starting with "--" is split, at its first '=': "--baud=19200" gives the
        // name "--baud" and the value "19200", and "--link=a=b" gives the value "a=b". Bare flags
        // were compared before the split, so "--paced=1" ends up as an unknown option.
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // Names not in the table, bare flags with "=" attached, and single-dash words other than
        // -h all end up here.
        auto it = withValue.find(name);
        if (it == withValue.end()) {
            // The error quotes the argument as given, "=value" included.
            parsed.error = "unknown option: " + args[i];
            return parsed;
        }
        if (!value) {
            // The next argument is taken as the value whatever it looks like: "--baud --paced"
            // hands "--paced" to the baud setter, which rejects it.
            if (i + 1 >= args.size()) {
                parsed.error = "missing value for " + name;
                return parsed;
            }
            // ++i consumes the value so the loop does not read it again as an option.
            value = args[++i];
        }
        // A setter returning false stops parsing with the value quoted, whether the text was not a
        // number, out of range or empty.
        if (!it->second(*value)) {
            parsed.error = "bad value for " + name + ": " + *value;
            return parsed;
        }
    }
    // Checks between options, reached only when every argument parsed, even if help was asked for;
    // when both apply, the second message replaces the first.
    if ((o.tcpPort || o.modbusTcpPort) && !o.link.empty())
        parsed.error = "--link places a link to the pseudo-terminal; there is none over TCP";
    if (o.tcpPort && o.modbusTcpPort)
        parsed.error = "--tcp and --modbus-tcp: one or the other";
    return parsed;
}
