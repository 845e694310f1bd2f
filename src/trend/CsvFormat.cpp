/*
 * Builds the recording's CSV text through CsvRecord: two header lines with the same five columns,
 * one named from the window's column names and one from the JSON keys, and one data line per
 * measurement in that column order.
 */
#include "trend/CsvFormat.h"

#include "exchange/CsvWriter.h"
#include "exchange/IsoTime.h"
#include "exchange/OutputKeys.h"

std::string CsvHeader() {
    return CsvRecord({std::string(columns::kTime), std::string(columns::kAddress),
                      std::string(columns::kIlluminance), std::string(columns::kCurrent),
                      std::string(columns::kRegisters)});
}

// kByteOrderMark is put in front only here, so CsvHeader() itself never carries it.
std::string CsvFileHeader() { return std::string(kByteOrderMark) + CsvHeader(); }

std::string CsvHeaderEnglish() {
    return CsvRecord({std::string(keys::kTime), std::string(keys::kAddress),
                      std::string(keys::kIlluminance), std::string(keys::kCurrent),
                      std::string(keys::kRegisters)});
}

std::string CsvLine(const Measurement& measurement) {
    std::string registers;
    // Registers are joined by single blanks into one field: {12, 0, 345} gives "12 0 345", and an
    // empty list gives an empty field.
    for (std::size_t i = 0; i < measurement.registers.size(); ++i) {
        if (i > 0)
            registers += ' ';
        registers += std::to_string(measurement.registers[i]);
    }
    // A missing illuminance or current becomes an empty field, so every line keeps five fields.
    return CsvRecord({IsoTime(measurement.at), std::to_string(measurement.address),
                      measurement.illuminance ? measurement.illuminance->text : std::string(),
                      measurement.current ? measurement.current->text : std::string(), registers});
}
