#pragma once

#include <string>
#include <string_view>
#include <vector>

// The one CSV writer of the tool: the window's recording, the companion's read, watch and report
// all write with it (RFC 4180).
//   - a field holding a comma, a quote, a carriage return or a line feed is quoted, its quotes
//     doubled; every other field is written as it is
//   - every line, the last included, ends with CRLF
//   - a text (CsvText) starts with its header line, even when it has no rows; a file or stream
//     written line by line gets CsvRecord(header) first

using CsvRow = std::vector<std::string>;

// What a CSV file in Chinese starts with: Excel opens a UTF-8 file without this mark in the
// system's code page, and the Chinese header would not be readable there.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string CsvField(std::string_view text);
// One line: the fields quoted where needed, separated by commas, then CRLF.
std::string CsvRecord(const CsvRow& fields);
// The header line, then a line per row.
std::string CsvText(const CsvRow& header, const std::vector<CsvRow>& rows);
