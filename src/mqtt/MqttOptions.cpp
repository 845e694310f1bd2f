#include "mqtt/MqttOptions.h"

#include "exchange/Sensor.h"
#include "mqtt/MqttTopics.h"

#include <QString>
#include <QSysInfo>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// A name longer than this is shown by its start and end only.
constexpr std::size_t kShownBytes = 40;
// A CA file is looked into this far for a certificate: a bundle of every public CA is about
// 200 KB, and a device such as /dev/zero must not be read for ever.
constexpr std::size_t kCaFileLookBytes = 4 * 1024 * 1024;

// One character of UTF-8 text: its code point and its length in bytes.
struct Utf8Char {
    char32_t code;
    std::size_t size;
};

// The character at `at`; none where no well-formed sequence starts (a stray continuation byte,
// an overlong form, a surrogate, beyond U+10FFFF, or cut short).
std::optional<Utf8Char> DecodeAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return Utf8Char{lead, 1};
    std::size_t size = 0;
    char32_t code = 0;
    unsigned char low = 0x80; // the second byte's range, narrower after some leads
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : low;   // overlong
        high = lead == 0xED ? 0x9F : high; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : low;   // overlong
        high = lead == 0xF4 ? 0x8F : high; // beyond U+10FFFF
    } else {
        return std::nullopt;
    }
    if (at + size > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < size; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return std::nullopt;
        code = (code << 6) | (next & 0x3Fu);
    }
    return Utf8Char{code, size};
}

// What a topic must not hold besides malformed UTF-8: NUL, the other control characters and the
// non-characters. MQTT allows some of them, but libmosquitto refuses a topic with any of them.
bool Forbidden(char32_t code) {
    return code <= 0x1F || (code >= 0x7F && code <= 0x9F) || (code >= 0xFDD0 && code <= 0xFDEF) ||
           (code & 0xFFFEu) == 0xFFFEu;
}

std::string Hex(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string CodePoint(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

// What keeps `text` out of a topic, as the rest of a sentence that names it; empty when nothing.
std::string TextProblem(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto c = DecodeAt(text, at);
        if (!c)
            return "is not UTF-8 (byte " + std::to_string(at + 1) + " is " +
                   Hex(static_cast<unsigned char>(text[at])) + "), as MQTT topics must be";
        if (c->code == 0)
            return "holds NUL, which MQTT topics must not";
        if (Forbidden(c->code))
            return "holds " + CodePoint(c->code) +
                   ", a control character or non-character, which MQTT topics must not";
        at += c->size;
    }
    return {};
}

// A topic text a publisher may use: no wildcards, no NUL, not empty.
bool PublishableTopicText(const std::string& text) {
    return !text.empty() && text.find_first_of(std::string("+#\0", 3)) == std::string::npos;
}

// Every topic the options publish to, the longest ones of each kind: those of the highest address.
std::vector<std::string> Topics(const MqttOptions& options) {
    const MqttTopics topics(options.prefix, options.gateway);
    // The highest address a sensor can have: its topics are the longest.
    std::vector<std::string> all{topics.State(kHighestBusAddress),
                                 topics.Availability(kHighestBusAddress), topics.Status(),
                                 topics.Dropped()};
    if (options.haDiscovery)
        for (const Quantity quantity : {Quantity::Illuminance, Quantity::Current})
            all.push_back(DiscoveryTopic(options.gateway, kHighestBusAddress, quantity));
    // The numbers' discovery topics go out with commands or without (empty, to remove them).
    for (const SensorRegister& reg : SensorRegisters()) {
        if (!reg.Writable())
            continue;
        if (options.haDiscovery)
            all.push_back(NumberDiscoveryTopic(options.gateway, kHighestBusAddress, reg.number));
        if (options.commands) {
            all.push_back(topics.Result(kHighestBusAddress, reg.name));
            all.push_back(topics.ParameterState(kHighestBusAddress, reg.name));
        }
    }
    return all;
}

std::string Sized(const std::string& text) {
    return ShownName(text) +
           (text.size() > kShownBytes ? " (" + std::to_string(text.size()) + " bytes)" : "");
}

} // namespace

std::string DefaultGateway() {
    const std::string name = QSysInfo::machineHostName().toStdString();
    // Qt has made it UTF-8 already; what a topic level cannot hold becomes '_'.
    std::string level;
    for (std::size_t at = 0; at < name.size();) {
        const auto c = DecodeAt(name, at);
        const std::size_t size = c ? c->size : 1;
        if (!c || Forbidden(c->code) || name[at] == '/' || name[at] == '+' || name[at] == '#')
            level += '_';
        else
            level.append(name, at, size);
        at += size;
    }
    return level.empty() ? "gateway" : level;
}

