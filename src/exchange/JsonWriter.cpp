/*
 * Builds JSON text by appending. JsonString escapes strings and JsonNumber writes doubles.
 * JsonArray and JsonObject each hold their text with the closing bracket left off, and Text adds
 * that bracket. Each typed adder turns its value into finished JSON text and passes it to Element
 * or Member. A nested array or object is therefore copied in as text when it is added, and later
 * changes to it do not reach the outer one.
 */
#include "exchange/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

} // namespace

std::string JsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHexDigits[byte >> 4];
                out += kHexDigits[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string JsonNumber(double value) {
    // std::to_chars would write inf or nan, which JSON cannot hold, so such values become null.
    if (!std::isfinite(value))
        return "null";
    std::array<char, 32> buffer{};
    // With no format argument, to_chars gives the shortest form that reads back as the same
    // double. Its longest output, such as -1.2345678901234567e-308 at 24 characters, fits in 32.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

JsonArray& JsonArray::Element(std::string_view json) {
    // A size above 1 means something follows the bracket: "[" has size 1 and "[1" has size 2. The
    // comma therefore goes only before the second and later elements.
    if (m_text.size() > 1)
        m_text += ',';
    m_text += json;
    return *this;
}

JsonArray& JsonArray::String(std::string_view value) { return Element(JsonString(value)); }
JsonArray& JsonArray::Number(double value) { return Element(JsonNumber(value)); }
JsonArray& JsonArray::Integer(std::int64_t value) { return Element(std::to_string(value)); }
JsonArray& JsonArray::Bool(bool value) { return Element(value ? "true" : "false"); }
JsonArray& JsonArray::Null() { return Element("null"); }
JsonArray& JsonArray::Object(const JsonObject& value) { return Element(value.Text()); }
JsonArray& JsonArray::Array(const JsonArray& value) { return Element(value.Text()); }

JsonObject& JsonObject::Member(std::string_view key, std::string_view json) {
    // Same rule as for arrays: the comma comes before every member after the first. The key is
    // escaped through JsonString.
    if (m_text.size() > 1)
        m_text += ',';
    m_text += JsonString(key);
    m_text += ':';
    m_text += json;
    return *this;
}

JsonObject& JsonObject::String(std::string_view key, std::string_view value) {
    return Member(key, JsonString(value));
}

JsonObject& JsonObject::Number(std::string_view key, double value) {
    return Member(key, JsonNumber(value));
}

JsonObject& JsonObject::Number(std::string_view key, const std::optional<double>& value) {
    // An empty optional writes the key with null, so the member is present either way.
    return value ? Number(key, *value) : Null(key);
}

JsonObject& JsonObject::Integer(std::string_view key, std::int64_t value) {
    return Member(key, std::to_string(value));
}

JsonObject& JsonObject::Integer(std::string_view key, const std::optional<std::int64_t>& value) {
    return value ? Integer(key, *value) : Null(key);
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    return Member(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(std::string_view key) { return Member(key, "null"); }

JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value) {
    return Member(key, value.Text());
}

JsonObject& JsonObject::Array(std::string_view key, const JsonArray& value) {
    return Member(key, value.Text());
}
