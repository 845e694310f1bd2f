#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one JSON writer of the tool: the companion's read, watch, scan and report output and the
// MQTT payloads are all built with it, so that escaping and numbers are written one way.

// `text` as a JSON string, quotes included: quotes and backslashes escaped, line feeds, carriage
// returns and tabs as \n, \r and \t, other control characters as \u00XX; every other byte (UTF-8
// included) as it is.
std::string JsonString(std::string_view text);

// The shortest decimal that reads back as the same double: a shown 1234.5 stays 1234.5 and a
// current of 4.66 (the double nearest it) is written 4.66, never 4.6600000000000001. JSON has no
// infinity or NaN: those are written null.
std::string JsonNumber(double value);

class JsonObject;

// An array, its elements in the order added.
class JsonArray {
public:
    JsonArray& String(std::string_view value);
    JsonArray& Number(double value);
    JsonArray& Integer(std::int64_t value);
    JsonArray& Bool(bool value);
    JsonArray& Null();
    JsonArray& Object(const JsonObject& value);
    JsonArray& Array(const JsonArray& value);

    // The array's text, on one line.
    std::string Text() const { return m_text + ']'; }

private:
    JsonArray& Element(std::string_view json);

    std::string m_text = "[";
};

// An object, its members in the order added. Keys are written as given: the caller adds each key
// once (the tool's keys are in OutputKeys.h).
class JsonObject {
public:
    JsonObject& String(std::string_view key, std::string_view value);
    JsonObject& Number(std::string_view key, double value);
    // The number, or null when there is none.
    JsonObject& Number(std::string_view key, const std::optional<double>& value);
    JsonObject& Integer(std::string_view key, std::int64_t value);
    JsonObject& Integer(std::string_view key, const std::optional<std::int64_t>& value);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    JsonObject& Object(std::string_view key, const JsonObject& value);
    JsonObject& Array(std::string_view key, const JsonArray& value);

    // The object's text, on one line.
    std::string Text() const { return m_text + '}'; }

private:
    JsonObject& Member(std::string_view key, std::string_view json);

    std::string m_text = "{";
};