std::string CheckOptions(const MqttOptions& options) {
    const std::string& prefix = options.prefix;
    if (!PublishableTopicText(prefix) || prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find("//") != std::string::npos)
        return "the topic prefix must be topic levels separated by '/', without '+', '#' or an "
               "empty level: " +
               ShownName(prefix);
    if (const std::string problem = TextProblem(prefix); !problem.empty())
        return "the topic prefix " + Sized(prefix) + " " + problem;
    // Topics that start with '$' are the broker's own ($SYS), which clients cannot publish to.
    if (prefix.front() == '$')
        return "the topic prefix must not start with '$': " + ShownName(prefix);
    const std::string& gateway = options.gateway;
    if (!PublishableTopicText(gateway) || gateway.find('/') != std::string::npos)
        return "the gateway name must be one topic level, without '/', '+', '#' or NUL: " +
               Sized(gateway);
    if (const std::string problem = TextProblem(gateway); !problem.empty())
        return "the gateway name " + Sized(gateway) + " " + problem;
    std::size_t longest = 0;
    for (const std::string& topic : Topics(options))
        longest = std::max(longest, topic.size());
    if (longest > kLongestTopic)
        return (gateway.size() >= prefix.size() ? "the gateway name " + Sized(gateway)
                                                : "the topic prefix " + Sized(prefix)) +
               " is too long: the longest topic would be " + std::to_string(longest) +
               " bytes, and MQTT allows " + std::to_string(kLongestTopic) +
               " bytes for a whole topic";
    // The library's own verdict, which every message meets: what passed the checks above passes.
    for (const std::string& topic : Topics(options))
        if (mosquitto_pub_topic_check2(topic.c_str(), topic.size()) != MOSQ_ERR_SUCCESS ||
            mosquitto_validate_utf8(topic.c_str(), static_cast<int>(topic.size())) !=
                MOSQ_ERR_SUCCESS)
            return "the MQTT library refuses the topic " + ShownName(topic);
    if (options.broker.host.empty())
        return "no broker";
    if (!options.password.empty() && options.user.empty())
        return "a password without a user name";
    if (!options.caFile.empty() && !options.broker.tls)
        return "a CA file is for mqtts:// only";
    if (options.queueBound == 0)
        return "the queue must hold at least one reading";
    if (options.keepAliveSeconds < 5 || options.keepAliveSeconds > 65535)
        return "the keep-alive must be 5 to 65535 s";
    return {};
}

std::string CaFileProblem(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::string("cannot read: ") + std::strerror(errno);
    // Certificates in PEM: "-----BEGIN CERTIFICATE-----", or "TRUSTED CERTIFICATE".
    constexpr std::string_view kBegin = "-----BEGIN ";
    constexpr std::string_view kEnd = "CERTIFICATE-----";
    std::string text;
    char chunk[65536];
    bool found = false;
    int error = 0;
    while (!found && text.size() < kCaFileLookBytes) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0) {
            error = std::ferror(file) != 0 ? errno : 0;
            break;
        }
        text.append(chunk, got);
        for (std::size_t at = text.find(kBegin); at != std::string::npos && !found;
             at = text.find(kBegin, at + 1)) {
            const std::size_t line = text.find('\n', at);
            found = text.substr(at, line == std::string::npos ? std::string::npos : line - at)
                        .find(kEnd) != std::string::npos;
        }
    }
    std::fclose(file);
    if (error != 0)
        return std::string("cannot read: ") + std::strerror(error);
    if (!found)
        return "holds no certificate (PEM: -----BEGIN CERTIFICATE-----)";
    return {};
}

std::string ShownName(const std::string& text) {
    // The start and the end of a long name, each cut at a character's start.
    const bool cut = text.size() > kShownBytes;
    std::string_view shown = text;
    std::string_view tail;
    if (cut) {
        std::size_t head = kShownBytes * 3 / 4;
        std::size_t from = text.size() - kShownBytes / 4;
        while (head > 0 && (static_cast<unsigned char>(text[head]) & 0xC0u) == 0x80u)
            --head;
        while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0u) == 0x80u)
            ++from;
        shown = std::string_view(text).substr(0, head);
        tail = std::string_view(text).substr(from);
    }
    const auto escape = [](std::string_view part) {
        std::string out;
        for (std::size_t at = 0; at < part.size();) {
            const auto c = DecodeAt(part, at);
            if (c && !Forbidden(c->code) && c->code != '"' && c->code != '\\') {
                out.append(part.substr(at, c->size));
                at += c->size;
                continue;
            }
            const std::size_t size = c ? c->size : 1;
            for (std::size_t i = 0; i < size; ++i) {
                const auto byte = static_cast<unsigned char>(part[at + i]);
                out += byte == '"' || byte == '\\' ? std::string("\\") + static_cast<char>(byte)
                                                   : "\\x" + Hex(byte).substr(2);
            }
            at += size;
        }
        return out;
    };
    return '"' + escape(shown) + (cut ? "..." : "") + escape(tail) + '"';
}
