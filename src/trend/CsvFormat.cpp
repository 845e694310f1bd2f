#include "trend/CsvFormat.h"

#include "exchange/IsoTime.h"

namespace {

// Excel opens a UTF-8 file without this mark in the system's code page, and the Chinese
// header would not be readable there.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

} // namespace

std::string CsvHeader() { return "时间,地址,光照度,参考电流(mA),寄存器\r\n"; }

std::string CsvFileHeader() { return kUtf8Mark + CsvHeader(); }

std::string CsvLine(const Measurement& measurement) {
    std::string line = IsoTime(measurement.at);
    line += ',' + std::to_string(measurement.address);
    line += ',' + (measurement.illuminance ? measurement.illuminance->text : std::string());
    line += ',' + (measurement.current ? measurement.current->text : std::string());
    line += ',';
    for (std::size_t i = 0; i < measurement.registers.size(); ++i) {
        if (i > 0)
            line += ' ';
        line += std::to_string(measurement.registers[i]);
    }
    line += "\r\n";
    return line;
}
