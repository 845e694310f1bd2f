/*
 * Builds CSV text: CsvField quotes a value only when it holds a comma, quote, CR or LF, CsvRecord
 * joins fields into one CRLF line, and CsvText puts the header's line above each row's.
 */
#include "exchange/CsvWriter.h"

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        // Inner quotes are doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string CsvRecord(const CsvRow& fields) {
    // A lone empty field would be a blank line, which readers skip.
    if (fields.size() == 1 && fields.front().empty())
        return "\"\"\r\n";
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += CsvField(fields[i]);
    }
    return line + "\r\n";
}

std::string CsvText(const CsvRow& header, const std::vector<CsvRow>& rows) {
    std::string text = CsvRecord(header);
    for (const CsvRow& row : rows)
        text += CsvRecord(row);
    return text;
}
